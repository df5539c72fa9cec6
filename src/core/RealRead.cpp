// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RealRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/FileSurvey.h"
#include "core/Compressibility.h"
#include "core/FolderTree.h"
#include "core/ImageRead.h"
#include "core/PumpThread.h"
#include "core/Stopwatch.h"
#include "core/TimeLeft.h"
#include "core/Units.h"
#include "platform/DriveName.h"
#include "platform/FileReader.h"
#include "platform/GuardedCalls.h"
#include "platform/Listing.h"
#include "platform/Volumes.h"

std::atomic<bool> g_bTestRunning{false};

std::string CRealProgress::File() const
{
    std::lock_guard lock(m_mutex);
    return m_strFile;
}

void CRealProgress::SetFile(std::string_view strName)
{
    {
        std::lock_guard lock(m_mutex);
        m_strFile.assign(strName.data(), strName.size());
    }
    m_nFileSeq.fetch_add(1, std::memory_order_release);
}

void CRealProgress::Reset()
{
    {
        std::lock_guard lock(m_costMutex);
        m_done = CReadSoFar();
        m_bPlanned = false;
    }
    m_nCurrentBucket.store(-1);
    m_nCurrentBytes.store(0);
    nFolders.store(0);
    nFiles.store(0);
    nBytes.store(0);
    nTotalBytes.store(0);
    dStart.store(-1.0);
    SetFile({});
}

void CRealProgress::SetSurvey(const CSurveyStats& stats)
{
    std::lock_guard lock(m_costMutex);
    m_survey = stats;
    m_bSurveyed = true;
}

void CRealProgress::SetTickedShare(double dShare)
{
    std::lock_guard lock(m_costMutex);
    if (!m_bSurveyed)
        return;
    m_bPlanned = true;
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
    {
        double dKB = m_survey.dKB[i];
        if (i == kSurveyBuckets - 1)
            dKB = std::max(dKB, m_survey.dLargeRealKB); // the amount, not the cap of its samples
        m_done.dTotalFiles[i] = static_cast<double>(m_survey.nFiles[i]) * dShare;
        m_done.dTotalBytes[i] = dKB * 1024.0 * dShare;
    }
}

void CRealProgress::BeginFile(int nBucket, double dNow)
{
    {
        std::lock_guard lock(m_costMutex);
        m_done.dFilesBegun[static_cast<std::size_t>(nBucket)] += 1;
    }
    m_nCurrentBytes.store(0, std::memory_order_relaxed);
    m_dCurrentStart.store(dNow, std::memory_order_relaxed);
    m_nCurrentBucket.store(nBucket, std::memory_order_release);
}

void CRealProgress::FileRead(std::uint32_t nRead)
{
    nBytes.fetch_add(nRead, std::memory_order_relaxed);
    m_nCurrentBytes.fetch_add(nRead, std::memory_order_relaxed);
}

void CRealProgress::EndFile(int nBucket, std::uint64_t nRead, double dNow, bool bRead)
{
    const double dSeconds = std::max(0.0, dNow - m_dCurrentStart.load(std::memory_order_relaxed));
    std::lock_guard lock(m_costMutex);
    m_nCurrentBucket.store(-1, std::memory_order_relaxed);
    m_nCurrentBytes.store(0, std::memory_order_relaxed);
    const auto i = static_cast<std::size_t>(nBucket);
    m_done.dBytesRead[i] += static_cast<double>(nRead);
    m_done.dInFiles += dSeconds;
    if (bRead)
        m_done.costs[i].Add(static_cast<double>(nRead), dSeconds);
}

