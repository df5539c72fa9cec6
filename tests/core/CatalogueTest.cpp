// SPDX-License-Identifier: GPL-3.0-or-later
// Ordering, insertion, removal and look-up of the drive catalogue.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <cerrno>

#include "core/Drive.h"

namespace
{

// Checks the drive catalogue as a doubly linked list of heap records: how insertion sorts them,
// how removal unlinks them, how look-up by name or position answers, and how a failed raw read is
// put into words. Make builds a record whose device path doubles as its tag, Insert links it into
// a list, and Order turns the list back into a string such as "a b c" while checking the links. A
// record that Remove hands back is deleted by the test itself. One test works on the global list
// and clears it before and after use.
CLogicalDrive* Make(const std::string& strTag, int adapter = 255, int bus = 255,
                    const std::string& strName = "")
{
    CLogicalDrive* p = new CLogicalDrive;
    p->m_strDevicePath = strTag;
    p->m_adapter = static_cast<std::uint8_t>(adapter);
    p->m_bus = static_cast<std::uint8_t>(bus);
    p->m_strName = strName;
    return p;
}

// Follows m_pNext and compares each m_pPrev with the record just left, so a list that is linked
// properly in one direction only still fails. EXPECT lets the walk go on after a bad link.
std::string Order(const CDriveList& list)
{
    std::string s;
    const CDrive* prev = nullptr;
    for (const CDrive* p = list.m_pHead; p; prev = p, p = p->m_pNext)
    {
        EXPECT_EQ(p->m_pPrev, prev) << "broken back link at " << p->m_strDevicePath;
        s += (s.empty() ? "" : " ") + p->m_strDevicePath;
    }
    // prev is now the last record visited, or null for an empty list, and the tail has to agree
    // with it.
    EXPECT_EQ(list.m_pTail, prev);
    return s;
}

struct InsertCase
{
    // Becomes the suffix of the test's name, so GoogleTest needs it to be unique in the table and
    // made of letters, digits and underscores.
    const char* pszName;
    std::vector<std::tuple<const char*, int, int, const char*>> records; // tag, adapter, bus, name
    const char* pszOrder;
};

class CatalogueInsert : public ::testing::TestWithParam<InsertCase>
{
};

} // namespace

TEST_P(CatalogueInsert, Order)
{
    CDriveList list;
    // Table order is insertion order, which decides the place of records that compare equal.
    for (const auto& [tag, adapter, bus, name] : GetParam().records)
        list.Insert(Make(tag, adapter, bus, name));
    EXPECT_EQ(Order(list), GetParam().pszOrder);
}

