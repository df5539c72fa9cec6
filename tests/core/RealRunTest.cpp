// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test from the drive to its result on the memory backends: which
// folders a whole run ticks and reads, the folders it refuses before or after
// the survey, and how Cancel and a stale Abort end it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/FolderTree.h"
#include "core/RealRun.h"
#include "core/TimeLeft.h"
#include "platform/FileReader.h"
#include "platform/MemoryFileReader.h"
#include "platform/MemoryListing.h"
#include "support/core/FreshRun.h"
#include "support/core/OwnVolumes.h"

namespace
{

using Paths = std::vector<std::string>;

// C:   top 5,000
//   a/   a1 2,048
//   a/b/ b1 3,072
//   c/   c1 4,096
//   c/d/ d1 1,024
struct RunCase
{
    const char* pszName;
    Paths folders;
    bool bCancel;     // set before the run
    bool bStaleAbort; // left set by an earlier run
    CRealFoldersRun::EOutcome nOutcome;
    // Index into folders. It is 0 as well when nothing is refused, so nOutcome has to be read
    // first.
    std::size_t nFolder; // the folder refused
    // Paths as the run settles on them, in the order asked: "C:/c//./d" comes back as "C:/c/d". A
    // refusal after the survey keeps the folders ticked before it.
    Paths ticked;
    // The order is the walk's, not that of folders: asking for c/d before a/b still opens b1
    // first.
    Paths opened;         // files read, in order
    std::uint64_t nBytes; // what they hold
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase.
void PrintTo(const RunCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& [strPath, nSize] : {std::pair<const char*, std::uint64_t>{"C:/top", 5000},
                                             {"C:/a/a1", 2048},
                                             {"C:/a/b/b1", 3072},
                                             {"C:/c/c1", 4096},
                                             {"C:/c/d/d1", 1024}})
        {
            // Both backends get the same size, because the tests compare the total the survey
            // finds with the bytes read. A failed assertion here keeps the test body from running.
            ASSERT_TRUE(m_listing.AddFile(strPath, nSize));
            m_files.AddFile(strPath, nSize);
        }
    }
    void TearDown() override
    {
        EXPECT_EQ(m_listing.OpenHandles(), 0);
        EXPECT_EQ(m_files.OpenHandles(), 0);
    }

    testsupport::CMemoryRoot m_volumes;
    // Declaration order matters: the reader is built on the listing and the scopes on the reader,
    // and destruction in reverse ends both scopes before the backends go away.
    platform::CMemoryListing m_listing;
    platform::CMemoryFileReader m_files{m_listing};
    platform::CScopedListingBackend m_listingScope{m_files.Listing()};
    platform::CScopedFileReaderBackend m_readerScope{m_files};
};

class RealRunFolders : public RealRun, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(RealRunFolders, TicksTheNamedFoldersWithWhatLiesBelowAndReadsThem)
{
    const RunCase& c = GetParam();
    // An Abort pressed in an earlier run belongs to that run's context.
    const CRunContextPtr pEarlier = testsupport::FreshRun();
    if (c.bStaleAbort)
        pEarlier->Abort();
    // Made after the abort above, so an abort that outlived its own context would stop this run.
    const CRunContextPtr pRun = testsupport::FreshRun();
    if (c.bCancel)
        pRun->Cancel();
    CRealRunProgress progress;
    CRealRunOptions options;
    options.strDrive = "C:";
    options.pProgress = &progress;
    const CRealFoldersRun result = RunRealFolders(c.folders, pRun, options);

    EXPECT_EQ(result.nOutcome, c.nOutcome);
    EXPECT_EQ(result.nFolder, c.nFolder);
    EXPECT_EQ(result.ticked, c.ticked);
    EXPECT_EQ(m_files.Opened(), c.opened);
    EXPECT_EQ(result.run.nBytesRead, c.nBytes);
    // Still set once the run is over, so it tells whether the reads were reached; a refusal or a
    // cancelled survey leaves it false.
    EXPECT_EQ(progress.bReading.load(), c.nOutcome == CRealFoldersRun::kRead);
    // A path off the drive is refused from its text alone. A folder missing from the drive is
    // known only after the walk, so that case is not held to zero.
    if (c.nOutcome == CRealFoldersRun::kOffDrive)
    {
        EXPECT_EQ(progress.survey.nFolders.load(), 0u) << "refused before the walk";
    }
    if (c.nOutcome != CRealFoldersRun::kRead)
        return;
    // What the ticked folders hold as surveyed: the progress line's whole.
    EXPECT_EQ(progress.reading.nTotalBytes.load(), c.nBytes);
    EXPECT_EQ(progress.reading.nFiles.load(), c.opened.size());
    EXPECT_FALSE(result.run.bAborted);
    EXPECT_TRUE(RealRunMovesOn(result.run));
}

