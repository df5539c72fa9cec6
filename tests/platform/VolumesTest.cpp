// SPDX-License-Identifier: GPL-3.0-or-later
// Mount table parsing, drive-letter assignment on fixture text, and the
// volume backend.
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/MemoryVolumes.h"
#include "platform/Volumes.h"
#include "support/core/TempTree.h"

using namespace platform;

namespace
{

// Block devices are the /dev paths not listed as missing; /dev/sdz is removable.
class CFixtureProbe : public IDeviceProbe
{
public:
    bool IsBlockDevice(const std::string& s) const override
    {
        // rfind from position 0 can match only at the start, so this is a prefix test and
        // "dev/sda1" without the slash fails it.
        return s.rfind("/dev/", 0) == 0 && s != "/dev/gone";
    }
    // A prefix test again, so the partition /dev/sdz1 counts as removable along with its disk.
    bool IsRemovable(const std::string& s) const override { return s.rfind("/dev/sdz", 0) == 0; }
};

// Builds one mountinfo row: id, parent 1, device number, root, mount point, options, optional
// field, the dash, type, source and super options. The mount point is inserted as it is, so a
// blank in it must already be written as \040 or the row would gain a column.
std::string Line(int nId, const std::string& strMajMin, const std::string& strRoot,
                 const std::string& strMountPoint, const std::string& strType,
                 const std::string& strSource, const std::string& strOptional = "shared:1")
{
    return std::to_string(nId) + " 1 " + strMajMin + " " + strRoot + " " + strMountPoint +
           " rw,relatime " + strOptional + " - " + strType + " " + strSource + " rw\n";
}

} // namespace

TEST(ParseMountInfo, DecodesFieldsEscapesAndOptionalFields)
{
    // Three of the seven lines are complete: the first has no optional field, the second has two,
    // and the last lacks a closing newline. The garbage, the row that ends at its dash, the row
    // without a dash and the empty line are dropped, and parsing goes on after each of them.
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "36 35 98:0 /mnt1 /mnt/with\\040blank\\011tab rw,noatime master:1 shared:7 - ext3 "
        "/dev/my\\134disk rw,errors=continue\n"
        "garbage line\n"
        "40 1 0:50 / /no/type rw -\n"
        "41 1 0:51 / /no/separator rw ext4 /dev/x rw\n"
        "\n"
        "42 1 0:52 / /last rw - tmpfs tmpfs rw";
    const std::vector<MountEntry> e = ParseMountInfo(text);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].nMajor, 254u);
    EXPECT_EQ(e[0].nMinor, 0u);
    EXPECT_EQ(e[0].strMountPoint, "/");
    EXPECT_EQ(e[0].strFsType, "ext4");
    EXPECT_EQ(e[0].strSource, "/dev/vda");
    EXPECT_EQ(e[1].strRoot, "/mnt1");
    // mountinfo writes these characters in octal, a blank as \040, a tab as \011 and a backslash
    // as \134, because a bare blank would end the field.
    EXPECT_EQ(e[1].strMountPoint, "/mnt/with blank\ttab");
    EXPECT_EQ(e[1].strFsType, "ext3");
    EXPECT_EQ(e[1].strSource, "/dev/my\\disk");
    EXPECT_EQ(e[2].strMountPoint, "/last");
    EXPECT_EQ(e[2].strFsType, "tmpfs");
}

struct ClassifyCase
{
    // Also serves as the suffix of the test's name, so it must be unique and hold only letters,
    // digits or underscores, which googletest demands.
    const char* pszName;
    const char* pszType;
    const char* pszSource;
    std::uint32_t nExpected;
};

class ClassifyMountTest : public ::testing::TestWithParam<ClassifyCase>
{
};

TEST_P(ClassifyMountTest, Kind)
{
    MountEntry e;
    // The same for each row, since the cases vary only the type and the source.
    e.strMountPoint = "/x";
    e.strFsType = GetParam().pszType;
    e.strSource = GetParam().pszSource;
    EXPECT_EQ(ClassifyMount(e, CFixtureProbe()), GetParam().nExpected);
}

