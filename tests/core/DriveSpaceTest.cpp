// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page's labels, and its space queries: parallel, bounded in time,
// and a mount that hangs is not asked again while its first query is still
// stuck. Run under
// ThreadSanitizer too: the queries' threads outlive the call that started them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/DriveSpace.h"
#include "platform/MemoryVolumes.h"
#include "platform/Volumes.h"

namespace
{
// A volume for every letter, C: to Z:, in a table of our own.
std::string EveryLetter()
{
    std::string strTable = "20 1 254:0 / / rw - ext4 /dev/vdc rw\n";
    for (char c = 'd'; c <= 'z'; ++c)
        strTable += std::to_string(int(c)) + " 20 254:" + std::to_string(int(c)) + " / /m/" + c +
                    " rw - ext4 /dev/vd" + c + " rw\n";
    return strTable;
}

// A fake machine: each root answers its size at once, except those held, which
// hang until released.
class CFakeMounts
{
public:
    CFakeMounts() : m_table(EveryLetter()), m_space(*this) {}
    ~CFakeMounts()
    {
        ReleaseAll();
        // Queries still under way finish before the fake goes away.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nRunning == 0; });
    }
    void Hold(const std::string& strRoot)
    {
        std::lock_guard lock(m_mutex);
        m_held[strRoot] = true;
    }
    void ReleaseAll()
    {
        std::lock_guard lock(m_mutex);
        for (auto& [root, bHeld] : m_held)
            bHeld = false;
        m_changed.notify_all();
    }
    int Calls(const std::string& strRoot)
    {
        std::lock_guard lock(m_mutex);
        return m_calls[strRoot];
    }
    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nRunning == 0; });
    }

private:
    bool Query(const std::string& strRoot, std::uint64_t* pFree, std::uint64_t* pTotal)
    {
        std::unique_lock lock(m_mutex);
        ++m_calls[strRoot];
        ++m_nRunning;
        m_changed.wait(lock, [&] { return !m_held[strRoot]; });
        *pTotal = 1000u * static_cast<unsigned char>(strRoot[0]);
        *pFree = static_cast<unsigned char>(strRoot[0]);
        --m_nRunning;
        m_changed.notify_all();
        return strRoot != "F:\\"; // F: fails outright
    }

    // The space queries of the table, by root.
    class CSpace final : public platform::CVolumeForwarder
    {
    public:
        explicit CSpace(CFakeMounts& mounts) : m_mounts(mounts) {}
        bool Space(const platform::VolumeInfo& volume, platform::VolumeSpace* pSpace) override
        {
            return m_mounts.Query(std::string(1, volume.cLetter) + ":\\", &pSpace->nFreeToCaller,
                                  &pSpace->nTotal);
        }

    private:
        CFakeMounts& m_mounts;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, bool> m_held;
    std::map<std::string, int> m_calls;
    int m_nRunning = 0;
    platform::CMemoryVolumes m_table;
    CSpace m_space;
    platform::CScopedVolumeBackend m_scope{m_space};
};
} // namespace

TEST(DriveSpace, EveryRootAnswersInItsPlace)
{
    CFakeMounts mounts;
    const auto spaces = QueryDriveSpaces({"C:\\", "D:\\", "F:\\"}, std::chrono::seconds(10));
    ASSERT_EQ(spaces.size(), 3u);
    EXPECT_TRUE(spaces[0].bAnswered);
    EXPECT_EQ(spaces[0].nTotal, 1000u * 'C');
    EXPECT_EQ(spaces[0].nFreeToCaller, std::uint64_t('C'));
    EXPECT_EQ(spaces[1].nTotal, 1000u * 'D');
    // A failed query shows zeros.
    EXPECT_FALSE(spaces[2].bAnswered);
    EXPECT_EQ(spaces[2].nTotal, 0u);
    EXPECT_EQ(spaces[2].nFreeToCaller, 0u);
}

TEST(DriveSpace, AHangingMountGetsZerosAndIsNotAskedAgainUntilItAnswers)
{
    CFakeMounts mounts;
    mounts.Hold("Z:\\");
    int nWaitSteps = 0;
    auto spaces =
        QueryDriveSpaces({"C:\\", "Z:\\"}, std::chrono::milliseconds(200), [&] { ++nWaitSteps; });
    EXPECT_TRUE(spaces[0].bAnswered);
    EXPECT_FALSE(spaces[1].bAnswered);
    EXPECT_EQ(spaces[1].nTotal, 0u);
    EXPECT_GT(nWaitSteps, 0) << "the caller gets to repaint while it waits";

    // Still stuck: zeros at once, no second thread on the dead mount.
    spaces = QueryDriveSpaces({"C:\\", "Z:\\"}, std::chrono::seconds(10));
    EXPECT_FALSE(spaces[1].bAnswered);
    EXPECT_EQ(mounts.Calls("Z:\\"), 1);
    EXPECT_EQ(mounts.Calls("C:\\"), 2);

    // Once its first query has come back, it is asked again.
    // (Its thread takes it off the stuck list just after the answer, so look
    // again for a short while.)
    mounts.ReleaseAll();
    mounts.WaitIdle();
    for (int i = 0; i < 500; ++i)
    {
        spaces = QueryDriveSpaces({"Z:\\"}, std::chrono::seconds(10));
        if (spaces[0].bAnswered)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(spaces[0].bAnswered);
    EXPECT_EQ(spaces[0].nTotal, 1000u * 'Z');
    EXPECT_EQ(mounts.Calls("Z:\\"), 2);
}

TEST(DriveSpace, ListedDriveLabelsShowTheVolumeOfTheirLetter)
{
    // A disk at / (C:) and a share (D:) in a table of our own; E: has no volume.
    const platform::CMemoryVolumes volumes("20 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                           "21 20 0:90 / /mnt/backup rw - nfs4 filer:/export rw\n");
    const struct
    {
        CListedDrive drive;
        CDriveSpace space;
        const char* pszLabel;
    } cases[] = {
        {{"C:", platform::kDriveFixed},
         {4294967296ull, 1610612736ull, true},
         "C:    (Capacity:4.00GB  Free space:1.50GB)    /  [/dev/vda ext4]"},
        {{"D:", platform::kDriveRemote},
         {},
         "D:    (Capacity:0.00GB  Free space:0.00GB)    /mnt/backup  [filer:/export nfs4]"},
        {{"E:", platform::kDriveFixed}, {}, "E:    (Capacity:0.00GB  Free space:0.00GB)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedDriveLabel(c.drive, c.space), c.pszLabel);
}
