#pragma once
// The state through which the log view, the wizard pages and the tests hand each
// other the chosen drive, the chosen method, the abort request and the reports.
// Everything here is touched by the user-interface thread only, except the two
// atomics and the read buffer, which a measurement worker uses while it runs.

#include <atomic>
#include <cstddef>
#include <string>

// Block size of every raw and file read, in bytes. Never changes.
extern int g_nBlockSize;

// The one read buffer (g_nBlockSize bytes, aligned for direct I/O). Null until
// AllocateReadBuffer() has succeeded; never freed.
extern unsigned char* g_pReadBuffer;

// Alignment of g_pReadBuffer: enough for O_DIRECT on any logical block size we meet.
inline constexpr std::size_t kReadBufferAlignment = 4096;

// Allocates g_pReadBuffer once. Answers false when the memory cannot be had;
// a second call answers true and allocates nothing.
bool AllocateReadBuffer();

// The chosen method: 0 none, 1 sequential read, 2 quick analysis, 3 full analysis.
extern int g_nMethod;
enum : int
{
    kMethodNone = 0,
    kMethodSequential = 1,
    kMethodQuick = 2,
    kMethodFull = 3,
};

// The selected drive's name, NUL-terminated, such as "C:".
extern char g_selectedDrive[8];

// 1 when the operator asked to abort the running test (the Abort buttons).
extern std::atomic<unsigned char> g_bAbort;

// Set when the wizard is cancelled or closed while a measurement runs; every
// long read loop checks it so the worker ends within about a second.
extern std::atomic<bool> g_bCancel;

// State of "Display mapped network drives ..." on the drive page (0 or 1).
extern int g_bShowNetworkDrives;

// Report texts. Lines end in "\r\n".
extern std::string g_strSummary;   // last report block, shown on Step 5
extern std::string g_strLogAppend; // text still to be appended to the log on screen
extern std::string g_strEventLog;  // the whole log as saved and printed
extern std::string g_strDetails;   // the Estimation's on-screen report, for Step 5