CReadSoFar CRealProgress::SoFar() const
{
    CReadSoFar s;
    {
        std::lock_guard lock(m_costMutex);
        s = m_done;
        s.nCurrentBucket = m_nCurrentBucket.load(std::memory_order_acquire);
        if (s.nCurrentBucket >= 0)
        {
            s.dCurrentBytes = static_cast<double>(m_nCurrentBytes.load(std::memory_order_relaxed));
            s.dCurrentSeconds =
                std::max(0.0, PreciseSeconds() - m_dCurrentStart.load(std::memory_order_relaxed));
            s.dBytesRead[static_cast<std::size_t>(s.nCurrentBucket)] += s.dCurrentBytes;
            s.dInFiles += s.dCurrentSeconds;
        }
    }
    // Past its listed size a file adds to what there is to read: what was
    // read never exceeds the total.
    for (std::size_t i = 0; i < s.dTotalBytes.size(); ++i)
        s.dTotalBytes[i] = std::max(s.dTotalBytes[i], s.dBytesRead[i]);
    const double dBegan = dStart.load(std::memory_order_acquire);
    s.dElapsed = dBegan < 0 ? 0.0 : StopwatchNow() - dBegan;
    return s;
}

std::string CRealProgress::ReadLine() const
{
    const double dBegan = dStart.load(std::memory_order_acquire);
    if (dBegan < 0)
        return {};
    bool bPlanned = false;
    {
        std::lock_guard lock(m_costMutex);
        bPlanned = m_bPlanned;
    }
    // A run in a helper process counts its bytes here but not its files.
    if (bPlanned)
        return FormatReadProgress(SoFar());
    return FormatReadProgress(nBytes.load(std::memory_order_relaxed),
                              nTotalBytes.load(std::memory_order_relaxed), StopwatchNow() - dBegan);
}

namespace
{

// Contexts of runs that gave a call up: the helper left in that call still
// reads into its run's buffer when the call returns. Never destroyed, as the
// helper may return while the program exits.
void KeepForAbandonedCall(const CRunContextPtr& pRun)
{
    static std::mutex* pMutex = new std::mutex;
    static std::vector<CRunContextPtr>* pKept = new std::vector<CRunContextPtr>;
    std::lock_guard lock(*pMutex);
    pKept->push_back(pRun);
}

// The walk over the tree's flat depth-first arrays. Folder handles of the
// items on the way down to the current one are opened when a ticked item
// first needs them and closed when the walk leaves them, so a ticked folder
// deep in the tree is opened relative to its parent, never by a long path,
// and an unticked one is never opened at all.
class CRealWalk
{
public:
    CRealWalk(const CRunContext& context, const CFolderTree& tree, const std::string& strRoot,
              CRealProgress* pProgress, platform::IListingBackend& listing,
              platform::IFileReaderBackend& reader, const platform::CGuardedCalls* pGuard,
              CRealRun& run)
        : m_context(context), m_tree(tree), m_strRoot(strRoot), m_pProgress(pProgress),
          m_listing(listing), m_reader(reader), m_pGuard(pGuard), m_run(run)
    {
    }
    ~CRealWalk() { Truncate(0); }

    // Answers whether a ticked item was reached: of the items [nFirst, nEnd)
    // (nEnd < 0: to the last), nFirst opened through the folders above it.
    bool Run(std::int32_t nFirst = 0, std::int32_t nEnd = -1)
    {
        bool bFolderChecked = false;
        const std::int32_t nCount = nEnd < 0 ? m_tree.Count() : nEnd;
        for (std::int32_t a = nFirst > 0 ? m_tree.Parent(nFirst) : CFolderTree::kNone;
             a != CFolderTree::kNone; a = m_tree.Parent(a))
            m_path.insert(m_path.begin(), CStep{a, platform::kInvalidFolder, false, 0});
        for (std::int32_t i = nFirst; i < nCount; ++i)
        {
            if (Stopped() || GaveUp() || Lost())
                break;
            const std::size_t nDepth = static_cast<std::size_t>(m_tree.Level(i) + 1);
            Truncate(nDepth);
            m_path.push_back(CStep{i, platform::kInvalidFolder, false, 0});
            if (!m_tree.GetCheck(i))
                continue;
            if (Stopped())
                break;
            bFolderChecked = true;
            if (m_pProgress)
                m_pProgress->nFolders.fetch_add(1);
            const platform::FolderHandle h = Handle(m_path.size() - 1);
            if (h != platform::kInvalidFolder)
                ReadFolder(h, i);
            else if (m_path.back().nErr != EXDEV)
                SkipFolder(i); // another volume's folder is not this drive's to read
        }
        return bFolderChecked;
    }

