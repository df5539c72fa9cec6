// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the survey tests on real folders share: a survey that records its
// folders and statistics, an independent walk of the same folders to compare
// it with, and the temporary tree of each case.
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/FileSurvey.h"
#include "support/core/FreshRun.h"
#include "support/core/TempTree.h"

using Folders = std::vector<std::pair<std::string, int>>;

// The common form in which the survey's answer and the independent walk's answer meet: Survey and
// ReferenceWalk each fill one, and ExpectSame compares them. When folders are recorded,
// folderBytes has one entry more than folders, because entry 0 belongs to the start folder, which
// is not listed itself.
struct Result
{
    Folders folders;
    // The bytes of the files directly in each folder: the start folder, then
    // each of folders.
    std::vector<std::uint64_t> folderBytes{0};
    std::int64_t nFiles[7] = {};
    double dKB[7] = {};
    double dTotalKB = 0.0;
    std::uint64_t nNotFiles = 0; // links, FIFOs, sockets, devices
};

class CRecordingSink : public IFolderSink
{
public:
    void AddItem(std::string_view strName, int nLevel, bool) override
    {
        folders.emplace_back(std::string(strName), nLevel);
        folderBytes.push_back(0);
    }
    // Bytes go to the folder reported last, so this relies on a folder's file bytes arriving after
    // its own AddItem and before the next one.
    void AddFileBytes(std::uint64_t nBytes) override { folderBytes.back() += nBytes; }
    Folders folders;
    std::vector<std::uint64_t> folderBytes{0};
};

// With bSink false the survey gets a null sink; folders then stays empty and folderBytes keeps its
// single 0, so such a result is only good for comparing statistics.
inline Result Survey(const std::string& strStart, unsigned nThreads, bool bSink = true)
{
    SetSurveyThreads(nThreads);
    CRecordingSink sink;
    CFileSurvey survey(testsupport::FreshRun());
    const CSurveyStats stats = survey.Run(bSink ? &sink : nullptr, strStart);
    // The thread count is a setting outside the survey object, so it is put back to 0 for whatever
    // runs next.
    SetSurveyThreads(0);
    Result r;
    r.folders = std::move(sink.folders);
    r.folderBytes = std::move(sink.folderBytes);
    for (int i = 0; i < 7; ++i)
    {
        r.nFiles[i] = stats.nFiles[i];
        r.dKB[i] = stats.dKB[i];
    }
    r.dTotalKB = stats.dTotalKB;
    r.nNotFiles = stats.nNotFiles;
    return r;
}

// A bound belongs to the bucket above it: 1023 gives 0, 1024 gives 1, and 1048576 or more passes
// all six bounds and gives 6.
inline int BucketOf(std::uint64_t n)
{
    const std::uint64_t bounds[] = {1024, 5120, 10240, 51200, 204800, 1048576};
    int i = 0;
    while (i < 6 && n >= bounds[i])
        ++i;
    return i;
}

// An independent walk by whole paths with readdir and lstat: what the survey
// must find. Does not cross into other volumes.
inline void ReferenceWalk(const std::string& strPath, int nLevel, dev_t dev, Result* pResult)
{
    // The index is taken before the loop because subfolders append their own entries, and it stays
    // valid when the vector reallocates, which a reference would not.
    const std::size_t nFolder = pResult->folderBytes.size() - 1;
    DIR* d = opendir(strPath.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    // All names are read first, so the handle is closed before descending and deep trees don't
    // pile up open folders.
    closedir(d);
    for (const std::string& name : names)
    {
        struct stat st
        {
        };
        const std::string strChild = strPath + "/" + name;
        // lstat describes a link itself, so a link to a folder counts under nNotFiles and is never
        // entered.
        if (lstat(strChild.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
        {
            pResult->folders.emplace_back(name, nLevel);
            pResult->folderBytes.push_back(0);
            // The folder was recorded above whatever its device; a mount point therefore shows,
            // with 0 bytes, while its contents are left out.
            if (st.st_dev == dev)
                ReferenceWalk(strChild, nLevel + 1, dev, pResult);
            continue;
        }
        if (!S_ISREG(st.st_mode))
        {
            ++pResult->nNotFiles;
            continue;
        }
        const auto n = static_cast<std::uint64_t>(st.st_size);
        const int b = BucketOf(n);
        ++pResult->nFiles[b];
        pResult->folderBytes[nFolder] += n;
        pResult->dKB[b] += static_cast<double>(n) / 1024;
        pResult->dTotalKB += static_cast<double>(n) / 1024;
    }
}

// The device of the start folder is the one the walk stays on. If the start can't be read, the
// result stays empty.
inline Result Reference(const std::string& strRoot)
{
    struct stat st
    {
    };
    Result r;
    if (stat(strRoot.c_str(), &st) == 0)
        ReferenceWalk(strRoot, 0, st.st_dev, &r);
    return r;
}

inline void ExpectSame(const Result& a, const Result& b, bool bFolders = true)
{
    if (bFolders)
    {
        EXPECT_EQ(a.folders, b.folders);
        EXPECT_EQ(a.folderBytes, b.folderBytes);
    }
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(a.nFiles[i], b.nFiles[i]) << "bucket " << i;
        // Exact comparison of doubles works here: whole byte counts divided by 1024 are
        // represented exactly at these sizes, so the order in which threads add them makes no
        // difference.
        EXPECT_EQ(a.dKB[i], b.dKB[i]) << "bucket " << i;
    }
    EXPECT_EQ(a.dTotalKB, b.dTotalKB);
    EXPECT_EQ(a.nNotFiles, b.nNotFiles);
}

class FileSurveyReal : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_tree.Valid()); }
    // Runs even when an assertion ended the test early, so a thread count set by hand doesn't leak
    // into the next test.
    void TearDown() override { SetSurveyThreads(0); }

    // A tree of every bucket, wide and deep enough for several threads to share.
    void BuildMixedTree()
    {
        // Sizes at and just below bucket bounds, such as 5119 and 5120, so that an off-by-one in a
        // bound moves a file to the wrong bucket.
        const std::uint64_t sizes[] = {0,     1,     1023,   1024,    5119,    5120,   10240,
                                       51199, 51200, 204800, 1048575, 1048576, 3000000};
        unsigned nSeed = 7;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 5; ++b)
                for (int f = 0; f < 4 + (a * b) % 5; ++f)
                {
                    // A fixed seed with wrapping unsigned arithmetic gives the same tree on each
                    // run. The low bits of such a generator repeat quickly, so they are shifted
                    // out before choosing a size.
                    nSeed = nSeed * 1103515245u + 12345u;
                    const std::string strFolder =
                        "d" + std::to_string(a) + (b % 2 ? "/x" : "/y") + std::to_string(b);
                    ASSERT_TRUE(m_tree.AddFile(strFolder + "/f" + std::to_string(f),
                                               sizes[(nSeed >> 8) % 13]));
                }
        // Adds a file directly in the start folder and a chain of folders that hold no files.
        ASSERT_TRUE(m_tree.AddFile("top", 4096) && m_tree.AddFolder("empty/deeper/still"));
    }

    testsupport::CTempTree m_tree;
};