// Some types decide by themselves: udf on /dev/sdb is a CD-ROM, and squashfs on /dev/loop4 stays
// unknown, though the probe calls both sources block devices. ext4 depends on its source:
// "dev/sda1" lacks the leading slash and /dev/gone is denied by the probe, so both end as unknown.
// For vfat on /dev/sdz1 the probe's answer on removable devices makes the difference.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyMountTest,
    ::testing::Values(ClassifyCase{"ext4", "ext4", "/dev/sda1", kDriveFixed},
                      ClassifyCase{"xfs", "xfs", "/dev/nvme0n1p2", kDriveFixed},
                      ClassifyCase{"fuseblk", "fuseblk", "/dev/sdb1", kDriveFixed},
                      ClassifyCase{"usbstick", "vfat", "/dev/sdz1", kDriveRemovable},
                      ClassifyCase{"dvd", "iso9660", "/dev/sr0", kDriveCdRom},
                      ClassifyCase{"udf", "udf", "/dev/sdb", kDriveCdRom},
                      ClassifyCase{"nfs", "nfs", "server:/export", kDriveRemote},
                      ClassifyCase{"nfs4", "nfs4", "server:/", kDriveRemote},
                      ClassifyCase{"cifs", "cifs", "//srv/share", kDriveRemote},
                      ClassifyCase{"sshfs", "fuse.sshfs", "ann@host:", kDriveRemote},
                      ClassifyCase{"ceph", "ceph", "10.0.0.1:/", kDriveRemote},
                      ClassifyCase{"gluster", "fuse.glusterfs", "host:/vol", kDriveRemote},
                      ClassifyCase{"tmpfs", "tmpfs", "tmpfs", kDriveUnknown},
                      ClassifyCase{"proc", "proc", "proc", kDriveUnknown},
                      ClassifyCase{"sysfs", "sysfs", "sysfs", kDriveUnknown},
                      ClassifyCase{"cgroup2", "cgroup2", "cgroup2", kDriveUnknown},
                      ClassifyCase{"overlay", "overlay", "overlay", kDriveUnknown},
                      ClassifyCase{"devtmpfs", "devtmpfs", "udev", kDriveUnknown},
                      ClassifyCase{"relative", "ext4", "dev/sda1", kDriveUnknown},
                      ClassifyCase{"gonedevice", "ext4", "/dev/gone", kDriveUnknown},
                      ClassifyCase{"snap", "squashfs", "/dev/loop4", kDriveUnknown}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Six of the thirteen rows get a letter. The root becomes C although it is listed fourth, and the
// others follow in the order of their mount points, from /home/my files as D to /srv/data as H.
// Four pseudo file systems and the overlay get none. Nor do the further mounts of 8:17 and 8:1:
// /home/ann/bind sorts before /srv/data, yet /srv/data is the mount that represents the device.
TEST(AssignDriveLetters, RootIsCOthersFollowByMountPointPseudoAndBindMountsGetNone)
{
    const std::string text =
        Line(22, "0:21", "/", "/proc", "proc", "proc") +
        Line(24, "0:6", "/", "/dev", "devtmpfs", "udev") +
        Line(29, "8:17", "/", "/srv/data", "xfs", "/dev/sdb1") +
        Line(30, "8:1", "/", "/", "ext4", "/dev/sda1") +
        Line(31, "0:40", "/", "/mnt/share", "nfs4", "nas:/export") +
        Line(32, "8:17", "/sub", "/home/ann/bind", "xfs", "/dev/sdb1") +     // second mount
        Line(33, "8:1", "/var/lib", "/var/lib/bound", "ext4", "/dev/sda1") + // bind of root fs
        Line(34, "0:41", "/", "/run", "tmpfs", "tmpfs") +
        Line(35, "8:2", "/", "/home/my\\040files", "ext4", "/dev/sda2") +
        Line(36, "11:0", "/", "/media/cd", "iso9660", "/dev/sr0") +
        Line(37, "8:241", "/", "/media/stick", "vfat", "/dev/sdz1") +
        Line(38, "0:42", "/", "/sys/fs/cgroup", "cgroup2", "cgroup2") +
        Line(39, "0:43", "/", "/var/lib/docker/overlay2/x/merged", "overlay", "overlay");
    const std::vector<VolumeInfo> v = AssignDriveLetters(ParseMountInfo(text), CFixtureProbe());
    struct Expect
    {
        char c;
        std::uint32_t type;
        const char* mp;
        const char* dev;
        const char* fs;
    };
    const Expect expect[] = {
        {'C', kDriveFixed, "/", "/dev/sda1", "ext4"},
        {'D', kDriveFixed, "/home/my files", "/dev/sda2", "ext4"},
        {'E', kDriveCdRom, "/media/cd", "/dev/sr0", "iso9660"},
        {'F', kDriveRemovable, "/media/stick", "/dev/sdz1", "vfat"},
        {'G', kDriveRemote, "/mnt/share", "", "nfs4"},
        {'H', kDriveFixed, "/srv/data", "/dev/sdb1", "xfs"},
    };
    // An ASSERT because the loop runs to v.size() and would read past the end of expect if v were
    // longer.
    ASSERT_EQ(v.size(), std::size(expect));
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        SCOPED_TRACE(expect[i].c);
        EXPECT_EQ(v[i].cLetter, expect[i].c);
        EXPECT_EQ(v[i].nDriveType, expect[i].type);
        EXPECT_EQ(v[i].strMountPoint, expect[i].mp);
        EXPECT_EQ(v[i].strDevice, expect[i].dev);
        EXPECT_EQ(v[i].strFsType, expect[i].fs);
    }
    // v[4] is the network share G: it has no local device, so strDevice is empty and the server's
    // path is found in strSource.
    EXPECT_EQ(v[4].strSource, "nas:/export");
}