    // How compressible the sample of what was read is; ends the sampler.
    CCompressionEstimate Compression() { return m_sampler.Finish(); }

private:
    bool Stopped() const { return m_context.Stopped(); }
    bool GaveUp() const { return m_pGuard && m_pGuard->GaveUp(); }
    bool Lost() const { return m_run.nLostErrno != 0; }

    // A failed call: if its error says the drive stopped delivering, the walk
    // ends with it. A call given up fails too, but that is told otherwise.
    bool DriveLost(int nErr)
    {
        if (!Lost() && !GaveUp() && platform::DriveStopped(nErr))
            m_run.nLostErrno = nErr;
        return Lost();
    }

    struct CStep
    {
        std::int32_t nItem;
        platform::FolderHandle h;
        bool bTried;
        int nErr; // why h did not open
    };

    void Truncate(std::size_t nSize)
    {
        while (m_path.size() > nSize)
        {
            if (m_path.back().h != platform::kInvalidFolder)
                m_listing.CloseFolder(m_path.back().h);
            m_path.pop_back();
        }
    }

    platform::FolderHandle Handle(std::size_t k)
    {
        CStep& step = m_path[k];
        if (step.bTried)
            return step.h;
        step.bTried = true;
        if (k == 0)
        {
            step.h = m_listing.OpenFolder(m_strRoot, &step.nErr);
        }
        else
        {
            // Below a folder that does not open nothing opens either; a
            // folder on another volume (EXDEV) stays unread.
            const platform::FolderHandle hParent = Handle(k - 1);
            if (hParent == platform::kInvalidFolder)
            {
                step.nErr = m_path[k - 1].nErr;
                return step.h;
            }
            step.h = m_listing.OpenSubFolder(hParent, m_tree.Text(step.nItem), &step.nErr);
        }
        if (step.h == platform::kInvalidFolder)
            DriveLost(step.nErr);
        return step.h;
    }

    // The drive path of an item, below the folder the drive item stands for.
    std::string DrivePath(std::int32_t nItem) const
    {
        return m_strRoot + m_tree.FolderPath(nItem).substr(m_tree.Text(0).size());
    }

    // A ticked folder, or what is left of it, that could not be read while
    // the drive still answers.
    void SkipFolder(std::int32_t nItem)
    {
        if (Stopped() || GaveUp() || Lost())
            return;
        ++m_run.nSkippedFolders;
        if (m_run.skippedNames.size() < kRealSkippedNamesKept)
            m_run.skippedNames.push_back(DrivePath(nItem) + "/");
    }

    void SkipFile(std::int32_t nItem, std::string_view strName, std::uint64_t nUnread)
    {
        ++m_run.nSkippedFiles;
        m_run.nSkippedBytes += nUnread;
        if (m_run.skippedNames.size() < kRealSkippedNamesKept)
            m_run.skippedNames.push_back(DrivePath(nItem) + "/" + std::string(strName));
    }

    void ChangedFile(std::int32_t nItem, std::string_view strName)
    {
        ++m_run.nChangedFiles;
        if (m_run.changedNames.size() < kRealSkippedNamesKept)
            m_run.changedNames.push_back(DrivePath(nItem) + "/" + std::string(strName));
    }

    void ReadFolder(platform::FolderHandle hFolder, std::int32_t nItem)
    {
        int nErr = 0;
        try
        {
            if (!m_listing.List(
                    hFolder,
                    [&](const platform::ListEntry& entry)
                    {
                        if (Stopped() || GaveUp() || Lost())
                            return false;
                        // A link, FIFO, socket or device is no file to read.
                        if (entry.bOther)
                            ++m_run.nNotFiles;
                        else if (!entry.bFolder)
                            ReadFile(hFolder, nItem, entry);
                        return true;
                    },
                    &nErr) &&
                !DriveLost(nErr))
                SkipFolder(nItem);
        }
        catch (...)
        {
            // Whatever a folder raises ends that folder only.
        }
    }

