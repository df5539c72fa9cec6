// SPDX-License-Identifier: GPL-3.0-or-later
// The real ulvo recording its runs: into a good database (the stored object
// is the one --json printed), and into databases that cannot take the run,
// where the result and the exit status stay as they were and standard error
// says why; a failed run recorded with its reason; --no-store records nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

#include "UlvoProcess.h"
#include "store/ResultStore.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"

using clitest::CProcessResult;
using clitest::RunUlvo;

namespace
{

class UlvoStore : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::LoopDevicesUnavailable().empty())
            return;
        // A table of the suite's own, for ulvo too: other checkouts' volumes
        // come and go without moving the volume's letter.
        s_pOwn = new testsupport::COwnVolumes();
        s_pVolume = new testsupport::CLoopVolume();
    }
    static void TearDownTestSuite()
    {
        delete s_pVolume;
        s_pVolume = nullptr;
        delete s_pOwn;
        s_pOwn = nullptr;
    }
    void SetUp() override
    {
        if (const std::string strWhy = testsupport::LoopDevicesUnavailable(); !strWhy.empty())
            GTEST_SKIP() << strWhy;
        ASSERT_TRUE(s_pVolume && s_pVolume->Valid()) << (s_pVolume ? s_pVolume->Error() : "");
    }
    static std::string Mount() { return s_pVolume->MountPoint(); }
    static inline testsupport::COwnVolumes* s_pOwn = nullptr;
    static inline testsupport::CLoopVolume* s_pVolume = nullptr;
};

std::string StoredJson(const std::string& strStore)
{
    return RunUlvo({"history", "--json", "--store", strStore}).strOut;
}

} // namespace

TEST_F(UlvoStore, RecordsTheObjectItPrints)
{
    testsupport::CTempTree tree;
    const std::string strStore = tree.Path("new/folder/results.sqlite");
    const CProcessResult r = RunUlvo({"image", Mount(), "--json", "--quiet", "--store", strStore});
    ASSERT_EQ(r.nExitCode, 0) << clitest::Describe(r);
    EXPECT_EQ(r.strErr, "");
    EXPECT_NE(r.strOut.find("\"run\":{\"id\":\""), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\"exit_status\":0}"), std::string::npos);
    EXPECT_EQ(StoredJson(strStore), r.strOut);
}

// Databases that cannot take the run: the measurement's output and status
// unchanged, one line on standard error with the reason, the file untouched.
TEST_F(UlvoStore, AStoreThatFailsChangesNothingOfTheRun)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.AddText("corrupt.sqlite", std::string(4096, 'Z')));
    ASSERT_TRUE(tree.AddText("plainfile", "x"));
    const std::string strNewer = tree.Path("newer.sqlite");
    {
        store::CResultStore db;
        std::string strWhy;
        ASSERT_TRUE(db.Open(strNewer, true, &strWhy)) << strWhy;
        ASSERT_EQ(sqlite3_exec(db.Handle(), "PRAGMA user_version=9", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const struct
    {
        const char* pszName;
        std::string strStore;
        std::string strReason;
    } kCases[] = {
        {"not a database", tree.Path("corrupt.sqlite"), "file is not a database"},
        {"a file where its folder should be", tree.Path("plainfile/results.sqlite"), "is not a folder"},
        {"a newer schema", strNewer, "schema version 9, newer than this program's 3: opened read-only"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        struct stat st{};
        const bool bExisted = ::stat(c.strStore.c_str(), &st) == 0;
        const std::string strBefore = bExisted ? testsupport::ReadWholeFile(c.strStore) : "";
        CProcessResult r = RunUlvo({"image", Mount(), "--store", c.strStore});
        // A small test volume's run is also too short to trust; that note aside.
        r.strErr = clitest::WithoutShortRunNote(r.strErr);
        EXPECT_EQ(r.nExitCode, 0) << clitest::Describe(r);
        EXPECT_EQ(r.strOut.rfind("-> Result of the 'Image Test' for the drive ", 0), 0u) << r.strOut;
        EXPECT_EQ(r.strErr.rfind("ulvo: the run was not recorded: ", 0), 0u) << r.strErr;
        EXPECT_NE(r.strErr.find(c.strReason), std::string::npos) << r.strErr;
        EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1);
        if (bExisted)
        {
            EXPECT_EQ(testsupport::ReadWholeFile(c.strStore), strBefore);
        }
    }
}

TEST_F(UlvoStore, FailedRunIsRecordedWithItsReasonAndNoStoreRecordsNothing)
{
    testsupport::CTempTree tree;
    const std::string strStore = tree.Path("results.sqlite");
    const CProcessResult r = RunUlvo({"real", Mount(), "/nonexistent-folder", "--store", strStore});
    ASSERT_EQ(r.nExitCode, 3) << clitest::Describe(r);
    const CProcessResult csv = RunUlvo({"history", "--csv", "--store", strStore});
    ASSERT_EQ(csv.nExitCode, 0) << clitest::Describe(csv);
    EXPECT_NE(csv.strOut.find(",real,Real Test,"), std::string::npos) << csv.strOut;
    EXPECT_NE(csv.strOut.find(",3,,,,,,,folder /nonexistent-folder is not on drive "), std::string::npos)
        << csv.strOut;

    const std::string strNone = tree.Path("never.sqlite");
    const CProcessResult quiet = RunUlvo({"image", Mount(), "--quiet", "--no-store", "--store", strNone});
    EXPECT_EQ(quiet.nExitCode, 0) << clitest::Describe(quiet);
    struct stat st{};
    EXPECT_NE(::stat(strNone.c_str(), &st), 0) << "--no-store made a database";
}