// Letters run from C to Z, 24 in all. With a root volume on C, the 30 data volumes compete for the
// 23 letters from D to Z, so /data/00 to /data/22 get one and the last seven none. Without a root
// volume C is not given to another one, which leaves 23 volumes.
TEST(AssignDriveLetters, AtMostTwentyFourLettersAndNoCWithoutARootVolume)
{
    std::string withRoot = Line(1, "8:0", "/", "/", "ext4", "/dev/sda");
    // An overlay is of unknown kind and gets no letter, so this table has a root mount but no root
    // volume.
    std::string withoutRoot = Line(1, "0:30", "/", "/", "overlay", "overlay");
    for (int i = 0; i < 30; ++i)
    {
        char mp[32];
        // i = 0 gives /data/29 and i = 29 gives /data/00. The padding to two digits makes the
        // order as text the same as the order by number.
        std::snprintf(mp, sizeof mp, "/data/%02d", 29 - i); // listed in reverse order
        // Each row has its own device number and source, so none can be taken for a further mount
        // of another row's device.
        const std::string l =
            Line(10 + i, "9:" + std::to_string(i), "/", mp, "ext4", "/dev/md" + std::to_string(i));
        withRoot += l;
        withoutRoot += l;
    }
    const std::vector<VolumeInfo> a = AssignDriveLetters(ParseMountInfo(withRoot), CFixtureProbe());
    ASSERT_EQ(a.size(), 24u);
    EXPECT_EQ(a.front().cLetter, 'C');
    EXPECT_EQ(a.front().strMountPoint, "/");
    EXPECT_EQ(a[1].cLetter, 'D');
    EXPECT_EQ(a[1].strMountPoint, "/data/00");
    EXPECT_EQ(a.back().cLetter, 'Z');
    EXPECT_EQ(a.back().strMountPoint, "/data/22");

    const std::vector<VolumeInfo> b =
        AssignDriveLetters(ParseMountInfo(withoutRoot), CFixtureProbe());
    ASSERT_EQ(b.size(), 23u);
    EXPECT_EQ(b.front().cLetter, 'D');
    EXPECT_EQ(b.front().strMountPoint, "/data/00");
    // A set drops duplicates, so equal sizes prove that no letter was given twice.
    std::set<char> letters;
    for (const VolumeInfo& x : b)
        letters.insert(x.cLetter);
    EXPECT_EQ(letters.size(), b.size());
}

