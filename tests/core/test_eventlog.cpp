// SPDX-License-Identifier: GPL-3.0-or-later
// The saved file's bytes, the atomic save, and the print pagination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/EventLog.h"
#include "support/core/TempTree.h"

using testsupport::CTempTree;

// The input already ends its lines in CR LF, and the conversion still puts one more CR before each
// line feed: "A\r\n" becomes 41 0D 0D 0A. Text without a line feed passes through unchanged.
TEST(SaveAsBytes, EveryLineEndsIn13_13_10)
{
    EXPECT_EQ(ToTextModeBytes("A\r\nB\r\n"), std::string("A\r\r\nB\r\r\n"));
    EXPECT_EQ(ToTextModeBytes(""), "");
    EXPECT_EQ(ToTextModeBytes("no feed"), "no feed");
}

TEST(SaveAs, WritesTheBytesAndReplacesAnOldFile)
{
    CTempTree tree;
    // The old text is longer than the 8 bytes saved over it, so a save that wrote over it without
    // truncating would leave a tail and fail the comparison below.
    ASSERT_TRUE(tree.AddText("log.txt", "an older and much longer file than the log"));
    QString strError;
    ASSERT_TRUE(SaveEventLog(QString::fromStdString(tree.Path("log.txt")), "A\r\nB\r\n", &strError))
        << strError.toStdString();
    const std::string bytes = tree.ReadFile("log.txt");
    EXPECT_EQ(bytes, std::string("\x41\x0d\x0d\x0a\x42\x0d\x0d\x0a", 8));
}

