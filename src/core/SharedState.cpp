/*
 * Defines the shared globals with their starting values. The read buffer alone starts out null,
 * until a first successful AllocateReadBuffer().
 */
#include "core/SharedState.h"

#include <cstdlib>
#include <cstring>

int g_nBlockSize = 65536;
unsigned char* g_pReadBuffer = nullptr;
int g_nMethod = kMethodNone;
char g_selectedDrive[8] = {};
std::atomic<unsigned char> g_bAbort{0};
std::atomic<bool> g_bCancel{false};
int g_bShowNetworkDrives = 0;
std::string g_strSummary;
std::string g_strLogAppend;
std::string g_strEventLog;
std::string g_strDetails;

bool AllocateReadBuffer()
{
    if (g_pReadBuffer)
        return true;
    // aligned_alloc wants a size that is a multiple of the alignment: 65536 is 16 times 4096.
    void* p = std::aligned_alloc(kReadBufferAlignment, static_cast<std::size_t>(g_nBlockSize));
    if (!p)
        return false;
    std::memset(p, 0, static_cast<std::size_t>(g_nBlockSize));
    g_pReadBuffer = static_cast<unsigned char*>(p);
    return true;
}
