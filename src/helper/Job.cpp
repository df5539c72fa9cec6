// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's side of a network job: one job frame on standard input, then
// progress and the answer on standard output. Its calls are made directly;
// it is the process that may hang, and its caller gives it up.
#include "helper/Job.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/prctl.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/NetworkProtocol.h"
#include "core/RealRead.h"
#include "core/RunContext.h"
#include "platform/DriveName.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"

using platform::CFrame;
using platform::CFrameReader;
using platform::CFrameWriter;

namespace
{

constexpr int kIn = 0;
constexpr int kOut = 1;
// How often the helper tells its caller how far it is.
constexpr std::chrono::milliseconds kReportEvery{50};

// Every call on the share that returned: the caller sees progress while
// this moves, even inside one large file or folder.
std::atomic<std::uint64_t> g_nCallsDone{0};

// The listing on the share by its mount point: the drive path's letter is the
// caller's, and this process has no table of its own to look it up in.
class CShareListing final : public platform::CListingForwarder
{
public:
    explicit CShareListing(std::string strMountPoint) : m_strMountPoint(std::move(strMountPoint)) {}
    platform::FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override
    {
        const std::optional<platform::CDriveName> path =
            platform::CDriveName::ParsePath(strDrivePath);
        if (!path)
            return platform::Failed(EINVAL, pErr, platform::kInvalidFolder);
        platform::RefreshMountPoints();
        platform::FolderHandle h =
            ::open(m_strMountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (h < 0)
            return platform::Failed(errno, pErr, platform::kInvalidFolder);
        for (const std::string& strName : path->Names())
        {
            const platform::FolderHandle hChild = OpenSubFolder(h, strName, pErr);
            Inner().CloseFolder(h);
            if (hChild == platform::kInvalidFolder)
                return platform::kInvalidFolder;
            h = hChild;
        }
        ++g_nCallsDone;
        return h;
    }
    platform::FolderHandle OpenSubFolder(platform::FolderHandle hParent, std::string_view strName,
                                         int* pErr) override
    {
        const platform::FolderHandle h = Inner().OpenSubFolder(hParent, strName, pErr);
        ++g_nCallsDone;
        return h;
    }
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        return Inner().List(
            h,
            [&](const platform::ListEntry& entry)
            {
                ++g_nCallsDone;
                return visit(entry);
            },
            pErr);
    }

private:
    const std::string m_strMountPoint;
};

class CCountingReader final : public platform::CForwarder<platform::IFileReaderBackend>
{
public:
    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        const platform::FileHandle h = Inner().OpenFile(hFolder, strName, pErr);
        ++g_nCallsDone;
        return h;
    }
    platform::FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return Inner().OpenPath(strNativePath, pErr);
    }
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, pRead, pErr);
        ++g_nCallsDone;
        return bOk;
    }
    void Close(platform::FileHandle h) override { Inner().Close(h); }
};

bool Answer(CFrameWriter& w)
{
    return platform::WriteFrame(kOut, w.Frame(netproto::kAnswer));
}

int AnswerOpen(const platform::VolumeInfo& volume)
{
    // What the catalogue's open of a share does: no block device to read, so
    // the fallback opens the mount point without access.
    const int fd = ::open(volume.strMountPoint.c_str(), O_PATH | O_CLOEXEC);
    const int nErr = fd < 0 ? errno : ENOTBLK;
    if (fd >= 0)
        ::close(fd);
    CFrameWriter w;
    w.Put(fd >= 0).Put(static_cast<std::uint64_t>(nErr));
    return Answer(w) ? 0 : 1;
}

int AnswerSpace(const platform::VolumeInfo& volume)
{
    platform::VolumeSpace space;
    const bool bOk = platform::LinuxVolumeBackend().Space(volume, &space);
    CFrameWriter w;
    w.Put(bOk).Put(space.nFreeToCaller).Put(space.nTotal).Put(space.nTotalFree);
    return Answer(w) ? 0 : 1;
}