// Totals follow from the tree: a with a/b is 2,048 + 3,072 = 5,120, b1 counted once although both
// folders are ticked. "C:/a/../c" counts as off the drive even though it would resolve to a folder
// that exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealRunFolders,
    ::testing::Values(
        RunCase{"WholeDrive",
                {},
                false,
                false,
                CRealFoldersRun::kRead,
                0,
                {"C:"},
                {"C:/top", "C:/a/a1", "C:/a/b/b1", "C:/c/c1", "C:/c/d/d1"},
                15240},
        RunCase{"ChosenFoldersAsTheListingReadsThem",
                {"C:/c//./d", "C:/a/b"},
                false,
                false,
                CRealFoldersRun::kRead,
                0,
                {"C:/c/d", "C:/a/b"},
                {"C:/a/b/b1", "C:/c/d/d1"},
                4096},
        RunCase{"FolderInsideAChosenOneIsReadOnce",
                {"C:/a", "C:/a/b"},
                false,
                false,
                CRealFoldersRun::kRead,
                0,
                {"C:/a", "C:/a/b"},
                {"C:/a/a1", "C:/a/b/b1"},
                5120},
        RunCase{"FolderNotOnTheDrive",
                {"C:/a", "C:/x"},
                false,
                false,
                CRealFoldersRun::kNoSuchFolder,
                1,
                {"C:/a"},
                {},
                0},
        RunCase{"FolderOfAnotherDrive",
                {"C:/a", "D:/a"},
                false,
                false,
                CRealFoldersRun::kOffDrive,
                1,
                {},
                {},
                0},
        RunCase{"FolderClimbingOutOfItself",
                {"C:/a/../c"},
                false,
                false,
                CRealFoldersRun::kOffDrive,
                0,
                {},
                {},
                0},
        RunCase{"CancelStopsTheSurvey", {}, true, false, CRealFoldersRun::kCancelled, 0, {}, {}, 0},
        RunCase{"StaleAbortDoesNotStopTheRun",
                {"C:/c"},
                false,
                true,
                CRealFoldersRun::kRead,
                0,
                {"C:/c"},
                {"C:/c/c1", "C:/c/d/d1"},
                5120}));

TEST_F(RealRun, CancelDuringTheReadsEndsTheRunCancelled)
{
    const CRunContextPtr pRun = testsupport::FreshRun();
    // The hook cancels as the first file is opened, before a byte of it is read: a1 is listed as
    // opened, b1 is never reached and the byte count stays 0.
    m_files.SetOpenHook([pRun](const std::string&) { pRun->Cancel(); });
    CRealRunOptions options;
    options.strDrive = "C:";
    const CRealFoldersRun result = RunRealFolders({"C:/a"}, pRun, options);
    // The outcome covers only the way to the reads; a cancel during them shows in result.run.
    EXPECT_EQ(result.nOutcome, CRealFoldersRun::kRead);
    EXPECT_TRUE(result.run.bCancelled);
    EXPECT_EQ(m_files.Opened(), Paths{"C:/a/a1"});
    EXPECT_EQ(result.run.nBytesRead, 0u);
    EXPECT_FALSE(RealRunSucceeded(result.run));
}

