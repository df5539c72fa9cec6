// SPDX-License-Identifier: GPL-3.0-or-later
// What the caller of the network helper makes of its answers, with a helper
// that breaks on purpose (support/core/FakeHelper.h): only a deadline that
// passed says the drive does not answer; a helper that ends early says how it
// ended; an answer cut short, of the wrong kind or with figures that cannot
// be right fails the job; and one share that does not answer costs the
// others nothing.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/FolderTree.h"
#include "core/NetworkCalls.h"
#include "platform/HelperProcess.h"
#include "support/core/FakeHelper.h"
#include "support/core/FreshRun.h"
#include "support/core/WaitUntil.h"

namespace
{

// Puts ReadInHelper, SurveyInHelper and AskVolumes in front of a CFakeHelper, whose mode string
// picks how the answer goes wrong or that it is well formed. The fake holds for the scope it is
// declared in, so each case makes its own and then looks at three things: how the call ended,
// which fault was noted, and that no figure of a refused answer got through. The fixture shortens
// the network deadlines before a test and waits afterwards until no helper runs.
constexpr const char* kNoAnswer = "The drive does not answer: the test was given up.";
constexpr const char* kMalformed = "The helper sent a malformed answer: the test was given up.";

// A share the fake helper is asked about; nothing is mounted there.
platform::VolumeInfo Share(const std::string& strName)
{
    // The name goes into the mount point, so each share has a path of its own. The fake's "hang@"
    // mode and HelperStuck both pick a share by that path.
    platform::VolumeInfo volume;
    volume.cLetter = 'X';
    volume.strMountPoint = "/nonexistent/ostrevane-fake-share/" + strName;
    volume.strFsType = "fuse.sshfs";
    volume.strSource = "nobody@127.0.0.1:/" + strName;
    volume.nDriveType = platform::kDriveRemote;
    return volume;
}

// Keeps the tests apart: the deadlines are set through a free function and not on an object, so a
// test that left them short, or left a helper running, would reach into the next one.
class NetworkAnswer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Short, so that the case of a helper that hangs ends soon.
        SetNetworkDeadlines({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    }
    void TearDown() override
    {
        // The deadlines go back first; the wait then covers a helper that was given up and may
        // take a moment to end.
        SetNetworkDeadlines({});
        EXPECT_TRUE(testsupport::WaitUntil([] { return platform::HelpersRunning() == 0; }));
    }
};

struct AnswerCase
{
    const char* pszName;
    const char* pszMode;
    const char* pszWhy; // the refusal line; empty: the run succeeds
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const AnswerCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// NetworkAnswer is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HelperReadAnswer : public NetworkAnswer, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(HelperReadAnswer, IsTakenOnlyWhenItCanBeRight)
{
    const AnswerCase& c = GetParam();
    const testsupport::CFakeHelper helper(c.pszMode);
    // The listing the answer is held against: a root and one checked folder with a file size of
    // 1,048,576 bytes. The well-formed answer must report just that many, while the 4,000,000,000
    // of another case is refused.
    CFolderTree tree;
    tree.AddRoot("X:", true);
    tree.AddItem("sub", 0, false);
    tree.AddFileBytes(1u << 20);
    tree.SetCheck(1, true);
    CRealProgress progress;
    const CRealRun run =
        ReadInHelper(testsupport::FreshRun(), Share(c.pszName), tree, "X:", &progress);
    if (*c.pszWhy == 0)
    {
        EXPECT_TRUE(RealRunSucceeded(run)) << RealRefusalMessage(run);
        EXPECT_EQ(run.nBytesRead, 1u << 20);
        // The caller's progress has to end on the same total as the result.
        EXPECT_EQ(progress.nBytes.load(), 1u << 20);
        return;
    }
    EXPECT_FALSE(RealRunSucceeded(run));
    // A refusal is neither a success nor a run that moves on, so both questions are asked.
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run), c.pszWhy);
    // Nothing of a broken answer reaches the report.
    EXPECT_EQ(run.nBytesRead, 0u);
    // An exact comparison is right here: a refused time must leave the field at zero, not merely
    // near it.
    EXPECT_EQ(run.dElapsed, 0.0);
}

