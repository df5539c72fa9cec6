// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Linux listing tests share: the temporary tree of each case, and a
// check that the case left no folder handle open.
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "platform/Listing.h"
#include "support/core/TempTree.h"

struct Seen
{
    bool bFolder;
    std::uint64_t nSize;
    bool bOther = false; // a link, FIFO, socket or device
    bool operator==(const Seen&) const = default;
};

inline std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class LinuxListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.Valid());
        m_nDescriptors = OpenDescriptors();
    }
    void TearDown() override
    {
        EXPECT_EQ(OpenDescriptors(), m_nDescriptors) << "a folder handle was left open";
    }

    bool List(platform::FolderHandle h, std::map<std::string, Seen>* pSeen,
              std::vector<std::string>* pOrder = nullptr)
    {
        int nErr = 0;
        return platform::LinuxListingBackend().List(
            h,
            [&](const platform::ListEntry& e)
            {
                EXPECT_TRUE(
                    pSeen->emplace(std::string(e.name), Seen{e.bFolder, e.nSize, e.bOther}).second)
                    << "listed twice: " << e.name;
                if (pOrder)
                    pOrder->emplace_back(e.name);
                return true;
            },
            &nErr);
    }

    testsupport::CTempTree m_tree;
    std::size_t m_nDescriptors = 0;
};
