// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for ostrevane-helper that answers its job the way
// $OSTREVANE_FAKE_HELPER says ("MODE" or "MODE@MOUNTPOINT": only jobs on that
// share then; the others are answered well), so that a test can see what its
// caller makes of a helper that breaks: it ends early, hangs, or sends frames
// that cannot be right. Answered well, a read job reads what its tree listed
// in one second.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/NetworkProtocol.h"
#include "platform/HelperProcess.h"

using platform::CFrame;
using platform::CFrameReader;
using platform::CFrameWriter;

namespace
{

constexpr int kOut = 1;

struct CMode
{
    std::string strName;  // "ok" when the job is not one the mode is for
    std::string strValue; // after ':'
};

CMode ModeFor(const std::string& strMountPoint)
{
    const char* psz = std::getenv("OSTREVANE_FAKE_HELPER");
    std::string str = psz ? psz : "ok";
    if (const std::size_t n = str.find('@'); n != std::string::npos)
    {
        if (str.substr(n + 1) != strMountPoint)
            return {"ok", {}};
        str.resize(n);
    }
    const std::size_t n = str.find(':');
    if (n == std::string::npos)
        return {str, {}};
    return {str.substr(0, n), str.substr(n + 1)};
}

bool Send(CFrameWriter& w, std::uint8_t nKind)
{
    return platform::WriteFrame(kOut, w.Frame(nKind));
}

// The answer as the mode has it: whole, cut inside its payload, cut short
// of its fields, or with a byte too many.
int SendAnswer(const CMode& mode, CFrameWriter& w)
{
    CFrame answer = w.Frame(netproto::kAnswer);
    if (mode.strName == "kind")
    {
        CFrameWriter other;
        other.Put(std::uint8_t{1});
        Send(other, 99);
    }
    if (mode.strName == "short")
        answer.strData.resize(answer.strData.size() / 2);
    if (mode.strName == "trailing")
        answer.strData += '!';
    if (mode.strName == "cut")
    {
        const auto nLength = static_cast<std::uint32_t>(answer.strData.size());
        std::string strBytes(reinterpret_cast<const char*>(&nLength), sizeof nLength);
        strBytes += static_cast<char>(answer.nKind);
        strBytes += answer.strData.substr(0, answer.strData.size() / 2);
        return ::write(kOut, strBytes.data(), strBytes.size()) < 0 ? 1 : 0;
    }
    if (mode.strName == "huge")
    {
        const std::uint32_t nLength = platform::kLargestFrame + 1;
        std::string strBytes(reinterpret_cast<const char*>(&nLength), sizeof nLength);
        strBytes += static_cast<char>(answer.nKind);
        return ::write(kOut, strBytes.data(), strBytes.size()) < 0 ? 1 : 0;
    }
    return platform::WriteFrame(kOut, answer) ? 0 : 1;
}

int AnswerOpen(const CMode& mode)
{
    CFrameWriter w;
    w.Put(true).Put(static_cast<std::uint64_t>(mode.strName == "errno" ? 1u << 20 : ENOTBLK));
    return SendAnswer(mode, w);
}

int AnswerSpace(const CMode& mode)
{
    const std::uint64_t nTotal = 1ull << 31;
    const std::uint64_t nFree = mode.strName == "free" ? nTotal + 1 : 1ull << 30;
    CFrameWriter w;
    w.Put(true).Put(nFree).Put(nTotal).Put(nFree);
    return SendAnswer(mode, w);
}

int AnswerSurvey(const CMode& mode)
{
    CFrameWriter folders;
    folders.Put(std::uint8_t{netproto::kRecordItem})
        .Put(std::string_view("sub"))
        .Put(static_cast<std::int32_t>(mode.strName == "level" ? 3 : 0))
        .Put(false)
        .Put(std::uint8_t{netproto::kRecordBytes})
        .Put(std::uint64_t{1} << 20);
    Send(folders, netproto::kFolders);
    CSurveyStats stats;
    stats.nFiles[5] = mode.strName == "count" ? -1 : 1;
    stats.dKB[5] = 1024;
    stats.dLargeRealKB = 0;
    stats.dTotalKB = 1024;
    CFrameWriter w;
    netproto::EachSurveyStatsField(stats, netproto::CPut{w});
    return SendAnswer(mode, w);
}

int AnswerRead(const CMode& mode, CFrameReader& r)
{
    std::string strRoot;
    r.Get(strRoot);
    std::uint64_t nListed = 0;
    netproto::GetTreeItems(r, [&](std::uint64_t, const std::string&, std::int32_t, bool bChecked,
                                  std::uint64_t nBytes) { nListed += bChecked ? nBytes : 0; });
    CRealProgress progress;
    progress.nFolders = 1;
    progress.nFiles = 1;
    progress.nBytes = nListed;
    progress.nTotalBytes = nListed;
    progress.dStart = 0.0;
    CFrameWriter p;
    netproto::EachReadProgressField(progress, netproto::CPut{p});
    p.Put(std::string_view("file.bin"));
    Send(p, netproto::kProgress);

    CRealRun run;
    run.bFolderChecked = true;
    run.dElapsed = mode.strName == "elapsed" ? std::strtod(mode.strValue.c_str(), nullptr) : 1.0;
    run.nBytesRead =
        mode.strName == "bytes" ? std::strtoull(mode.strValue.c_str(), nullptr, 10) : nListed;
    if (mode.strName == "names")
        run.skippedNames.assign(kRealSkippedNamesKept + 1, "X:/a");
    CFrameWriter w;
    netproto::EachRunField(run, netproto::CPut{w});
    return SendAnswer(mode, w);
}

} // namespace

int main()
{
    CFrame job;
    if (!platform::ReadFrame(0, &job))
        return 1;
    CFrameReader r(job.strData);
    const platform::VolumeInfo volume = netproto::GetVolume(r);
    const CMode mode = ModeFor(volume.strMountPoint);
    if (mode.strName == "hang")
        for (;;)
            ::pause();
    if (mode.strName == "signal")
    {
        // A sanitizer's own handler would turn it into another signal.
        const int nSignal = std::atoi(mode.strValue.c_str());
        ::signal(nSignal, SIG_DFL);
        ::kill(::getpid(), nSignal);
    }
    if (mode.strName == "exit")
        ::_exit(std::atoi(mode.strValue.c_str()));
    switch (job.nKind)
    {
    case netproto::kJobOpen:
        return AnswerOpen(mode);
    case netproto::kJobSpace:
        return AnswerSpace(mode);
    case netproto::kJobSurvey:
        return AnswerSurvey(mode);
    case netproto::kJobRead:
        return AnswerRead(mode, r);
    default:
        return 1;
    }
}
