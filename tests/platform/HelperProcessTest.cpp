// SPDX-License-Identifier: GPL-3.0-or-later
// The helper process mechanism with stand-in programs: cat sends every frame
// back as it came, and, given nothing, answers nothing, as a helper stuck on
// a share does.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "platform/HelperProcess.h"
#include "support/core/TempTree.h"

namespace
{

using platform::CFrame;
using platform::CFrameReader;
using platform::CFrameWriter;
using platform::CHelperProcess;

// The helper program is cat while it lives.
class CCatHelper
{
public:
    CCatHelper() { ::setenv("OSTREVANE_HELPER", "/bin/cat", 1); }
    ~CCatHelper() { ::unsetenv("OSTREVANE_HELPER"); }
};

CHelperProcess::CWait Within(std::chrono::milliseconds t)
{
    return {std::chrono::steady_clock::now() + t, {}, {}};
}

bool EndsSoon(const std::function<bool()>& done)
{
    for (int i = 0; i < 30000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST(HelperProcess, FramesCrossWholeAndAShortOneReadsAsBroken)
{
    const CCatHelper cat;
    auto pHelper = CHelperProcess::Start("echo");
    ASSERT_TRUE(pHelper);
    // A payload larger than a pipe holds, with a zero byte in its string.
    const std::string strBig(300000, 'x');
    CFrameWriter w;
    w.Put(true).Put(std::int32_t{-7}).Put(std::uint64_t{1} << 40).Put(0.25);
    w.Put(std::string_view("a\0b", 3)).Put(strBig);
    const CFrame sent = w.Frame(42);
    std::thread sender([&] { EXPECT_TRUE(pHelper->Send(sent)); });
    CFrame got;
    EXPECT_EQ(pHelper->Receive(&got, Within(std::chrono::seconds(30))),
              CHelperProcess::EEnd::kFrame);
    sender.join();
    EXPECT_EQ(got.nKind, 42);
    CFrameReader r(got.strData);
    bool b = false;
    std::int32_t n = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string s1, s2;
    EXPECT_TRUE(r.Get(b) && r.Get(n) && r.Get(u) && r.Get(d) && r.Get(s1) && r.Get(s2));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(std::make_tuple(b, n, u, d, s1, s2.size()),
              std::make_tuple(true, -7, std::uint64_t{1} << 40, 0.25, std::string("a\0b", 3),
                              strBig.size()));

    // A payload cut short: every Get from there on fails.
    CFrameReader cut(std::string_view(got.strData).substr(0, got.strData.size() - 1));
    EXPECT_TRUE(cut.Get(b) && cut.Get(n) && cut.Get(u) && cut.Get(d) && cut.Get(s1));
    EXPECT_FALSE(cut.Get(s2));
    EXPECT_FALSE(cut.Get(b));
    EXPECT_FALSE(cut.Ok());
}

TEST(HelperProcess, AHelperGivenUpIsKilledReapedAndItsKeyFreedAgain)
{
    const CCatHelper cat;
    for (const bool bStop : {false, true})
    {
        SCOPED_TRACE(bStop ? "stopped by its caller" : "late");
        auto pHelper = CHelperProcess::Start("share");
        ASSERT_TRUE(pHelper);
        CFrame frame;
        CHelperProcess::CWait how = Within(std::chrono::milliseconds(bStop ? 3600000 : 50));
        int nSteps = 0;
        how.step = [&] { ++nSteps; };
        if (bStop)
            how.stop = [&] { return nSteps >= 3; };
        EXPECT_EQ(pHelper->Receive(&frame, how),
                  bStop ? CHelperProcess::EEnd::kStopped : CHelperProcess::EEnd::kLate);
        pHelper->GiveUp();
        // Killed, it ends at once here (a helper stuck in the kernel would
        // hold its key until its call returned); other keys never wait.
        EXPECT_TRUE(CHelperProcess::Start("another share"));
        EXPECT_TRUE(EndsSoon([] { return !platform::HelperStuck("share"); }));
        EXPECT_TRUE(EndsSoon([] { return platform::HelpersRunning() == 0; }));
        EXPECT_EQ(platform::HelpersStuck(), 0);
        EXPECT_TRUE(CHelperProcess::Start("share"));
    }
}

TEST(HelperProcess, AHelperThatDiesIsGone)
{
    ::setenv("OSTREVANE_HELPER", "/bin/true", 1);
    auto pHelper = CHelperProcess::Start("gone");
    ::unsetenv("OSTREVANE_HELPER");
    ASSERT_TRUE(pHelper);
    CFrame frame;
    EXPECT_EQ(pHelper->Receive(&frame, Within(std::chrono::seconds(30))),
              CHelperProcess::EEnd::kGone);
}

// The helper run is the installed one, or in a build with tests the one
// $OSTREVANE_HELPER names; never a program that others could have changed,
// nor one found in the build tree by a path compiled in. This test program
// has no helper beside it.
TEST(HelperProcess, OnlyATrustedHelperIsRun)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    const std::string strCopy = tree.Path("cat");
    std::filesystem::copy_file("/bin/cat", strCopy);
    const char* pszSaved = std::getenv("OSTREVANE_HELPER");
    const std::optional<std::string> saved =
        pszSaved ? std::optional<std::string>(pszSaved) : std::nullopt;
    struct Case
    {
        const char* pszName;
        std::optional<std::string> helper; // $OSTREVANE_HELPER; none: unset
        mode_t nMode;                      // of the copy
        bool bRun;
    };
    for (const Case& c : {Case{"named, only its owner may change it", strCopy, 0755, true},
                          Case{"not set: none beside this program", std::nullopt, 0755, false},
                          Case{"group may change it", strCopy, 0775, false},
                          Case{"anyone may change it", strCopy, 0757, false},
                          Case{"not executable", strCopy, 0644, false},
                          Case{"a relative name", std::string("cat"), 0755, false},
                          Case{"a folder", tree.Path(""), 0755, false}})
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(::chmod(strCopy.c_str(), c.nMode), 0);
        if (c.helper)
            ::setenv("OSTREVANE_HELPER", c.helper->c_str(), 1);
        else
            ::unsetenv("OSTREVANE_HELPER");
        EXPECT_EQ(platform::HelperProgram(), c.bRun ? strCopy : std::string());
        auto pHelper = CHelperProcess::Start("trust");
        EXPECT_EQ(pHelper != nullptr, c.bRun);
    }
    if (saved)
        ::setenv("OSTREVANE_HELPER", saved->c_str(), 1);
    else
        ::unsetenv("OSTREVANE_HELPER");
    EXPECT_TRUE(EndsSoon([] { return platform::HelpersRunning() == 0; }));
}

} // namespace
