// SPDX-License-Identifier: GPL-3.0-or-later
// A network drive whose server stops (SIGSTOP) at each point where a call on
// it can hang: ulvo returns its own code within its deadline (never that of
// `timeout`), names the share as not answering, and works again once the
// server is resumed; the core leaves no descriptor and no thread behind, and
// a walk of a local volume never calls into a stopped share mounted below it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Drive.h"
#include "core/DriveSpace.h"
#include "core/NetworkCalls.h"
#include "core/RealRun.h"
#include "platform/HelperProcess.h"
#include "platform/Volumes.h"
#include "support/core/FakeHelper.h"
#include "support/core/FreshRun.h"
#include "support/core/HelperWatch.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"
#include "support/core/TempTree.h"
#include "support/core/WaitUntil.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;

namespace
{

constexpr const char* kGivenUp = "The drive does not answer: the test was given up.";
constexpr const char* kNoBlockDevice = "is not possible: a network drive has no block device";

using testsupport::WaitUntil;

// Where the server stops.
enum class EStop
{
    kBefore, // before the program starts
    kWalk,   // once a helper walks the share's folders
    kRead,   // once a helper reads the big file
};

class StoppedShare : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_pServer = std::make_unique<testsupport::CSshfsServer>();
        ASSERT_TRUE(m_pServer->Valid()) << m_pServer->Error();
        const std::string strExport = m_pServer->Dir() + "/export";
        ASSERT_TRUE(Write(strExport + "/sub/big.bin", 64u << 20));
        ASSERT_TRUE(Write(strExport + "/sub/small.txt", 4096));
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(Write(strExport + "/many/d" + std::to_string(i) + "/f", 1024));
        m_strMount = m_pServer->Dir() + "/mnt";
        // No directory cache, so every listing asks the server.
        ASSERT_TRUE(m_pServer->Mount("export", m_strMount, "dir_cache=no"));
        platform::RefreshVolumes();
        const char cLetter = platform::LetterForMountPoint(m_strMount);
        ASSERT_NE(cLetter, 0);
        m_strDrive = std::string(1, cLetter) + ":";
        SetNetworkDeadlines({std::chrono::seconds(2), std::chrono::seconds(2)});
    }

    void TearDown() override
    {
        SetNetworkDeadlines({});
        if (m_pServer)
        {
            m_pServer->Resume();
            EXPECT_TRUE(WaitUntil([] { return platform::HelpersStuck() == 0; }));
            m_pServer.reset();
        }
        platform::RefreshVolumes();
    }

    static bool Write(const std::string& strPath, std::size_t nBytes)
    {
        std::error_code ec;
        fs::create_directories(fs::path(strPath).parent_path(), ec);
        std::ofstream out(strPath, std::ios::binary);
        const std::string block(std::min<std::size_t>(nBytes, 1 << 20), 'n');
        for (std::size_t n = 0; n < nBytes; n += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return static_cast<bool>(out);
    }

    // Waits until a helper below nRoot has reached the stop point, then stops
    // the server. False when it never got there.
    bool StopAt(EStop nStop, pid_t nRoot, std::set<pid_t>* pSeen)
    {
        const std::string strPrefix = nStop == EStop::kRead ? m_strMount + "/sub/big.bin"
                                                            : m_strMount + "/many/";
        if (nStop != EStop::kBefore && !WaitUntil([&]
                                                  { return testsupport::HelperHasOpen(nRoot, strPrefix, pSeen); }))
            return false;
        m_pServer->Stop();
        return true;
    }

    CRealFoldersRun RealOnShare(const CRunContextPtr& pRun, const std::string& strFolder,
                                CRealRunProgress* pProgress = nullptr) const
    {
        CRealRunOptions options;
        options.strDrive = m_strDrive;
        options.pProgress = pProgress;
        return RunRealFolders({m_strDrive + strFolder}, pRun, options);
    }

    testsupport::COwnVolumes m_ownVolumes; // for ulvo too
    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
    std::string m_strMount;
    std::string m_strDrive;
};

// ---------------------------------------------------------------- ulvo

struct StopCase
{
    const char* pszName;
    std::vector<std::string> args; // "%D": the share's drive, "%M" its mount point
    EStop nStop;
    int nSignal; // sent to ulvo once the server has stopped; 0: none
    int nExit;
    const char* pszErr; // what standard error holds
};