// A run over folders surveys only the folder that holds them all, so the
// totals of the time left are what the run reads; with several readers a
// folder named is dealt whole, so the survey starts above it. The reads,
// the folders named and the report's bytes stay those of the whole drive's
// survey.
TEST_F(RealRun, SurveysOnlyTheFolderThatHoldsTheFoldersNamed)
{
    ASSERT_TRUE(m_listing.AddFile("C:/c/d/e/e1", 512));
    m_files.AddFile("C:/c/d/e/e1", 512);
    struct Case
    {
        const char* pszName;
        Paths folders;
        int nStreams;
        std::uint64_t nSurveyedFiles;
        Paths ticked;
        std::uint64_t nBytes;
        std::size_t nUnits; // the readers' folders
    };
    const Case cases[] = {
        {"OneFolder", {"C:/c"}, 1, 3, {"C:/c"}, 5632, 1},
        {"OneDeeper", {"C:/c/d"}, 1, 2, {"C:/c/d"}, 1536, 1},
        {"TwoBelowOne", {"C:/c/d/e", "C:/c/d//."}, 1, 2, {"C:/c/d/e", "C:/c/d"}, 1536, 1},
        {"NestedNamed", {"C:/c", "C:/c/d"}, 1, 3, {"C:/c", "C:/c/d"}, 5632, 1},
        {"TwoApart", {"C:/a/b", "C:/c/d"}, 1, 6, {"C:/a/b", "C:/c/d"}, 4608, 2},
        // The drive's own files and each folder below it.
        {"TheDrive", {}, 1, 6, {"C:"}, 15752, 3},
        {"StreamsDealTheNamedFolderWhole", {"C:/c/d"}, 2, 3, {"C:/c/d"}, 1536, 1},
        {"StreamsDealEachNamedFolder", {"C:/c/d/e", "C:/a"}, 3, 6, {"C:/c/d/e", "C:/a"}, 5632, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CRealRunProgress progress;
        CRealRunOptions options;
        options.strDrive = "C:";
        options.pProgress = &progress;
        options.nStreams = c.nStreams;
        std::vector<CRealStream> streams;
        options.pStreams = &streams;
        const CRealFoldersRun result = RunRealFolders(c.folders, testsupport::FreshRun(), options);
        ASSERT_EQ(result.nOutcome, CRealFoldersRun::kRead);
        EXPECT_EQ(result.ticked, c.ticked);
        EXPECT_EQ(result.run.nBytesRead, c.nBytes);
        EXPECT_TRUE(RealRunMovesOn(result.run));
        EXPECT_EQ(progress.survey.nFiles.load(), c.nSurveyedFiles);
        // Each folder named is dealt whole, and one inside another with it.
        std::size_t nUnits = 0;
        for (const CRealStream& st : streams)
            nUnits += st.nUnits;
        EXPECT_EQ(nUnits, c.nUnits);
        // The time left's totals: the share of the survey the run reads.
        const CReadSoFar soFar = progress.reading.SoFar();
        double dFiles = 0, dBytes = 0;
        for (std::size_t b = 0; b < soFar.dTotalFiles.size(); ++b)
        {
            dFiles += soFar.dTotalFiles[b];
            dBytes += soFar.dTotalBytes[b];
        }
        if (c.nSurveyedFiles == progress.reading.nFiles.load())
        {
            EXPECT_NEAR(dFiles, static_cast<double>(c.nSurveyedFiles), 1e-9)
                << "surveyed what is read: every file in the totals";
            EXPECT_NEAR(dBytes, static_cast<double>(c.nBytes), 1e-6 * static_cast<double>(c.nBytes));
        }
    }
    // Folders that are not there are refused as before, whether or not the
    // folder holding them opens: the first of them.
    const std::pair<Paths, std::size_t> missing[] = {
        {{"C:/c/x"}, 0}, {{"C:/x/y", "C:/x/z"}, 0}, {{"C:/c", "C:/c/x"}, 1}};
    for (const auto& [folders, nFolder] : missing)
    {
        CRealRunOptions options;
        options.strDrive = "C:";
        const CRealFoldersRun result = RunRealFolders(folders, testsupport::FreshRun(), options);
        EXPECT_EQ(result.nOutcome, CRealFoldersRun::kNoSuchFolder) << folders.back();
        EXPECT_EQ(result.nFolder, nFolder) << folders.back();
    }
}

// The page's steps: its own ticks between the survey and the reads, the walk
// started at a folder the drive item stands for.
TEST_F(RealRun, PageStepsReadWhatIsTickedBelowTheStartFolder)
{
    CFolderTree tree;
    CRealRunProgress progress;
    CRealRunOptions options;
    options.strDrive = "C:";
    // The start folder takes the place of the drive's root in the tree: C:/c/d is found as "C:/d",
    // while the reader still gets the full path.
    options.strStartPath = "C:/c";
    options.pProgress = &progress;
    const CRunContextPtr pRun = testsupport::FreshRun();
    ASSERT_TRUE(SurveyRealTree(tree, pRun, options));
    EXPECT_EQ(progress.survey.nFolders.load(), 1u);
    const std::int32_t nD = tree.FindFolder("C:/d");
    ASSERT_NE(nD, CFolderTree::kNone);
    // Only d is ticked, so c1, which lies directly in the start folder, is not read and the total
    // is d1's 1,024 bytes.
    tree.SetCheck(nD, true);
    const CRealRun run = ReadRealTree(tree, pRun, options);
    EXPECT_EQ(m_files.Opened(), Paths{"C:/c/d/d1"});
    EXPECT_EQ(run.nBytesRead, 1024u);
    EXPECT_TRUE(RealRunMovesOn(run));
}

} // namespace
