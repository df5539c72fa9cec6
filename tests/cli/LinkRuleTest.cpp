// SPDX-License-Identifier: GPL-3.0-or-later
// The event log's writers and symbolic links, as root: the window's Save As
// and Print to PDF (platform::WriteFileAtomically) and ulvo --log
// (cli::AppendLogBlock) follow a link only where the kernel's
// protected_symlinks rule would, whatever the machine's sysctl says. Links
// are made by nobody, in folders as /tmp is (sticky, writable by all) and
// otherwise; the target is a file of root's, mode 600, in a folder of root's.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/LogFile.h"
#include "core/EventLog.h"
#include "LogBlock.h"
#include "platform/AtomicFile.h"
#include "support/core/AsNobody.h"
#include "support/core/CheckoutTag.h"
#include "support/core/TempTree.h"

namespace fs = std::filesystem;

namespace
{

constexpr uid_t kNobody = 65534;
const std::string kSecret = "root's own\n";

enum class EBy
{
    kNobody,
    kRoot,
};

struct CLink
{
    const char* pszAt; // below the test's folder
    const char* pszTo; // absolute below it when it starts with '/'
    EBy by;
};

struct LinkCase
{
    const char* pszName;
    std::vector<CLink> links; // made in this order
    const char* pszWrite;     // the path written
    const char* pszTarget;    // where the chain ends
    bool bFollowed;
    const char* pszRefusedLink; // the link named when refused
};

void PrintTo(const LinkCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

enum class EWriter
{
    kSaveAs, // and Print to PDF: the same replace
    kLog,
};

class LinkRule : public ::testing::TestWithParam<std::tuple<LinkCase, EWriter>>
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making nobody's links and root's private files needs root";
        m_strDir = testsupport::MakeTaggedFolder("/tmp", "links");
        ASSERT_FALSE(m_strDir.empty());
        ASSERT_EQ(::chmod(m_strDir.c_str(), 0755), 0);
        // As /tmp; the same owned by nobody; writable by all but not sticky;
        // nobody's own; root's private one with the target.
        MakeFolder("sticky", 01777, 0);
        MakeFolder("sticky-of-nobody", 01777, kNobody);
        MakeFolder("open", 0777, 0);
        MakeFolder("nobodys", 0755, kNobody);
        MakeFolder("private", 0700, 0);
        const std::string strTarget = Path("private/target.txt");
        std::ofstream(strTarget) << kSecret;
        ASSERT_EQ(testsupport::ReadWholeFile(strTarget), kSecret);
        ASSERT_EQ(::chmod(strTarget.c_str(), 0600), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!m_strDir.empty())
            fs::remove_all(m_strDir, ec);
    }

    std::string Path(const std::string& strRelative) const
    {
        return strRelative.front() == '/' ? m_strDir + strRelative : m_strDir + "/" + strRelative;
    }
    void MakeFolder(const std::string& strName, mode_t nMode, uid_t nOwner) const
    {
        const std::string strPath = Path(strName);
        ASSERT_EQ(::mkdir(strPath.c_str(), 0700), 0);
        ASSERT_EQ(::chown(strPath.c_str(), nOwner, nOwner), 0);
        ASSERT_EQ(::chmod(strPath.c_str(), nMode), 0);
    }
    void MakeLink(const CLink& link) const
    {
        const std::string strAt = Path(link.pszAt);
        const std::string strTo = link.pszTo[0] == '/' ? Path(link.pszTo) : link.pszTo;
        if (link.by == EBy::kRoot)
        {
            ASSERT_EQ(::symlink(strTo.c_str(), strAt.c_str()), 0) << strAt;
            return;
        }
        const testsupport::CNobodyResult r = testsupport::RunAsNobody(
            [&] { return ::symlink(strTo.c_str(), strAt.c_str()) == 0 ? "made" : "failed"; });
        ASSERT_EQ(r.strOut, "made") << strAt;
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(strAt.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, kNobody);
    }

    std::string m_strDir;
};