// The roots fail by their form: empty, no colon, two letters, a path behind the backslash, or a
// digit or '?' where the letter belongs.
TEST(Volumes, LettersWithoutVolumeAndMalformedRootsAnswerNoRootDir)
{
    // Whatever this machine mounts, these never name a volume.
    for (const char* root : {"", "C", "CC:", "C:\\x", "1:", "?:\\"})
        EXPECT_EQ(GetDriveType(root), kDriveNoRootDir) << root;
    std::uint64_t a = 1, b = 1, c = 1;
    EXPECT_FALSE(GetDiskFreeSpaceEx("1:\\", &a, &b, &c));
    EXPECT_EQ(GetBytesPerSector("1:\\"), 0u);
}

// The letter table is read from the volume backend in place: a table of a
// test's own takes over at once and gives way when its scope ends; what is
// added to it counts from the next refresh, as a new mount does.
TEST(VolumeBackend, TheTableFollowsTheBackendInPlace)
{
    // Renders the table in its own order, with a blank after each entry, so one comparison covers
    // letters, mount points and sequence.
    auto mountPoints = []
    {
        std::string s;
        for (const VolumeInfo& v : CurrentVolumes())
            s += std::string(1, v.cLetter) + "=" + v.strMountPoint + " ";
        return s;
    };
    CMemoryVolumes outer("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n");
    EXPECT_EQ(mountPoints(), "C=/ D=/data ");
    {
        // This table has no row for "/", so C stays unused and /srv starts at D.
        const CMemoryVolumes inner("3 0 8:3 / /srv rw - xfs /dev/sdb rw\n");
        EXPECT_EQ(mountPoints(), "D=/srv ");
    }
    EXPECT_EQ(mountPoints(), "C=/ D=/data ");
    // /backup sorts before /data, so after the refresh it takes D and /data moves on to E: a
    // letter belongs to a volume only until the next refresh.
    outer.AddMountInfo("4 1 0:40 / /backup rw - nfs4 filer:/b rw\n");
    EXPECT_EQ(mountPoints(), "C=/ D=/data ") << "not refreshed yet";
    RefreshVolumes();
    EXPECT_EQ(mountPoints(), "C=/ D=/backup E=/data ");
    // D: now names the nfs4 share, where it named an ext4 disk before the refresh.
    EXPECT_EQ(GetDriveType("D:"), kDriveRemote);
    outer.RemoveMount("/data");
    RefreshVolumes();
    EXPECT_EQ(mountPoints(), "C=/ D=/backup ");
}