void PrintTo(const StopCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class UlvoStoppedShare : public StoppedShare, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(UlvoStoppedShare, ReturnsItsOwnCodeAndWorksAgainAfterTheResume)
{
    const StopCase& c = GetParam();
    auto argsFor = [&](const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"20", clitest::UlvoPath()};
        for (std::string str : args)
        {
            if (const std::size_t n = str.find("%D"); n != std::string::npos)
                str.replace(n, 2, m_strDrive);
            if (const std::size_t n = str.find("%M"); n != std::string::npos)
                str.replace(n, 2, m_strMount);
            all.push_back(str);
        }
        all.insert(all.end(), {"--network-timeout", "2"});
        return all;
    };
    std::set<pid_t> helpers;
    if (c.nStop == EStop::kBefore)
        m_pServer->Stop();
    clitest::CChildProcess ulvo("/usr/bin/timeout", argsFor(c.args));
    if (c.nStop != EStop::kBefore)
    {
        ASSERT_TRUE(StopAt(c.nStop, ulvo.Pid(), &helpers)) << "no helper reached the stop point";
    }
    if (c.nSignal)
    {
        // ulvo itself, below timeout.
        pid_t nUlvo = -1;
        for (const testsupport::CProcessEntry& p : testsupport::ProcessesBelow(ulvo.Pid()))
            if (p.nParent == ulvo.Pid())
                nUlvo = p.nPid;
        ASSERT_GT(nUlvo, 0);
        ::kill(nUlvo, c.nSignal);
    }
    const clitest::CProcessResult r = ulvo.Wait();
    const std::vector<pid_t> left = testsupport::HelpersBelow(ulvo.Pid());
    helpers.insert(left.begin(), left.end());
    EXPECT_NE(r.nExitCode, 124) << "timeout ended it: " << clitest::Describe(r);
    EXPECT_EQ(r.nExitCode, c.nExit) << clitest::Describe(r);
    EXPECT_NE(r.strErr.find(c.pszErr), std::string::npos) << clitest::Describe(r);
    if (c.args[0] == "drives")
    {
        // Named as not answering, never as an empty drive.
        EXPECT_NE(r.strOut.find(m_strDrive + "    (does not answer)"), std::string::npos)
            << r.strOut;
        std::string strBare = r.strOut;
        std::erase(strBare, ' ');
        if (c.args.back() == "--json")
        {
            EXPECT_NE(strBare.find("\"answers\":false,\"capacity_bytes\":null"),
                      std::string::npos)
                << r.strOut;
        }
    }

    // Resumed, the stuck helpers end, and the share works again.
    m_pServer->Resume();
    for (const pid_t nPid : helpers)
        EXPECT_TRUE(WaitUntil([nPid] { return testsupport::ProcessEnded(nPid); })) << "helper " << nPid;
    const clitest::CProcessResult again =
        clitest::RunProcess("/usr/bin/timeout", argsFor({"real", "%D", "%D/sub"}));
    EXPECT_EQ(again.nExitCode, 0) << clitest::Describe(again);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UlvoStoppedShare,
    ::testing::Values(
        StopCase{"DrivesBeforeTheListing", {"drives", "--network"}, EStop::kBefore, 0, 0, ""},
        StopCase{"DrivesAsJson", {"drives", "--network", "--json"}, EStop::kBefore, 0, 0, ""},
        StopCase{"RealBeforeItStarts", {"real", "%D", "%D/sub"}, EStop::kBefore, 0, 1, kGivenUp},
        // Named by a folder on the share: the name is looked up in the mount
        // table, never on the share.
        StopCase{"RealOfAFolderNamedOnTheShare", {"real", "%M/sub"}, EStop::kBefore, 0, 1,
                 kGivenUp},
        // Raw reads are refused on a share from the mount table alone.
        StopCase{"ImageBeforeItStarts", {"image", "%D"}, EStop::kBefore, 0, 4, kNoBlockDevice},
        StopCase{"ImageOfTheMountPoint", {"image", "%M"}, EStop::kBefore, 0, 4, kNoBlockDevice},
        StopCase{"EstimateBeforeItStarts", {"estimate", "%D"}, EStop::kBefore, 0, 4,
                 kNoBlockDevice},
        StopCase{"EstimateOfTheMountPointAsJson", {"estimate", "%M", "--json"}, EStop::kBefore, 0,
                 4, kNoBlockDevice},
        StopCase{"RealDuringTheWalk", {"real", "%D", "%D/many"}, EStop::kWalk, 0, 1, kGivenUp},
        StopCase{"RealDuringARead", {"real", "%D", "%D/sub"}, EStop::kRead, 0, 1, kGivenUp},
        StopCase{"CtrlCDuringARead", {"real", "%D", "%D/sub"}, EStop::kRead, SIGINT, 130, ""},
        StopCase{"SigtermDuringTheWalk", {"real", "%D", "%D/many"}, EStop::kWalk, SIGTERM, 143,
                 ""}));