// Adapter decides first, then bus, except that a record named exactly "SCSI Adapter" goes ahead of
// others with its adapter number. In ScsiAdapterBeforeItsAdapter, s has bus 9 yet lands before b2
// and c2 with bus 0, but after a1, whose adapter 1 is below 2. In OnlyOwnNameCounts, t arrives
// second with an empty name, so its bus 0 is weighed against the 5 of s and wins.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueInsert,
    ::testing::Values(
        InsertCase{"Single", {{"a", 255, 255, ""}}, "a"},
        InsertCase{"EqualRecordsKeepInsertionOrder",
                   {{"c", 255, 255, ""}, {"e", 255, 255, ""}, {"z", 255, 255, ""}},
                   "c e z"},
        InsertCase{"ByAdapter", {{"a2", 2, 0, ""}, {"a1", 1, 0, ""}, {"a3", 3, 0, ""}}, "a1 a2 a3"},
        InsertCase{
            "ScsiAdapterBeforeItsAdapter",
            {{"a1", 1, 0, ""}, {"b2", 2, 0, ""}, {"c2", 2, 0, ""}, {"s", 2, 9, "SCSI Adapter"}},
            "a1 s b2 c2"},
        InsertCase{"LowerBusFirst", {{"x", 2, 255, ""}, {"y", 2, 0, ""}}, "y x"},
        InsertCase{"OnlyOwnNameCounts", // the other's name is never looked at
                   {{"s", 2, 5, "SCSI Adapter"}, {"t", 2, 0, ""}},
                   "t s"},
        InsertCase{"NameMustMatchExactly",
                   {{"b", 2, 0, ""}, {"s", 2, 0, "SCSI Adapter "}, {"u", 2, 0, "scsi adapter"}},
                   "b s u"},
        InsertCase{"ScsiAdapterAfterLowerAdapters",
                   {{"a1", 1, 0, ""}, {"a3", 3, 0, ""}, {"s", 2, 5, "SCSI Adapter"}},
                   "a1 s a3"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(Catalogue, CompareAnswersAndMatchAddress)
{
    CLogicalDrive a, b;
    EXPECT_EQ(a.Compare(&b), 0);
    b.m_lun = 3;
    EXPECT_EQ(a.Compare(&b), 1); // b sorts before a
    // Swapping the operands turns 1 into 2, so the answer tells which side sorts first; 0 is a
    // tie.
    EXPECT_EQ(b.Compare(&a), 2);
    // Back to the initial value, so that only the target differs: 254 against 255.
    b.m_lun = 255;
    b.m_target = 254;
    EXPECT_EQ(a.Compare(&b), 1);
    EXPECT_TRUE(a.MatchAddress(255, 255, 255, 255));
    EXPECT_FALSE(a.MatchAddress(255, 255, 255, 0));
    EXPECT_FALSE(a.Probe(0));
    EXPECT_EQ(a.m_deviceType, 31);
    EXPECT_EQ(a.m_nOpenCount, 0);
    EXPECT_EQ(a.m_hDevice, platform::kInvalidHandle);
}

TEST(Catalogue, RemoveUnlinksOnlyMembers)
{
    CDriveList list;
    CLogicalDrive* a = Make("a");
    CLogicalDrive* b = Make("b");
    CLogicalDrive* c = Make("c");
    list.Insert(a);
    list.Insert(b);
    list.Insert(c);
    CLogicalDrive stranger;
    EXPECT_EQ(list.Remove(&stranger), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);
    EXPECT_EQ(Order(list), "a b c");

    // Taking out the middle record has to join a and c in both directions, which Order checks
    // below, and clear b's own links.
    EXPECT_EQ(list.Remove(b), b);
    EXPECT_EQ(b->m_pNext, nullptr);
    EXPECT_EQ(b->m_pPrev, nullptr);
    EXPECT_EQ(Order(list), "a c");
    EXPECT_EQ(list.Remove(b), nullptr); // no longer a member
    // Deleted only now, because the second Remove above still needed a live record.
    delete b;
    EXPECT_EQ(list.Remove(a), a);
    delete a;
    // c is head and tail at once by now, so its removal has to reset both ends.
    EXPECT_EQ(list.Remove(c), c);
    delete c;
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
    list.Insert(nullptr);
    EXPECT_EQ(list.m_pHead, nullptr);
}

TEST(Catalogue, FindByNameIsExactAndFindByPositionBounded)
{
    CDriveList list;
    EXPECT_EQ(list.FindByPosition(0), nullptr);
    list.Insert(Make("\\\\.\\C:"));
    list.Insert(Make("\\\\.\\E:"));
    EXPECT_EQ(list.FindByName("\\\\.\\C:"), list.m_pHead);
    EXPECT_EQ(list.FindByName("\\\\.\\E:"), list.m_pTail);
    // Near misses of the first name, in turn: lower-case letter, no prefix, no colon, trailing
    // backslash, empty.
    for (const char* miss : {"\\\\.\\c:", "C:", "\\\\.\\C", "\\\\.\\C:\\", ""})
        EXPECT_EQ(list.FindByName(miss), nullptr) << miss;
    EXPECT_EQ(list.FindByPosition(0), list.m_pHead);
    EXPECT_EQ(list.FindByPosition(1), list.m_pTail);
    EXPECT_EQ(list.FindByPosition(2), nullptr);
    EXPECT_EQ(list.FindByPosition(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
}

TEST(Catalogue, DestroyingARecordTakesItOutOfTheGlobalList)
{
    // The global list outlives a single test, and records left in it would shift the positions
    // checked below.
    g_driveList.Clear();
    CLogicalDrive* a = Make("\\\\.\\C:");
    CLogicalDrive* b = Make("\\\\.\\D:");
    g_driveList.Insert(a);
    g_driveList.Insert(b);
    EXPECT_EQ(FindDriveByPosition(1), b);
    // No Remove comes first: destroying the record is what unlinks it, so b moves from position 1
    // to 0.
    delete a;
    EXPECT_EQ(FindDriveByPosition(0), b);
    EXPECT_EQ(FindDriveByName("\\\\.\\C:"), nullptr);
    EXPECT_EQ(b->m_pPrev, nullptr);
    g_driveList.Clear();
    EXPECT_EQ(FindDriveByPosition(0), nullptr);
}

TEST(ReadFailure, DescriptionsSayWhatFailedAndWhere)
{
    const struct
    {
        CReadFailure why;
        const char* pszText;
    } cases[] = {
        {{CReadFailure::kNone, 0, "/dev/sda2", 0}, ""},
        {{CReadFailure::kNoSuchDrive, 0, "Q:", 0}, "Q: is not among the testable drives"},
        // EPERM reads differently for root (DeviceAccess.RefusedOpenSaysWhoRefused).
        {{CReadFailure::kOpen, EACCES, "/dev/loop3", 0},
         "raw access to /dev/loop3 needs root or membership of the disk group"},
        {{CReadFailure::kOpen, ENOENT, "/dev/sdx", 0},
         "cannot open /dev/sdx for raw reading: No such file or directory"},
        {{CReadFailure::kRead, EIO, "/dev/sda2", 4128768},
         "raw read of /dev/sda2 failed at byte 4128768: Input/output error"},
        {{CReadFailure::kRead, EINVAL, "/dev/sda2", 512},
         "raw read of /dev/sda2 at byte 512 was refused (EINVAL): the device does not take direct "
         "reads of this size or position; check its logical block size"},
        {{CReadFailure::kCancelled, 0, "/dev/sda2", 0}, "reading /dev/sda2 was cancelled"},
    };
    // The stage picks the kind of message and errno refines it: for kRead, EIO yields the system's
    // error text, while EINVAL yields advice on the block size. kNone gives an empty text even
    // though a device is named.
    for (const auto& t : cases)
        EXPECT_EQ(DescribeReadFailure(t.why), t.pszText);
}