// Each mode stands for one way to fail. The three bad times need separate cases because NaN
// compares false with every number, so a test for "below zero" alone would let it pass, and
// infinity is not negative. 18446744073709551615 is 2^64 - 1, which turns into -1 when taken as a
// signed 64-bit count.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperReadAnswer,
    ::testing::Values(
        AnswerCase{"WellFormed", "ok", ""}, AnswerCase{"Hangs", "hang", kNoAnswer},
        AnswerCase{"Killed", "signal:9",
                   "The helper process ended on signal 9 (SIGKILL) before it answered: the test "
                   "was given up."},
        AnswerCase{"Crashed", "signal:11",
                   "The helper process ended on signal 11 (SIGSEGV) before it answered: the test "
                   "was given up."},
        AnswerCase{"Exited", "exit:3",
                   "The helper process ended with exit code 3 before it answered: the test was "
                   "given up."},
        AnswerCase{"FrameCutShort", "cut", kMalformed},
        AnswerCase{"FieldsCutShort", "short", kMalformed},
        AnswerCase{"AByteTooMany", "trailing", kMalformed},
        AnswerCase{"FrameOfAnotherKind", "kind", kMalformed},
        AnswerCase{"FrameTooLong", "huge", kMalformed},
        AnswerCase{"NegativeTime", "elapsed:-1", kMalformed},
        AnswerCase{"TimeNotANumber", "elapsed:nan", kMalformed},
        AnswerCase{"EndlessTime", "elapsed:inf", kMalformed},
        AnswerCase{"MoreBytesThanListedAndGrown", "bytes:4000000000", kMalformed},
        AnswerCase{"BytesWrappedNegative", "bytes:18446744073709551615", kMalformed},
        AnswerCase{"TooManySkippedNames", "names", kMalformed}));

TEST_F(NetworkAnswer, ASurveyAnswerIsCheckedAsTheReadsAre)
{
    struct Case
    {
        const char* pszMode;
        ENetworkEnd nEnd;
        CNetworkFault::EKind nFault;
    };
    // A hang carries no fault, since a deadline that passed says nothing about the helper. An
    // early end and a malformed answer share the end kHelperFailed and are told apart by the
    // fault's kind alone.
    for (const Case& c : {Case{"ok", ENetworkEnd::kAnswered, CNetworkFault::kNone},
                          Case{"hang", ENetworkEnd::kNoAnswer, CNetworkFault::kNone},
                          Case{"signal:9", ENetworkEnd::kHelperFailed, CNetworkFault::kEnded},
                          Case{"level", ENetworkEnd::kHelperFailed, CNetworkFault::kMalformed},
                          Case{"count", ENetworkEnd::kHelperFailed, CNetworkFault::kMalformed},
                          Case{"cut", ENetworkEnd::kHelperFailed, CNetworkFault::kMalformed}})
    {
        SCOPED_TRACE(c.pszMode);
        const testsupport::CFakeHelper helper(c.pszMode);
        // The survey fills the tree and the statistics through pointers, so each case needs fresh
        // ones; items left from the "ok" case would spoil the next count.
        CFolderTree tree;
        tree.AddRoot("X:", true);
        CSurveyStats stats;
        CNetworkFault fault;
        EXPECT_EQ(SurveyInHelper(testsupport::FreshRun(), Share(std::string("survey-") + c.pszMode),
                                 &tree, "X:", nullptr, &stats, &fault),
                  c.nEnd);
        EXPECT_EQ(fault.nKind, c.nFault);
        if (c.nEnd == ENetworkEnd::kAnswered)
        {
            // The root added above and the one item the answer brings.
            EXPECT_EQ(tree.Count(), 2);
            EXPECT_EQ(stats.nFiles[5], 1);
        }
        else
            EXPECT_EQ(stats.dTotalKB, 0.0);
    }
}

