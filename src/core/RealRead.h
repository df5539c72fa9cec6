// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Real test without its page: a file-by-file read of the ticked folders of
// a folder tree, the way a file-by-file backup reads, timed, with its report
// block and its refusal messages. The walk runs on a worker thread (the page's
// or ulvo's); the thread that started it reads CRealProgress a few times a
// second meanwhile and publishes the result itself once the walk has returned.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Compressibility.h"
#include "core/FileSurvey.h"
#include "core/NetworkFault.h"
#include "core/RunContext.h"
#include "core/TimeLeft.h"

class CFolderTree;

// True while RunRealRead runs.
extern std::atomic<bool> g_bTestRunning;

// Bytes per read request: half a block.
inline constexpr std::uint32_t kRealReadRequest = 32768;

// The most that is read of a file listed at nListed bytes: its size and as
// much again, 1 MiB more at least. A file that still delivers there changed
// while it was read (it grows, or its file system never ends it) and is read
// no further, so the run goes on and its amount stays bounded.
inline constexpr std::uint64_t kRealGrowthAllowed = 1u << 20;
constexpr std::uint64_t RealReadLimit(std::uint64_t nListed)
{
    return nListed + (nListed > kRealGrowthAllowed ? nListed : kRealGrowthAllowed);
}

// What a run has done so far; written by the walk, read from any thread. The
// page's timer reads it a few times a second, nothing is signalled per file.
class CRealProgress
{
public:
    // The bare name of the file being read; empty before and after a run.
    std::string File() const;
    // Changes whenever the name does, so a poll can skip an unchanged name.
    std::uint64_t FileSequence() const { return m_nFileSeq.load(std::memory_order_acquire); }

    std::atomic<std::uint64_t> nFolders{0}; // ticked folders reached
    std::atomic<std::uint64_t> nFiles{0};   // files opened and read
    std::atomic<std::uint64_t> nBytes{0};   // bytes read so far, counted per read request
    // What the ticked folders hold as the survey listed them, set as the reads
    // begin; it grows by what a file delivers past its listed size.
    std::atomic<std::uint64_t> nTotalBytes{0};
    // StopwatchNow() as the reads began; negative before that.
    std::atomic<double> dStart{-1.0};

    // The line the window and ulvo show while the reads run: bytes read of
    // the total, the rate so far and the time left (FormatReadProgress of
    // SoFar() once the survey gave the totals per bucket, else of the bytes);
    // empty before the reads have begun.
    std::string ReadLine() const;

    // What the survey found under the drive item, for the time left: kept
    // over Reset until the next survey replaces it.
    void SetSurvey(const CSurveyStats& stats);
    // Where the reads stand, for EstimateTimeLeft; the totals are the
    // survey's per bucket in the share of its bytes the ticked folders hold.
    CReadSoFar SoFar() const;

    // The walk's side.
    void SetFile(std::string_view strName);
    void Reset();
    // The share of the survey's files the run reads (the ticked bytes over
    // the surveyed ones), set as the reads begin.
    void SetTickedShare(double dShare);
    // A file of the bucket is about to be opened, at PreciseSeconds() dNow.
    void BeginFile(int nBucket, double dNow);
    void FileRead(std::uint32_t nBytes);
    // It has been closed: read to its end (bRead) or not, nBytes delivered.
    void EndFile(int nBucket, std::uint64_t nBytes, double dNow, bool bRead);

private:
    mutable std::mutex m_mutex;
    std::string m_strFile;
    std::atomic<std::uint64_t> m_nFileSeq{0};

    mutable std::mutex m_costMutex;
    bool m_bSurveyed = false;
    bool m_bPlanned = false; // SetTickedShare gave the totals per bucket
    CSurveyStats m_survey;
    CReadSoFar m_done; // totals, files begun, bytes and costs of the files closed
    std::atomic<int> m_nCurrentBucket{-1};
    std::atomic<double> m_dCurrentStart{0};
    std::atomic<std::uint64_t> m_nCurrentBytes{0};
};

// What one run gave.
struct CRealRun
{
    bool bFolderChecked = false; // the walk reached a ticked item
    bool bAborted = false;       // the run was aborted when the walk ended
    bool bCancelled = false;     // the run was cancelled when the walk ended
    double dElapsed = 0;         // seconds, from StopwatchNow
    bool bGaveUp = false;        // a call on the drive did not return and was given up
    // The drive stopped delivering data (platform::DriveStopped): the error
    // of the call that showed it, which ended the walk. 0 otherwise.
    int nLostErrno = 0;
    std::uint64_t nBytesRead = 0; // what the reads delivered: the report's amount
    std::uint64_t nFilesRead = 0; // files opened and read (to their end or their first error)
    // Files that did not open or whose read failed before their end, and the
    // bytes of theirs that were not read (as listed); ticked folders that
    // did not open or whose listing broke off. A drive that stopped
    // delivering ends the run instead; a folder on another volume is not
    // the drive's and is not counted.
    std::uint64_t nSkippedFiles = 0;
    std::uint64_t nSkippedBytes = 0;
    std::uint64_t nSkippedFolders = 0;
    // The first kRealSkippedNamesKept of them as the walk met them, as paths
    // below strRoot ("C:/a/b.bin"); a folder's ends in "/".
    std::vector<std::string> skippedNames{};
    // Links, FIFOs, sockets and devices met in the ticked folders: neither
    // read nor skipped, since they are no files.
    std::uint64_t nNotFiles = 0;
    // On a network drive: the helper process that made the calls failed the
    // run (it ended early, or its answer could not be right).
    CNetworkFault helperFault{};
    // Files still delivering data at RealReadLimit of their listed size: read
    // that far (counted in nBytesRead) and no further. The first
    // kRealSkippedNamesKept of them, named as skippedNames are.
    std::uint64_t nChangedFiles = 0;
    std::vector<std::string> changedNames{};
    // How compressible a sample of what the reads delivered was.
    CCompressionEstimate compression{};
};