    void ReadFile(platform::FolderHandle hFolder, std::int32_t nItem,
                  const platform::ListEntry& entry)
    {
        int nErr = 0;
        const int nBucket = SizeBucket(entry.nSize);
        if (m_pProgress)
            m_pProgress->BeginFile(nBucket, PreciseSeconds());
        const platform::FileHandle h = m_reader.OpenFile(hFolder, entry.name, &nErr);
        if (h == platform::kInvalidFile)
        {
            if (m_pProgress)
                m_pProgress->EndFile(nBucket, 0, PreciseSeconds(), false);
            // Skipped: neither shown nor counted, but kept for the operator.
            if (!DriveLost(nErr) && !GaveUp())
                SkipFile(nItem, entry.name, entry.nSize);
            return;
        }
        if (m_pProgress)
            m_pProgress->SetFile(entry.name);
        // To the end, the first error or the limit; the data is not looked
        // at. What counts is what the reads delivered, however much the
        // listing said.
        const std::uint64_t nLimit = RealReadLimit(entry.nSize);
        std::uint64_t nFileBytes = 0;
        bool bToTheEnd = false;
        for (;;)
        {
            if (Stopped() || GaveUp())
                break;
            std::uint32_t nAsk = kRealReadRequest;
            if (nLimit - nFileBytes < nAsk)
            {
                if (nFileBytes == nLimit)
                {
                    ChangedFile(nItem, entry.name);
                    break;
                }
                nAsk = static_cast<std::uint32_t>(nLimit - nFileBytes);
            }
            std::uint32_t nRead = 0;
            if (!m_reader.Read(h, m_context.Buffer(), nAsk, &nRead, &nErr))
            {
                if (!DriveLost(nErr) && !GaveUp())
                    SkipFile(nItem, entry.name,
                             entry.nSize > nFileBytes ? entry.nSize - nFileBytes : 0);
                break;
            }
            if (nRead == 0)
            {
                bToTheEnd = true;
                break;
            }
            const std::uint64_t nBefore = nFileBytes;
            nFileBytes += nRead;
            m_sampler.Offer(m_context.Buffer(), nRead);
            if (m_pProgress)
            {
                m_pProgress->FileRead(nRead);
                // Past its listed size a file adds to what there is to read.
                if (nFileBytes > entry.nSize)
                    m_pProgress->nTotalBytes.fetch_add(
                        nFileBytes - (nBefore > entry.nSize ? nBefore : entry.nSize),
                        std::memory_order_relaxed);
            }
        }
        m_run.nBytesRead += nFileBytes;
        ++m_run.nFilesRead;
        m_reader.Close(h);
        if (m_pProgress)
        {
            m_pProgress->EndFile(nBucket, nFileBytes, PreciseSeconds(), bToTheEnd);
            m_pProgress->nFiles.fetch_add(1);
        }
    }

    const CRunContext& m_context;
    const CFolderTree& m_tree;
    const std::string& m_strRoot;
    CRealProgress* m_pProgress;
    platform::IListingBackend& m_listing;
    platform::IFileReaderBackend& m_reader;
    const platform::CGuardedCalls* m_pGuard;
    // Gets what the walk meets: the total, a lost drive, the bytes, the files skipped.
    CRealRun& m_run;
    std::vector<CStep> m_path; // the items from the drive item down to the current one
    CCompressionSampler m_sampler;
};

} // namespace

namespace
{
// Adds one walk's sample to the estimate of the run it is part of.
void AddCompression(const CCompressionEstimate& part, CCompressionEstimate* pSum)
{
    pSum->nSamples += part.nSamples;
    pSum->nSampledBytes += part.nSampledBytes;
    pSum->nCompressedBytes += part.nCompressedBytes;
}
} // namespace

int RealCallsAbandoned()
{
    return platform::GuardedCallsAbandoned();
}