// ---------------------------------------------------------------- the core

TEST_F(StoppedShare, CataloguedThenStoppedNothingIsLeftBehind)
{
    ASSERT_GT(EnumerateDrives(), 0);
    ASSERT_NE(FindDriveOfName(m_strDrive), nullptr);
    const testsupport::COwnCounts before;
    m_pServer->Stop();

    // The space query and the Real test give up; a second visit does not
    // start another helper while the first is stuck.
    for (int nVisit = 0; nVisit < 2; ++nVisit)
    {
        const std::vector<CDriveSpace> spaces = QueryDriveSpaces({m_strDrive + "\\"}, NetworkDeadlines().query);
        EXPECT_TRUE(spaces[0].bNoAnswer);
        EXPECT_EQ(platform::HelpersStuck(), 1);
    }
    CListedDrive listed{m_strDrive, platform::kDriveRemote};
    CDriveSpace noAnswer;
    noAnswer.bNoAnswer = true;
    EXPECT_EQ(ListedDriveLabel(listed, noAnswer).rfind(m_strDrive + "    (does not answer)    " + m_strMount, 0), 0u);
    const CRealFoldersRun real = RealOnShare(testsupport::FreshRun(), "/sub");
    EXPECT_EQ(real.nOutcome, CRealFoldersRun::kRead);
    EXPECT_TRUE(real.run.bGaveUp);
    EXPECT_EQ(RealRefusalMessage(real.run), kGivenUp);

    // The open of a new enumeration does not answer either.
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    EXPECT_EQ(unanswered, std::vector<char>{m_strDrive[0]});

    m_pServer->Resume();
    EXPECT_TRUE(WaitUntil([] { return platform::HelpersStuck() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return testsupport::COwnCounts() == before; }))
        << "descriptors " << before.nFds << " -> " << testsupport::COwnCounts().nFds << ", threads "
        << before.nThreads << " -> " << testsupport::COwnCounts().nThreads;

    ASSERT_GT(EnumerateDrives(&unanswered, {}), 0);
    EXPECT_TRUE(unanswered.empty());
    // The helper's walk and reads bring back the folders' bytes, the ticked
    // total and the bytes read, as a walk in this process would.
    CRealRunProgress progress;
    const CRealFoldersRun again = RealOnShare(testsupport::FreshRun(), "/sub", &progress);
    EXPECT_TRUE(RealRunSucceeded(again.run)) << RealRefusalMessage(again.run);
    EXPECT_EQ(again.run.nBytesRead, (64u << 20) + 4096);
    EXPECT_EQ(progress.reading.nTotalBytes.load(), (64u << 20) + 4096);
    EXPECT_EQ(progress.reading.nBytes.load(), (64u << 20) + 4096);
}