inline constexpr std::size_t kRealSkippedNamesKept = 10;

// How the run makes its calls on the drive. A call on a network drive can
// hang for as long as its server does not answer; there every call runs on a
// helper thread and the walk waits for it only so long: it gives the call up
// after dGiveUpSeconds, or half a second after Abort or Cancel is set. The
// helper is then left to end by itself when the call returns, and closes
// what the run had open. Local drives are called directly.
struct CRealOptions
{
    enum ECalls
    {
        kAuto, // guarded on a network drive, direct otherwise
        kDirect,
        kGuarded,
    };
    ECalls nCalls = kAuto;
    double dGiveUpSeconds = 15.0;
};

// Helper threads of runs that gave a call up and whose call has not returned yet.
int RealCallsAbandoned();

// One run over every item of the tree in its depth-first order, reading every
// file of each ticked item to its end in kRealReadRequest requests into the
// run's buffer, with the pump thread running beside it (g_pTimerThread) until
// it returns. strRoot is the drive item's folder as the listing opens it: the
// drive name ("C:"), or a folder below it such as "C:/var/tmp/x" when the tree
// was surveyed from there. Runs on the calling (worker) thread; touches no
// shared string. The run's Abort and Cancel end the walk between two read
// requests at the latest; they are read, never reset, so an Abort pressed in
// the first instant of a run still counts. A helper left in a call that was
// given up keeps pRun, whose buffer it may still read into.
CRealRun RunRealRead(const CRunContextPtr& pRun, const CFolderTree& tree,
                     const std::string& strRoot, CRealProgress* pProgress = nullptr,
                     const CRealOptions& options = CRealOptions());

// What a Real test does around its reads, with one reader or several: Begin
// sets g_bTestRunning, resets *pProgress to the tree's ticked bytes and starts
// the pump thread (g_pTimerThread); End stops it, clears the progress's clock
// and file, reads the run's Abort and Cancel into *pResult and clears
// g_bTestRunning.
class CTimer;
CTimer* BeginRealReads(const CFolderTree& tree, CRealProgress* pProgress);
void EndRealReads(CTimer* pTimer, const CRunContext& run, CRealProgress* pProgress,
                  CRealRun* pResult);

// The walk of RunRealRead over the items [nFirst, nEnd) of the tree only (one
// folder and those below it; nEnd < 0: to the last item), adding to *pResult's
// counts and to pProgress's, neither of which it resets, and without the pump
// thread or the time: for one of several readers of a run (RealStreams). Calls
// the drive as RunRealRead does; bAborted, bCancelled and dElapsed are left
// to the caller.
void ReadRealItems(const CRunContextPtr& pRun, const CFolderTree& tree, const std::string& strRoot,
                   std::int32_t nFirst, std::int32_t nEnd, CRealProgress* pProgress,
                   const CRealOptions& options, CRealRun* pResult);

// The report block of a successful run, from "-> Result of the 'Real Test'"
// to the closing "\r\n \r\n": nBytes read, in MB of 1,048,576 bytes, and
// that amount over dElapsed.
std::string FormatRealReport(const std::string& strDrive, std::uint64_t nBytes, double dElapsed);

// The rate such a report states, unrounded: MB of 1,048,576 bytes per second.
double RealReportRateMB(std::uint64_t nBytes, double dElapsed);

// What a run could not read, for the operator: "2 files (26,214,400 bytes)
// and 1 folder could not be read.", then what changed while it was read: "1
// file changed while it was read: it was read to its listed size and as much
// again (at least 1 MiB more), and no further." Empty when nothing was
// skipped or changed.
std::string FormatRealSkipped(std::uint64_t nFiles, std::uint64_t nBytes, std::uint64_t nFolders,
                              std::uint64_t nChanged = 0);
// What a successful run says under its report besides what it skipped: the
// entries that are no files, and a read shorter than two seconds as too
// short to trust. One line each; empty when neither.
std::string RealRunNotes(const CRealRun& run);

// The run succeeded: a ticked folder was reached, nothing aborted, cancelled,
// gave up or lost the walk, the measured time is not zero and some bytes
// were read.
bool RealRunSucceeded(const CRealRun& run);
// The page moves on to the results page (a run that measured no time or read
// nothing does too).
bool RealRunMovesOn(const CRealRun& run);
// The message box text of a run that did not succeed, in the order the checks
// are made: no ticked folder, aborted, the drive did not answer, the drive
// stopped delivering data (with the system's reason), no time measured or
// nothing read. Empty when the run succeeded or was cancelled (the wizard
// closes without a box).
std::string RealRefusalMessage(const CRealRun& run);