CRealRun RunRealRead(const CRunContextPtr& pRun, const CFolderTree& tree,
                     const std::string& strRoot, CRealProgress* pProgress,
                     const CRealOptions& options)
{
    CRealRun run;
    CTimer* pTimer = BeginRealReads(tree, pProgress);
    if (pProgress)
    {
        const std::uint64_t nSurveyed = tree.Count() > 0 ? tree.SubtreeBytes(0) : 0;
        pProgress->SetTickedShare(nSurveyed > 0 ? static_cast<double>(tree.TickedBytes()) /
                                                      static_cast<double>(nSurveyed)
                                                : 1.0);
    }

    bool bGuarded = options.nCalls == CRealOptions::kGuarded;
    if (options.nCalls == CRealOptions::kAuto)
    {
        const std::optional<platform::CDriveName> drive = platform::CDriveName::ParsePath(strRoot);
        bGuarded = drive && platform::GetDriveType(drive->Name()) == platform::kDriveRemote;
    }

    const double dStart = StopwatchNow();
    if (pProgress)
        pProgress->dStart.store(dStart, std::memory_order_release);
    if (bGuarded)
    {
        platform::CGuardedCalls guard(platform::ListingBackend(), platform::FileReaderBackend(),
                                      options.dGiveUpSeconds, [pRun] { return pRun->Stopped(); });
        {
            CRealWalk walk(*pRun, tree, strRoot, pProgress, guard, guard, &guard, run);
            run.bFolderChecked = walk.Run();
            run.compression = walk.Compression();
        }
        run.bGaveUp = guard.GaveUp();
        if (run.bGaveUp)
            KeepForAbandonedCall(pRun);
    }
    else
    {
        CRealWalk walk(*pRun, tree, strRoot, pProgress, platform::ListingBackend(),
                       platform::FileReaderBackend(), nullptr, run);
        run.bFolderChecked = walk.Run();
        run.compression = walk.Compression();
    }
    run.dElapsed = StopwatchNow() - dStart;
    EndRealReads(pTimer, *pRun, pProgress, &run);
    return run;
}

CTimer* BeginRealReads(const CFolderTree& tree, CRealProgress* pProgress)
{
    g_bTestRunning.store(true);
    if (pProgress)
    {
        pProgress->Reset();
        pProgress->nTotalBytes.store(tree.TickedBytes());
    }
    CTimer* pTimer = StartTimerThread();
    g_pTimerThread.store(pTimer);
    ActivateTimer(pTimer);
    return pTimer;
}

void EndRealReads(CTimer* pTimer, const CRunContext& context, CRealProgress* pProgress,
                  CRealRun* pResult)
{
    DeactivateTimer(pTimer);
    StopTimer(pTimer);
    g_pTimerThread.store(nullptr);
    EndTimerThread(pTimer);
    if (pProgress)
    {
        pProgress->dStart.store(-1.0);
        pProgress->SetFile({});
    }
    pResult->bAborted = context.Aborted();
    pResult->bCancelled = context.Cancelled();
    g_bTestRunning.store(false);
}

double RealReportRateMB(std::uint64_t nBytes, double dElapsed)
{
    return dElapsed > 0 ? static_cast<double>(nBytes) / 1048576.0 / dElapsed : 0.0;
}

void ReadRealItems(const CRunContextPtr& pRun, const CFolderTree& tree, const std::string& strRoot,
                   std::int32_t nFirst, std::int32_t nEnd, CRealProgress* pProgress,
                   const CRealOptions& options, CRealRun* pResult)
{
    CRealRun& run = *pResult;
    bool bGuarded = options.nCalls == CRealOptions::kGuarded;
    if (options.nCalls == CRealOptions::kAuto)
    {
        const std::optional<platform::CDriveName> drive = platform::CDriveName::ParsePath(strRoot);
        bGuarded = drive && platform::GetDriveType(drive->Name()) == platform::kDriveRemote;
    }
    if (bGuarded)
    {
        platform::CGuardedCalls guard(platform::ListingBackend(), platform::FileReaderBackend(),
                                      options.dGiveUpSeconds, [pRun] { return pRun->Stopped(); });
        {
            CRealWalk walk(*pRun, tree, strRoot, pProgress, guard, guard, &guard, run);
            run.bFolderChecked = walk.Run(nFirst, nEnd) || run.bFolderChecked;
            AddCompression(walk.Compression(), &run.compression);
        }
        if (guard.GaveUp())
        {
            run.bGaveUp = true;
            KeepForAbandonedCall(pRun);
        }
    }
    else
    {
        CRealWalk walk(*pRun, tree, strRoot, pProgress, platform::ListingBackend(),
                       platform::FileReaderBackend(), nullptr, run);
        run.bFolderChecked = walk.Run(nFirst, nEnd) || run.bFolderChecked;
        AddCompression(walk.Compression(), &run.compression);
    }
}