TEST_F(NetworkAnswer, AVolumeAnswerOutOfRangeIsNoAnswer)
{
    // The question has to match the broken field: "free" spoils an answer about space, "errno" one
    // about opening.
    for (const auto& [pszMode, nKind] :
         {std::pair{"free", CVolumeQuestion::kSpace}, std::pair{"errno", CVolumeQuestion::kOpen},
          std::pair{"short", CVolumeQuestion::kSpace}})
    {
        SCOPED_TRACE(pszMode);
        const testsupport::CFakeHelper helper(pszMode);
        // Thirty seconds leave ample time, so the end comes from what the answer holds and not
        // from the deadline.
        const std::vector<CVolumeAnswer> answers =
            AskVolumes({{nKind, Share(std::string("volume-") + pszMode)}},
                       std::chrono::steady_clock::now() + std::chrono::seconds(30));
        // An assertion that stops the test, because the lines below index the first answer.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].nEnd, ENetworkEnd::kHelperFailed);
        EXPECT_EQ(answers[0].fault.nKind, CNetworkFault::kMalformed);
        EXPECT_FALSE(answers[0].bSpace);
    }
}

// The first share hangs until the deadline; the answers that came meanwhile
// are taken, whichever place their share has in the list.
TEST_F(NetworkAnswer, AShareThatDoesNotAnswerCostsTheOthersNothing)
{
    const platform::VolumeInfo stopped = Share("stopped");
    // The part after the @ limits the hang to this one mount point; the other two shares get a
    // good answer from the same fake.
    const testsupport::CFakeHelper helper("hang@" + stopped.strMountPoint);
    for (const CVolumeQuestion::EKind nKind : {CVolumeQuestion::kSpace, CVolumeQuestion::kOpen})
    {
        SCOPED_TRACE(nKind == CVolumeQuestion::kSpace ? "space" : "open");
        // All three questions share one deadline of two seconds. The hanging share comes first, so
        // a caller that waited for the answers in list order would have used up the time before it
        // came to the healthy ones.
        const std::vector<CVolumeAnswer> answers =
            AskVolumes({{nKind, stopped}, {nKind, Share("healthy-1")}, {nKind, Share("healthy-2")}},
                       std::chrono::steady_clock::now() + std::chrono::seconds(2));
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[0].nEnd, ENetworkEnd::kNoAnswer);
        for (std::size_t i : {1u, 2u})
        {
            EXPECT_EQ(answers[i].nEnd, ENetworkEnd::kAnswered) << "share " << i;
            if (nKind == CVolumeQuestion::kSpace)
            {
                EXPECT_TRUE(answers[i].bSpace);
                // 2^31 bytes, or 2 GB, is the total the fake helper reports.
                EXPECT_EQ(answers[i].space.nTotal, 1ull << 31);
            }
            else
                EXPECT_TRUE(answers[i].open.bOpened);
        }
        // The next kind of question goes to the same mount point, so the helper that hung there
        // has to be gone before the loop goes round.
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return !platform::HelperStuck(stopped.strMountPoint); }));
    }
}

// Cancel gives every question not yet answered up at once.
TEST_F(NetworkAnswer, AStopEndsTheWaitForEveryShare)
{
    const testsupport::CFakeHelper helper("hang");
    // The step callback counts and the stop callback answers true from the third step on, so the
    // test also shows that both are called during the wait. With a deadline an hour away, only the
    // stop can end it in time.
    int nSteps = 0;
    const std::vector<CVolumeAnswer> answers = AskVolumes(
        {{CVolumeQuestion::kSpace, Share("stop-1")}, {CVolumeQuestion::kSpace, Share("stop-2")}},
        std::chrono::steady_clock::now() + std::chrono::hours(1), [&] { ++nSteps; },
        [&] { return nSteps >= 3; });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].nEnd, ENetworkEnd::kStopped);
    EXPECT_EQ(answers[1].nEnd, ENetworkEnd::kStopped);
}

} // namespace