// What the replaced file was stays: its mode, the link it was reached by,
// and a FIFO is not replaced by a plain file. No temporary file is left.
TEST(SaveAs, AReplacedFileKeepsWhatItWas)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddText("private.txt", "old"));
    ASSERT_EQ(::chmod(tree.Path("private.txt").c_str(), 0600), 0);
    ASSERT_TRUE(tree.AddText("target.txt", "old"));
    // The link's target is a relative name, resolved from the link's own folder, so it reaches
    // target.txt in this tree.
    ASSERT_EQ(::symlink("target.txt", tree.Path("link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0644), 0);
    // The mask is process-wide and decides the mode of new.txt: 0666 less 022 is the 0644 expected
    // below. Only EXPECTs stand between here and the restore, because a failing ASSERT would
    // return with the mask still changed.
    const mode_t nMask = ::umask(022);
    QString strError;
    for (const char* pszName : {"private.txt", "new.txt", "link.txt"})
        EXPECT_TRUE(SaveEventLog(QString::fromStdString(tree.Path(pszName)), "A\r\n", &strError))
            << pszName << ": " << strError.toStdString();
    // This must stay the last save, since strError is checked further down for this call's reason.
    // Nothing reads the FIFO, so a plain blocking open for writing would hang here.
    EXPECT_FALSE(SaveEventLog(QString::fromStdString(tree.Path("fifo")), "A\r\n", &strError));
    ::umask(nMask);

    // A variable zeroed by its empty braces, not a new type; the word struct is needed because
    // stat is also a function's name.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(tree.Path("private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(tree.Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // lstat describes the link itself; stat would follow it and report target.txt, hiding a link
    // replaced by a plain file.
    ASSERT_EQ(::lstat(tree.Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(tree.ReadFile("target.txt"), "A\r\r\n");
    EXPECT_EQ(tree.ReadFile("private.txt"), "A\r\r\n");
    EXPECT_EQ(strError.toStdString(), "Not a regular file");
    ASSERT_EQ(::lstat(tree.Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Root()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"fifo", "link.txt", "new.txt", "private.txt", "target.txt"}));
}

// A folder nobody may write into: immutable for root (who ignores modes),
// read-only for anyone else.
class CLockedFolder
{
public:
    explicit CLockedFolder(const std::string& strPath) : m_strPath(strPath)
    {
        const std::string cmd = geteuid() == 0 ? "chattr +i '" + m_strPath + "' 2>/dev/null"
                                               : "chmod 555 '" + m_strPath + "'";
        // A file system without the immutable flag makes chattr exit non-zero, which leaves the
        // folder reported as not locked.
        m_bLocked = std::system(cmd.c_str()) == 0;
    }
    ~CLockedFolder()
    {
        const std::string cmd = geteuid() == 0 ? "chattr -i '" + m_strPath + "' 2>/dev/null"
                                               : "chmod 755 '" + m_strPath + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not unlock " << m_strPath;
    }
    bool Locked() const { return m_bLocked; }

private:
    std::string m_strPath;
    bool m_bLocked = false;
};

TEST(SaveAs, AFolderThatCannotBeWrittenKeepsTheOldFile)
{
    CTempTree tree;
    ASSERT_TRUE(tree.AddText("locked/log.txt", "the previous log\r\r\n"));
    // Declared after the tree and so destroyed before it: the folder is unlocked again by the time
    // the tree goes.
    CLockedFolder lock(tree.Path("locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "skipped: the temporary folder's file system cannot lock a folder";
    QString strError;
    // The lock bars adding, removing or renaming entries in the folder, not writing into log.txt
    // itself. A save that overwrote the file in place could therefore succeed here and lose the
    // previous log.
    EXPECT_FALSE(
        SaveEventLog(QString::fromStdString(tree.Path("locked/log.txt")), "new\r\n", &strError));
    EXPECT_FALSE(strError.isEmpty());
    EXPECT_EQ(tree.ReadFile("locked/log.txt"), "the previous log\r\r\n");
}

TEST(SaveAs, AMissingFolderFailsWithAReason)
{
    CTempTree tree;
    QString strError;
    EXPECT_FALSE(
        SaveEventLog(QString::fromStdString(tree.Path("no/such/dir/log.txt")), "x\r\n", &strError));
    EXPECT_FALSE(strError.isEmpty());
}

std::string Log(int nLines)
{
    std::string log;
    for (int i = 1; i <= nLines; ++i)
        log += "line " + std::to_string(i) + "\r\n";
    return log;
}

// pageSizes holds the lines expected on each page in order, so its length is also the expected
// page count.
struct PaginationCase
{
    const char* pszName;
    int nLines;
    int nLinesPerPage;
    std::vector<int> pageSizes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const PaginationCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class Pagination : public ::testing::TestWithParam<PaginationCase>
{
};

TEST_P(Pagination, PagesHoldSlotsLessThreeLinesAndEveryLineIsPrintedOnce)
{
    const PaginationCase& c = GetParam();
    const std::string log = Log(c.nLines);
    ASSERT_EQ(CountLogLines(log), c.nLines);
    const int nPages = PageCount(c.nLines, c.nLinesPerPage);
    // An ASSERT, because the loop indexes pageSizes by page number.
    ASSERT_EQ(nPages, static_cast<int>(c.pageSizes.size()));
    CLogLineReader reader(log);
    // Runs on across the pages, so a line lost or repeated at a page break shows up as a wrong
    // number.
    int nNext = 1;
    for (int nPage = 0; nPage < nPages; ++nPage)
    {
        const std::vector<std::string> lines = reader.NextPage(c.nLinesPerPage);
        ASSERT_EQ(static_cast<int>(lines.size()), c.pageSizes[nPage]) << "page " << nPage + 1;
        for (const std::string& line : lines)
            EXPECT_EQ(line, "line " + std::to_string(nNext++));
    }
    EXPECT_TRUE(reader.AtEnd());
}

// With 60 slots a page holds 57 lines, so 115 lines make 57 + 57 + 1 and 114 fill two pages with
// no empty third. With 2 or -3 slots the subtraction falls below one, and a page still takes one
// line, so that printing always moves on.
INSTANTIATE_TEST_SUITE_P(Cases, Pagination,
                         ::testing::Values(PaginationCase{"Log115At60Slots", 115, 60, {57, 57, 1}},
                                           PaginationCase{"ExactlyTwoPages", 114, 60, {57, 57}},
                                           PaginationCase{"OneLine", 1, 60, {1}},
                                           PaginationCase{"FourSlotsOneLineEach", 3, 4, {1, 1, 1}},
                                           PaginationCase{
                                               "TooSmallPageStillPrintsALine", 3, 2, {1, 1, 1}},
                                           PaginationCase{"NoSlotsAtAll", 2, -3, {1, 1}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(PrintLayout, HeaderAndSlots)
{
    EXPECT_EQ(FormatPageHeader(1, 3), "Ulvo (Ostrevane)                           (page 1 of 3)");
    EXPECT_EQ(FormatPageHeader(3, 3), "Ulvo (Ostrevane)" + std::string(27, ' ') + "(page 3 of 3)");
    // (VERTRES - 5 x line height) / line height.
    EXPECT_EQ(LinesPerPage(6500, 100), 60);
    // The division rounds down: (6599 - 500) / 100 is 60, and the 61st slot would need 6600.
    EXPECT_EQ(LinesPerPage(6599, 100), 60);
    EXPECT_EQ(LinesPerPage(100, 0), 0);
}

TEST(PrintLayout, LinesAsPrinted)
{
    // Tabs and other control characters print as blanks; bytes of 128 and above
    // stay; the carriage return before the line feed is not part of the line;
    // lines are cut at 255 characters.
    const std::string longLine(300, 'x');
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and "\x01c" would be read as one character.
    const std::string log = "a\tb\x01"
                            "c\r\n\xe9t\xc3\xa9\r\n\r\n" +
                            longLine + "\r\nlast";
    CLogLineReader reader(log);
    EXPECT_EQ(reader.NextLine(), "a b c");
    // A lone E9 is not valid UTF-8 while C3 A9 is; both come back as they were, so the bytes are
    // not decoded.
    EXPECT_EQ(reader.NextLine(), "\xe9t\xc3\xa9");
    EXPECT_EQ(reader.NextLine(), "");
    // The 45 characters past the cut are dropped, not carried over: the next line read is "last",
    // which is returned although no line feed ends it.
    EXPECT_EQ(reader.NextLine(), std::string(255, 'x'));
    EXPECT_EQ(reader.NextLine(), "last");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(PrintLayout, AJobThatStartsOnPageTwoStartsAtItsLines)
{
    const std::string log = Log(115);
    CLogLineReader reader(log);
    reader.SkipPages(1, 60);
    EXPECT_EQ(reader.NextLine(), "line 58");
}