std::string FormatRealReport(const std::string& strDrive, std::uint64_t nBytes, double dElapsed)
{
    const CMinutesSeconds ms = SplitElapsed(dElapsed);
    const double dAmount = static_cast<double>(nBytes) / kReportMB;
    const double dRate = RealReportRateMB(nBytes, dElapsed);
    char szBody[256];
    std::snprintf(szBody, sizeof szBody,
                  " \r\n     Time: %dmin., %dsec.  (%.2fMB Processed)\r\n     Transfer rate: "
                  "%.2fMb/Sec \r\n ",
                  ms.nMinutes, ms.nSeconds, dAmount, dRate);
    return "-> Result of the 'Real Test' for the drive " + strDrive + szBody + "\r\n \r\n";
}

namespace
{

std::string Counted(std::uint64_t n, const char* pszOne, const char* pszMany)
{
    return GroupedDigits(n) + " " + (n == 1 ? pszOne : pszMany);
}
} // namespace

std::string FormatRealSkipped(std::uint64_t nFiles, std::uint64_t nBytes, std::uint64_t nFolders,
                              std::uint64_t nChanged)
{
    std::string s;
    if (nFiles > 0)
        s = Counted(nFiles, "file", "files") + " (" + Counted(nBytes, "byte", "bytes") + ")";
    if (nFolders > 0)
        s += (s.empty() ? "" : " and ") + Counted(nFolders, "folder", "folders");
    if (!s.empty())
        s += " could not be read.";
    if (nChanged > 0)
        s += (s.empty() ? "" : " ") + Counted(nChanged, "file", "files") +
             (nChanged == 1 ? " changed while it was read: it was"
                            : " changed while they were read: each was") +
             " read to its listed size and as much again (at least 1 MiB more), and no further.";
    return s;
}

std::string RealRunNotes(const CRealRun& run)
{
    std::string s = FormatNotFiles(run.nNotFiles);
    if (const std::string strShort =
            TooShortToTrust("The reads", run.dElapsed, "tick more folders, or larger ones");
        !strShort.empty())
        s += (s.empty() ? "" : "\n") + strShort;
    return s;
}

bool RealRunSucceeded(const CRealRun& run)
{
    return run.dElapsed != 0.0 && run.nBytesRead != 0 && RealRunMovesOn(run);
}

bool RealRunMovesOn(const CRealRun& run)
{
    return run.bFolderChecked && !run.bAborted && !run.bCancelled && !run.bGaveUp &&
           !run.helperFault.Any() && run.nLostErrno == 0;
}

std::string RealRefusalMessage(const CRealRun& run)
{
    if (run.bCancelled || RealRunSucceeded(run))
        return {};
    if (!run.bFolderChecked)
        return "You have not selected any folders to test.\n\nClick the check box next to the "
               "folders you want to test.";
    if (run.bAborted)
        return "Test aborted by the user";
    if (run.helperFault.Any())
        return NetworkFaultMessage(run.helperFault);
    if (run.bGaveUp)
        return "The drive does not answer: the test was given up.";
    if (run.nLostErrno)
        return std::string("The drive stopped delivering data: ") + std::strerror(run.nLostErrno);
    // No time measured, or not one byte read (nothing in the ticked folders
    // could be read, or it was all empty files).
    return "Problem during the test or not enough data";
}