// Runs work on a thread of its own while this one reports every kReportEvery
// what report() writes, when it changed; then the answer. Nonzero when the
// caller has gone.
template <class Work, class Report>
int WalkAndReport(const platform::VolumeInfo& volume, Work&& work, Report&& report)
{
    CShareListing listing(volume.strMountPoint);
    CCountingReader reader;
    platform::CScopedListingBackend listingScope(listing);
    platform::CScopedBackend<platform::IFileReaderBackend> readerScope(reader);
    std::atomic<bool> bDone{false};
    CFrameWriter answer;
    std::thread walker(
        [&]
        {
            work(answer);
            bDone.store(true);
        });
    std::uint64_t nCallsSent = ~0ull;
    bool bCallerGone = false;
    for (bool bLast = false; !bLast && !bCallerGone;)
    {
        bLast = bDone.load();
        if (!bLast)
            std::this_thread::sleep_for(kReportEvery);
        const std::uint64_t nCalls = g_nCallsDone.load();
        if (nCalls != nCallsSent || bLast)
            bCallerGone = !report();
        nCallsSent = nCalls;
    }
    if (bCallerGone)
        _exit(1); // the walk may be in a call on the share: do not wait for it
    walker.join();
    return Answer(answer) ? 0 : 1;
}

int AnswerSurvey(const platform::VolumeInfo& volume, CFrameReader& r)
{
    std::string strStartPath;
    r.Get(strStartPath);
    struct CSink final : IFolderSink
    {
        std::mutex mutex;
        CFrameWriter pending;
        bool bAny = false;
        void AddItem(std::string_view strName, int nLevel, bool bExpand) override
        {
            std::lock_guard lock(mutex);
            pending.Put(std::uint8_t{netproto::kRecordItem})
                .Put(strName)
                .Put(static_cast<std::int32_t>(nLevel))
                .Put(bExpand);
            bAny = true;
        }
        void AddFileBytes(std::uint64_t nBytes) override
        {
            std::lock_guard lock(mutex);
            pending.Put(std::uint8_t{netproto::kRecordBytes}).Put(nBytes);
            bAny = true;
        }
    } sink;
    CSurveyProgress progress;
    const CRunContextPtr pRun = CRunContext::Create();
    auto report = [&]
    {
        {
            std::lock_guard lock(sink.mutex);
            if (sink.bAny && !platform::WriteFrame(kOut, sink.pending.Frame(netproto::kFolders)))
                return false;
            sink.pending = CFrameWriter();
            sink.bAny = false;
        }
        CFrameWriter w;
        netproto::EachSurveyProgressField(progress, netproto::CPut{w});
        return platform::WriteFrame(kOut, w.Frame(netproto::kProgress));
    };
    return WalkAndReport(
        volume,
        [&](CFrameWriter& answer)
        {
            CSurveyStats stats = CFileSurvey(pRun).Run(&sink, strStartPath, &progress);
            netproto::EachSurveyStatsField(stats, netproto::CPut{answer});
        },
        report);
}

int AnswerRead(const platform::VolumeInfo& volume, CFrameReader& r)
{
    std::string strRoot;
    r.Get(strRoot);
    CFolderTree tree;
    const bool bTree =
        netproto::GetTreeItems(r,
                               [&](std::uint64_t i, const std::string& strText, std::int32_t nLevel,
                                   bool bChecked, std::uint64_t nBytes)
                               {
                                   if (i == 0)
                                       tree.AddRoot(strText, true);
                                   else
                                       tree.AddItem(strText, nLevel, false);
                                   tree.AddFileBytes(nBytes);
                                   tree.SetCheck(static_cast<std::int32_t>(i), bChecked);
                               });
    if (!bTree)
        return 1;
    CRealProgress progress;
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
        return 1;
    CRealOptions direct;
    direct.nCalls = CRealOptions::kDirect;
    auto report = [&]
    {
        CFrameWriter w;
        netproto::EachReadProgressField(progress, netproto::CPut{w});
        w.Put(progress.File());
        return platform::WriteFrame(kOut, w.Frame(netproto::kProgress));
    };
    return WalkAndReport(
        volume,
        [&](CFrameWriter& answer)
        {
            CRealRun run = RunRealRead(pRun, tree, strRoot, &progress, direct);
            netproto::EachRunField(run, netproto::CPut{answer});
        },
        report);
}

} // namespace

namespace helper
{

int ServeJob()
{
    // Our caller may be killed; we end with it rather than read on for nobody.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    CFrame job;
    if (!platform::ReadFrame(kIn, &job))
        return 1;
    CFrameReader r(job.strData);
    const platform::VolumeInfo volume = netproto::GetVolume(r);
    if (!r.Ok())
        return 1;
    switch (job.nKind)
    {
    case netproto::kJobOpen:
        return AnswerOpen(volume);
    case netproto::kJobSpace:
        return AnswerSpace(volume);
    case netproto::kJobSurvey:
        return AnswerSurvey(volume, r);
    case netproto::kJobRead:
        return AnswerRead(volume, r);
    default:
        return 1;
    }
}

} // namespace helper
