// SPDX-License-Identifier: GPL-3.0-or-later
// The results database on a full volume: the run that does not fit is
// refused with the reason, every earlier row stays whole, and once there is
// room again runs are recorded.

#include <gtest/gtest.h>

#include <cstdio>
#include <sqlite3.h>

#include "StoreFixtures.h"
#include "support/core/FullVolume.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"

using namespace storetest;

TEST(StoreFullVolume, RunThatDoesNotFitIsRefusedAndNothingEarlierIsLost)
{
    if (const std::string strWhy = testsupport::LoopDevicesUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    testsupport::LoopOptions options;
    options.nSizeBytes = 16ull << 20;
    options.strMountOptions = "nodelalloc";
    testsupport::CLoopVolume volume(options);
    ASSERT_TRUE(volume.Valid()) << volume.Error();
    const std::string strPath = volume.MountPoint() + "/ostrevane/results.sqlite";

    std::vector<std::string> before;
    {
        store::CResultStore db;
        std::string strWhy;
        ASSERT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
        for (int i = 0; i < 40; ++i)
        {
            CRunFacts s;
            s.strId = IdOf(i);
            before.push_back(RunLine(s));
            bool bNew = false;
            ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
        }
    }
    // One writer open while the volume fills (its journal files exist), and
    // one that comes after: both must refuse with the reason.
    std::string strWhy;
    store::CResultStore early;
    ASSERT_TRUE(early.Open(strPath, true, &strWhy)) << strWhy;
    std::string strError;
    ASSERT_TRUE(testsupport::FillVolume(volume.MountPoint(), 0, &strError)) << strError;
    auto isFull = [](const std::string& s)
    { return s.find("full") != std::string::npos || s.find("No space left") != std::string::npos; };

    // Runs until the file can grow no more: a few may still fit in free pages.
    bool bRefused = false;
    int nAfter = 0;
    for (int i = 0; i < 2000 && !bRefused; ++i)
    {
        CRunFacts s;
        s.strId = IdOf(1000 + i);
        bool bNew = false;
        if (early.Add(ParsedRun(s), &bNew, &strWhy))
            ++nAfter;
        else
            bRefused = true;
    }
    ASSERT_TRUE(bRefused) << "a full volume took 2,000 runs";
    EXPECT_TRUE(isFull(strWhy)) << strWhy;
    EXPECT_NE(strWhy.find(strPath), std::string::npos) << strWhy;
    early.Close();
    bRefused = false;
    {
        store::CResultStore db;
        if (db.Open(strPath, true, &strWhy))
            for (int i = 0; i < 2000 && !bRefused; ++i)
            {
                CRunFacts s;
                s.strId = IdOf(5000 + i);
                bool bNew = false;
                if (db.Add(ParsedRun(s), &bNew, &strWhy))
                    ++nAfter;
                else
                    bRefused = true;
            }
        else
            bRefused = true;
    }
    ASSERT_TRUE(bRefused) << "a full volume took 2,000 runs";
    EXPECT_TRUE(isFull(strWhy)) << strWhy;

    ASSERT_EQ(std::remove((volume.MountPoint() + "/filler").c_str()), 0);
    store::CResultStore db;
    ASSERT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
    char* pszError = nullptr;
    std::string strCheck;
    sqlite3_exec(db.Handle(), "PRAGMA integrity_check",
                 [](void* p, int, char** v, char**)
                 {
                     *static_cast<std::string*>(p) += v[0];
                     return 0;
                 },
                 &strCheck, &pszError);
    EXPECT_EQ(strCheck, "ok");
    EXPECT_EQ(db.Count(), 40 + nAfter);
    for (const std::string& line : before)
    {
        const auto found = db.Find(store::ParseRunObject(line, &strWhy)->strRunId, &strWhy);
        ASSERT_TRUE(found) << strWhy;
        EXPECT_EQ(found->strObject, line);
    }
    CRunFacts s;
    s.strId = IdOf(99999);
    bool bNew = false;
    EXPECT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
}