TEST_F(StoppedShare, AbortAndCancelActAtOnceWhileACallHangs)
{
    ASSERT_GT(EnumerateDrives(), 0);
    const testsupport::COwnCounts before;
    // Only the stop can end these runs soon.
    SetNetworkDeadlines({std::chrono::hours(1), std::chrono::hours(1)});
    for (const bool bAbort : {true, false})
    {
        SCOPED_TRACE(bAbort ? "abort during a read" : "cancel during the walk");
        const CRunContextPtr pRun = testsupport::FreshRun();
        std::atomic<bool> bDone{false};
        CRealFoldersRun real;
        std::thread worker(
            [&]
            {
                real = RealOnShare(pRun, bAbort ? "/sub" : "/many");
                bDone = true;
            });
        std::set<pid_t> helpers;
        EXPECT_TRUE(StopAt(bAbort ? EStop::kRead : EStop::kWalk, ::getpid(), &helpers));
        bAbort ? pRun->Abort() : pRun->Cancel();
        // Ends although the server still sleeps.
        EXPECT_TRUE(WaitUntil([&] { return bDone.load(); }));
        worker.join();
        if (bAbort)
        {
            EXPECT_TRUE(real.run.bAborted);
            EXPECT_EQ(RealRefusalMessage(real.run), "Test aborted by the user");
        }
        else
            EXPECT_EQ(real.nOutcome, CRealFoldersRun::kCancelled);
        m_pServer->Resume();
        EXPECT_TRUE(WaitUntil([] { return platform::HelpersStuck() == 0; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return testsupport::COwnCounts() == before; }));
}

// A stopped share mounted inside a local volume: the survey and the Real test
// of that volume list its mount point as a folder and finish.
TEST_F(StoppedShare, ShareMountedBelowALocalVolumeIsNeverCalled)
{
    LOOP_VOLUME_OR_SKIP(volume);
    // Large enough for the clock to see its reads.
    ASSERT_TRUE(Write(volume.MountPoint() + "/srv/data.bin", 24u << 20));
    ASSERT_TRUE(m_pServer->Mount("export", volume.MountPoint() + "/srv/share", "dir_cache=no"));
    platform::RefreshVolumes();
    const char cLetter = platform::LetterForMountPoint(volume.MountPoint());
    ASSERT_NE(cLetter, 0);
    const std::string strLocal{cLetter, ':'};
    m_pServer->Stop();

    CRealRunOptions options;
    options.strDrive = strLocal;
    const CRealFoldersRun real = RunRealFolders({}, testsupport::FreshRun(), options);
    EXPECT_TRUE(RealRunSucceeded(real.run)) << RealRefusalMessage(real.run);
    EXPECT_EQ(real.run.nBytesRead, 24u << 20);

    const clitest::CProcessResult r = clitest::RunProcess(
        "/usr/bin/timeout", {"20", clitest::UlvoPath(), "real", strLocal, strLocal + "/srv"});
    EXPECT_EQ(r.nExitCode, 0) << clitest::Describe(r);

    // The share goes before the volume it is mounted in.
    m_pServer->Resume();
    m_pServer.reset();
}

// Two shares, the first one in the list stopped: the second one's answer is
// read whatever the first one does, in the list and in its JSON.
TEST_F(StoppedShare, AStoppedShareBeforeAHealthyOneCostsItNothing)
{
    testsupport::CSshfsServer other;
    ASSERT_TRUE(other.Valid()) << other.Error();
    const std::string strOther = other.Dir() + "/mnt";
    ASSERT_TRUE(other.Mount("export", strOther, "dir_cache=no"));
    platform::RefreshVolumes();
    // Letters follow mount points: the new share may have moved this one's.
    const char cThis = platform::LetterForMountPoint(m_strMount);
    const char cOther = platform::LetterForMountPoint(strOther);
    ASSERT_NE(cThis, 0);
    ASSERT_NE(cOther, 0);
    // The stopped one comes first.
    const bool bThisFirst = cThis < cOther;
    const std::string strStopped{bThisFirst ? cThis : cOther, ':'};
    const std::string strHealthy{bThisFirst ? cOther : cThis, ':'};
    (bThisFirst ? *m_pServer : other).Stop();

    for (const bool bJson : {false, true})
    {
        SCOPED_TRACE(bJson ? "json" : "text");
        std::vector<std::string> args{"drives", "--network", "--network-timeout", "2"};
        if (bJson)
            args.push_back("--json");
        const clitest::CProcessResult r = clitest::RunUlvo(args);
        EXPECT_EQ(r.nExitCode, 0) << clitest::Describe(r);
        std::string strBare = r.strOut;
        std::erase(strBare, ' ');
        auto answersOf = [&](const std::string& strDrive)
        {
            const std::size_t n = strBare.find("\"drive\":\"" + strDrive + "\"");
            const std::size_t a = strBare.find("\"answers\":", n);
            return n == std::string::npos || a == std::string::npos
                       ? std::string()
                       : strBare.substr(a + 10, 4);
        };
        auto lineOf = [&](const std::string& strDrive)
        {
            const std::size_t n = r.strOut.find(strDrive + "    ");
            return n == std::string::npos ? std::string()
                                          : r.strOut.substr(n, r.strOut.find('\n', n) - n);
        };
        if (bJson)
        {
            EXPECT_EQ(answersOf(strStopped), "fals") << r.strOut;
            EXPECT_EQ(answersOf(strHealthy), "true") << r.strOut;
        }
        else
        {
            EXPECT_NE(lineOf(strStopped).find("(does not answer)"), std::string::npos) << r.strOut;
            EXPECT_NE(lineOf(strHealthy), "") << r.strOut;
            EXPECT_EQ(lineOf(strHealthy).find("does not answer"), std::string::npos) << r.strOut;
        }
    }
    other.Resume();
    m_pServer->Resume();
    EXPECT_TRUE(WaitUntil([] { return platform::HelpersStuck() == 0; }));
}

// Which helper ulvo runs, and what it makes of one that breaks: only the one
// installed with it (beside it, or in the libexec folder beside its bin), and
// nothing when there is none or others could have changed it. ulvo's
// environment names no helper here.
struct HelperCase
{
    const char* pszName;
    const char* pszPlace; // "libexec", "beside" or "none"
    const char* pszMode;  // the stand-in's (support/core/FakeHelper.h)
    mode_t nFileMode;
    const char* pszErr;
};

void PrintTo(const HelperCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class UlvoHelper : public StoppedShare, public ::testing::WithParamInterface<HelperCase>
{
};

TEST_P(UlvoHelper, RunsOnlyItsInstalledHelperAndSaysHowItFailed)
{
    const HelperCase& c = GetParam();
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    ASSERT_TRUE(tree.AddFolder("usr/bin"));
    ASSERT_TRUE(tree.AddFolder("usr/libexec/ostrevane"));
    const std::string strUlvo = tree.Path("usr/bin/ulvo");
    fs::copy_file(clitest::UlvoPath(), strUlvo);
    const std::string strPlace = std::string(c.pszPlace);
    if (strPlace != "none")
    {
        const std::string strHelper = tree.Path(strPlace == "beside"
                                                    ? "usr/bin/ostrevane-helper"
                                                    : "usr/libexec/ostrevane/ostrevane-helper");
        fs::copy_file(testsupport::FakeHelperProgram(), strHelper);
        ASSERT_EQ(::chmod(strHelper.c_str(), c.nFileMode), 0);
    }
    clitest::CProcessOptions options;
    options.bOwnEnvironment = true;
    for (char** pp = environ; *pp; ++pp)
        if (std::string(*pp).rfind("OSTREVANE_", 0) != 0)
            options.environment.push_back(*pp);
    options.environment.push_back(std::string("OSTREVANE_FAKE_HELPER=") + c.pszMode);
    const clitest::CProcessResult r = clitest::RunProcess(
        strUlvo, {"real", m_strDrive, m_strDrive + "/sub", "--json", "--network-timeout", "5"},
        options);
    EXPECT_EQ(r.nExitCode, 1) << clitest::Describe(r);
    EXPECT_NE(r.strErr.find(c.pszErr), std::string::npos) << clitest::Describe(r);
    EXPECT_EQ(r.strOut.find("bytes_per_second"), std::string::npos) << r.strOut;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UlvoHelper,
    ::testing::Values(
        HelperCase{"InstalledInLibexec", "libexec", "exit:7", 0755,
                   "The helper process ended with exit code 7 before it answered"},
        HelperCase{"BesideTheProgramAndKilled", "beside", "signal:9", 0755,
                   "The helper process ended on signal 9 (SIGKILL) before it answered"},
        HelperCase{"NegativeTime", "beside", "elapsed:-1", 0755,
                   "The helper sent a malformed answer"},
        HelperCase{"TimeNotANumber", "libexec", "elapsed:nan", 0755,
                   "The helper sent a malformed answer"},
        HelperCase{"FrameCutShort", "beside", "cut", 0755, "The helper sent a malformed answer"},
        HelperCase{"OthersMayChangeIt", "beside", "ok", 0775,
                   "The helper process for network drives (ostrevane-helper) could not be "
                   "started"},
        HelperCase{"NoneInstalled", "none", "ok", 0755,
                   "The helper process for network drives (ostrevane-helper) could not be "
                   "started"}));

} // namespace