// Rows given as text are classified by their own rule, rows copied from the
// backend beneath by that backend; space and sector size come from beneath
// unless the table was told them.
TEST(VolumeBackend, AMemoryTableAsksBeneathWhatItWasNotTold)
{
    // Gives answers that can be recognised further down, so a value in the results shows which
    // layer supplied it.
    class CBeneath final : public CVolumeForwarder
    {
    public:
        bool IsRemovable(const std::string& s) const override { return s == "/dev/sdz"; }
        bool Space(const VolumeInfo& v, VolumeSpace* p) override
        {
            // The length of the mount point tells volumes apart: "/usb" has four characters, which
            // gives the 1004 expected for E.
            p->nTotal = 1000 + v.strMountPoint.size();
            return v.strMountPoint != "/gone";
        }
        std::uint32_t BytesPerSector(const VolumeInfo& v) override
        {
            return v.strDevice == "/dev/sdz" ? 4096 : 0;
        }
    };
    // The layers stack in the order of construction: machine holds the rows, beneath changes some
    // of the answers, and own is asked first. They are destroyed in reverse order, so each one
    // goes before the layer it rests on.
    CMemoryVolumes machine("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "2 1 65:144 / /usb rw - vfat /dev/sdz rw\n");
    CBeneath beneath;
    const CScopedVolumeBackend scope(beneath);
    CMemoryVolumes own("5 1 8:5 / /gone rw - ext4 /dev/sdy rw\n");
    // Copies the row that the layers below hold for this mount point; where they have none, as for
    // /nowhere, the answer is false.
    ASSERT_TRUE(own.AddMountOf("/usb"));
    EXPECT_FALSE(own.AddMountOf("/nowhere"));
    // The /gone row was given as text, so beneath is not asked about it, and its IsRemovable would
    // accept only /dev/sdz anyway; own has to be told.
    own.SetRemovable("/dev/sdy");
    // Without these figures the question would go to beneath, whose Space reports failure for
    // /gone. They come back below as 7 free, 8 in total and 9 free in total.
    own.SetSpace("/gone", VolumeSpace{7, 8, 9});
    // The row and the settings were added after construction, so the letters reflect them only
    // from this refresh on.
    RefreshVolumes();

    // There is no root row in own, so letters start at D, and /gone sorts before /usb.
    const std::optional<VolumeInfo> gone = FindVolume('D'), usb = FindVolume('E');
    ASSERT_TRUE(gone && usb);
    EXPECT_EQ(gone->strMountPoint, "/gone");
    EXPECT_EQ(gone->nDriveType, kDriveRemovable);
    EXPECT_EQ(usb->strMountPoint, "/usb");
    EXPECT_EQ(usb->nDriveType, kDriveRemovable);
    std::uint64_t nFree = 0, nTotal = 0, nTotalFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx("D:\\", &nFree, &nTotal, &nTotalFree));
    EXPECT_EQ(nFree, 7u);
    EXPECT_EQ(nTotal, 8u);
    EXPECT_EQ(nTotalFree, 9u);
    ASSERT_TRUE(GetDiskFreeSpaceEx("E:\\", &nFree, &nTotal, &nTotalFree));
    EXPECT_EQ(nTotal, 1004u);
    // own was told no sector size for either volume, so both answers come from beneath: 4096 for
    // /dev/sdz and 0 for the other device.
    EXPECT_EQ(GetBytesPerSector("E:\\"), 4096u);
    EXPECT_EQ(GetBytesPerSector("D:\\"), 0u);
}