TEST_P(LinkRule, FollowsALinkOnlyWhereTheKernelsRuleWould)
{
    const auto& [c, writer] = GetParam();
    for (const CLink& link : c.links)
        MakeLink(link);
    const std::string strTarget = Path(c.pszTarget);
    const bool bExisted = fs::exists(strTarget);
    const std::string strBefore = bExisted ? testsupport::ReadWholeFile(strTarget) : "";

    std::string strWhy;
    bool bWritten = false;
    std::string strExpected;
    if (writer == EWriter::kSaveAs)
    {
        bWritten = platform::WriteFileAtomically(Path(c.pszWrite), "the event log\r\r\n", &strWhy);
        strExpected = "the event log\r\r\n";
    }
    else
    {
        bWritten = cli::AppendLogBlock(Path(c.pszWrite), kBlock, &strWhy);
        strExpected = strBefore + ToTextModeBytes(kBlock);
    }

    EXPECT_EQ(bWritten, c.bFollowed) << strWhy;
    // The links stay links either way.
    for (const CLink& link : c.links)
        EXPECT_TRUE(fs::is_symlink(Path(link.pszAt))) << link.pszAt;
    if (c.bFollowed)
    {
        EXPECT_EQ(testsupport::ReadWholeFile(strTarget), strExpected);
        return;
    }
    EXPECT_EQ(fs::exists(strTarget), bExisted) << "a file was made where the link pointed";
    if (bExisted)
    {
        EXPECT_EQ(testsupport::ReadWholeFile(strTarget), strBefore);
    }
    const std::string strLink = Path(c.pszRefusedLink);
    const std::string strReason =
        "he symbolic link " + strLink + " belongs to nobody (uid 65534) and lies in " +
        fs::path(strLink).parent_path().string() + ", a sticky folder anyone may write to";
    EXPECT_NE(strWhy.find(strReason), std::string::npos) << strWhy;
    if (writer == EWriter::kLog)
    {
        EXPECT_EQ(strWhy.rfind("cannot append to " + Path(c.pszWrite) + ": the symbolic", 0), 0u)
            << strWhy;
    }
    else
    {
        EXPECT_EQ(strWhy.rfind("The symbolic", 0), 0u) << strWhy;
    }
}

const LinkCase kCases[] = {
    // The attack: nobody's link in a folder as /tmp, at root's private file.
    {"NobodysLinkInSticky",
     {{"sticky/trap.txt", "/private/target.txt", EBy::kNobody}},
     "sticky/trap.txt",
     "private/target.txt",
     false,
     "sticky/trap.txt"},
    // Nor a file made where such a link points.
    {"NobodysDanglingLinkInSticky",
     {{"sticky/trap.txt", "/private/new.txt", EBy::kNobody}},
     "sticky/trap.txt",
     "private/new.txt",
     false,
     "sticky/trap.txt"},
    // A chain is checked link by link: root's own link leads to nobody's.
    {"ChainThroughNobodysLink",
     {{"sticky/trap.txt", "/private/target.txt", EBy::kNobody},
      {"sticky/mine.txt", "trap.txt", EBy::kRoot}},
     "sticky/mine.txt",
     "private/target.txt",
     false,
     "sticky/trap.txt"},
    // Followed: the caller's own link,
    {"OwnLinkInSticky",
     {{"sticky/mine.txt", "/private/target.txt", EBy::kRoot}},
     "sticky/mine.txt",
     "private/target.txt",
     true,
     ""},
    // a link of the sticky folder's owner,
    {"FolderOwnersLinkInSticky",
     {{"sticky-of-nobody/link.txt", "/private/target.txt", EBy::kNobody}},
     "sticky-of-nobody/link.txt",
     "private/target.txt",
     true,
     ""},
    // a link in a folder writable by all that is not sticky,
    {"NobodysLinkInOpenFolder",
     {{"open/link.txt", "/private/target.txt", EBy::kNobody}},
     "open/link.txt",
     "private/target.txt",
     true,
     ""},
    // and one in a folder that is not writable by all, relative, to a new file.
    {"NobodysRelativeLinkInTheirFolder",
     {{"nobodys/link.txt", "../private/new.txt", EBy::kNobody}},
     "nobodys/link.txt",
     "private/new.txt",
     true,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkRule,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(EWriter::kSaveAs, EWriter::kLog)),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param).pszName) +
                                    (std::get<1>(info.param) == EWriter::kSaveAs ? "_SaveAs"
                                                                                 : "_Log");
                         });

} // namespace