// Every way an operator names a volume, on a table of the test's own: a root,
// two nested disk volumes, a share, a memory file system, and a volume whose
// mount point is a real folder, reached through a link too; and a share whose
// mount point is a real folder, whose links are never followed (its server
// may not answer).
TEST(VolumeNames, EachNameFindsItsVolumeOrSaysWhatItIs)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    ASSERT_TRUE(tree.AddFolder("vol/sub"));
    // canonical resolves links in the temporary path itself, so the mount point in the table is
    // the real path that a resolved link leads to.
    const std::string strReal = std::filesystem::canonical(tree.Path("vol")).string();
    ASSERT_EQ(::symlink(strReal.c_str(), tree.Path("link").c_str()), 0);
    ASSERT_TRUE(tree.AddFolder("share"));
    const std::string strShare = std::filesystem::canonical(tree.Path("share")).string();
    // tovol lies on the share and leads to the volume, while viashare lies outside and leads to
    // tovol. Following either to its end would mean reading a link on the share.
    ASSERT_EQ(::symlink(strReal.c_str(), (strShare + "/tovol").c_str()), 0);
    ASSERT_EQ(::symlink((strShare + "/tovol").c_str(), tree.Path("viashare").c_str()), 0);
    const CMemoryVolumes table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "2 1 8:2 / /srv/data rw - ext4 /dev/sda2 rw\n"
                               "3 2 8:17 / /srv/data/deep rw - xfs /dev/sdb1 rw\n"
                               "4 1 0:40 / /mnt/share rw - nfs4 filer:/a rw\n"
                               "5 1 0:30 / /run/mem rw - tmpfs tmpfs rw\n"
                               "6 1 8:33 / " +
                               strReal + " rw - ext4 /dev/sdc1 rw\n" + "7 1 0:50 / " + strShare +
                               " rw - fuse.sshfs ann@filer:/b rw\n");
    RefreshVolumes();
    // Letters follow the sorted mount points, and the names of temporary folders vary, so these
    // two are looked up instead of written into the table.
    const char cReal = LetterForMountPoint(strReal);
    // 0 is also the table's mark for a name without a lettered volume, so a missing letter must
    // stop the test here before it can pass as an expected result.
    ASSERT_NE(cReal, 0);
    const char cShare = LetterForMountPoint(strShare);
    ASSERT_NE(cShare, 0);
    using N = EVolumeNaming;
    // A path lies below a mount point only by whole components: /srv/database begins with the text
    // "/srv/data" but belongs to the root, C. Where mounts nest, the deeper one wins, so
    // /srv/data/deep/x/y is on F and not on E.
    const struct
    {
        // A link that is the whole name is resolved, so "link" finds the volume's mount point.
        // With "/sub" behind it the path is taken as written, and no mount point but "/" lies
        // above it.
        std::string strName;
        N nBy;
        char cLetter; // 0: no lettered volume
        // Filled for a mount without a letter too: /run/mem has letter 0 but still reports its
        // mount point and type. Both stay empty when no mount was found.
        std::string strMountPoint;
        std::string strFsType;
    } kCases[] = {
        // Letters, in either case; one without a volume.
        {"C:", N::kLetter, 'C', "/", "ext4"},
        {"e:", N::kLetter, 'E', "/srv/data", "ext4"},
        {"Q:", N::kLetter, 0, "", ""},
        // Mount points, as typed: a trailing slash and "." or ".." change nothing.
        {"/", N::kMountPoint, 'C', "/", "ext4"},
        {"/srv/data/", N::kMountPoint, 'E', "/srv/data", "ext4"},
        {"/srv/./x/../data", N::kMountPoint, 'E', "/srv/data", "ext4"},
        {"/srv/data/deep", N::kMountPoint, 'F', "/srv/data/deep", "xfs"},
        {"/mnt/share", N::kMountPoint, 'D', "/mnt/share", "nfs4"},
        {tree.Path("link"), N::kMountPoint, cReal, strReal, "ext4"},
        // A mount that gets no letter is a mount point all the same.
        {"/run/mem", N::kMountPoint, 0, "/run/mem", "tmpfs"},
        // Devices; one that is not mounted has no volume and no mount.
        {"/dev/sda2", N::kDevice, 'E', "/srv/data", "ext4"},
        {"/dev/sdb1", N::kDevice, 'F', "/srv/data/deep", "xfs"},
        {"/dev/sdd1", N::kDevice, 0, "", ""},
        // Paths below a mount point lie on the innermost one.
        {"/srv/data/ann", N::kBelowMountPoint, 'E', "/srv/data", "ext4"},
        {"/srv/data/deep/x/y", N::kBelowMountPoint, 'F', "/srv/data/deep", "xfs"},
        {"/srv/database", N::kBelowMountPoint, 'C', "/", "ext4"},
        {"/srv", N::kBelowMountPoint, 'C', "/", "ext4"},
        {"/run/mem/x", N::kBelowMountPoint, 0, "/run/mem", "tmpfs"},
        {tree.Path("link") + "/sub", N::kBelowMountPoint, 'C', "/", "ext4"}, // read as written
        // A link on the share, or a link that leads onto it, is not followed there.
        {strShare + "/tovol", N::kBelowMountPoint, cShare, strShare, "fuse.sshfs"},
        {tree.Path("viashare"), N::kBelowMountPoint, 'C', "/", "ext4"},
        // None of them.
        {"", N::kNone, 0, "", ""},
        {"srv/data", N::kNone, 0, "", ""},
        {"DD", N::kNone, 0, "", ""},
        {"1:", N::kNone, 0, "", ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strName);
        const VolumeOfName found = FindVolumeOfName(c.strName);
        EXPECT_EQ(found.nBy, c.nBy);
        // An absent volume is turned into 0 to match the table, as the optional must not be read
        // while it is empty.
        EXPECT_EQ(found.volume ? found.volume->cLetter : 0, c.cLetter);
        EXPECT_EQ(found.strMountPoint, c.strMountPoint);
        EXPECT_EQ(found.strFsType, c.strFsType);
        // Where there is a lettered volume, its own mount point must agree with the one reported
        // beside it.
        if (found.volume)
        {
            EXPECT_EQ(found.volume->strMountPoint, c.strMountPoint);
        }
    }
}
