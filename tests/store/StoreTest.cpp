// SPDX-License-Identifier: GPL-3.0-or-later
// The results database: what it reads out of result objects of any layout,
// its schema brought forward, a newer one left alone, and the faults that
// must lose nothing: writers at once, a writer killed mid-way, corrupt and
// truncated files, folders that are missing or cannot be written.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "StoreFixtures.h"
#include "store/HtmlReport.h"
#include "store/ResultStore.h"
#include "store/RunObject.h"
#include "support/core/AsNobody.h"
#include "support/core/TempTree.h"

using namespace storetest;

namespace
{

// Runs one or more statements and returns the rows as text: columns parted by "|", NULL spelled
// out, a line end after each row. A count of six therefore reads "6\n", and statements that give
// no rows read "". The error text of SQLite is not asked for.
std::string Query(sqlite3* pDb, const std::string& sql)
{
    std::string out;
    sqlite3_exec(
        pDb, sql.c_str(),
        [](void* p, int n, char** v, char**)
        {
            auto* s = static_cast<std::string*>(p);
            for (int i = 0; i < n; ++i)
                *s += std::string(i ? "|" : "") + (v[i] ? v[i] : "NULL");
            *s += "\n";
            return 0;
        },
        &out, nullptr);
    return out;
}

// Whole and unchanged: integrity, and the objects of the first n runs as added.
void ExpectRowsKept(const std::string& strPath, const std::vector<std::string>& objects)
{
    // The ASSERT macros end only this helper when they fail; the calling test goes on, with the
    // failure recorded.
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strPath, false, &strWhy)) << strWhy;
    EXPECT_EQ(Query(db.Handle(), "PRAGMA integrity_check"), "ok\n");
    for (const std::string& o : objects)
    {
        std::string strWhy2;
        // The id is worked out again from the line itself, so callers need to keep nothing but the
        // lines they added.
        const auto r = store::ParseRunObject(o, &strWhy2);
        ASSERT_TRUE(r);
        const auto found = db.Find(r->strRunId, &strWhy2);
        ASSERT_TRUE(found) << strWhy2;
        // The stored object must equal the line character for character, not merely mean the same
        // JSON.
        EXPECT_EQ(found->strObject, o);
    }
}

// Records nCount runs with ids from IdOf(nFirst) upwards and returns their lines, in the form
// ExpectRowsKept takes. It checks with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<std::string> AddRuns(const std::string& strPath, int nFirst, int nCount)
{
    store::CResultStore db;
    std::string strWhy;
    EXPECT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
    std::vector<std::string> lines;
    for (int i = nFirst; i < nFirst + nCount; ++i)
    {
        CRunFacts s;
        s.strId = IdOf(i);
        // Seconds wrap at 60 and are padded to two digits: run 7 gets 10:00:07Z and run 75 gets
        // 10:00:15Z. Beyond 60 runs the times repeat, while the ids stay distinct.
        s.strTime = "2027-01-02T10:00:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "Z";
        s.dMBps = 100 + i;
        lines.push_back(RunLine(s));
        bool bNew = false;
        EXPECT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
        // Callers must pick a range of ids the database does not hold yet, or this fails.
        EXPECT_TRUE(bNew);
    }
    return lines;
}

// A part left empty does not restrict the history; Filter({}) asks for all runs.
store::CHistoryFilter Filter(std::string strHost, std::string strDrive = {}, std::string strTest = {},
                             std::string strSince = {}, std::string strUntil = {})
{
    store::CHistoryFilter f;
    f.strHost = std::move(strHost);
    f.strDrive = std::move(strDrive);
    f.strTest = std::move(strTest);
    f.strSince = std::move(strSince);
    f.strUntil = std::move(strUntil);
    return f;
}

// Sets all but nExit and strError, which keep 0 and empty, so the result stands for a run that
// succeeded.
CRunFacts Facts(std::string strHost, std::string strTime, std::string strCommand, std::string strDrive,
              std::string strMount, double dMBps, std::string strId)
{
    CRunFacts s;
    s.strHost = std::move(strHost);
    s.strTime = std::move(strTime);
    s.strCommand = std::move(strCommand);
    s.strDrive = std::move(strDrive);
    s.strMount = std::move(strMount);
    s.dMBps = dMBps;
    s.strId = std::move(strId);
    return s;
}

} // namespace

// What each shape of object is read as; what no run is, refused with why.
TEST(StoreObjects, ReadsEachShapeAndRefusesWhatIsNoRun)
{
    CRunFacts v1;
    v1.strId = IdOf(1);
    v1.dMBps = 350; // 367 decimal MB/s: keeps LTO-5 to LTO-8
    const std::string strV1 = RunLine(v1);
    // Ends in a comma, so each case has to append at least one member and the closing brace. It
    // carries no run id; a case that adds none gets an id made from its content.
    const std::string strHead =
        R"({"layout":"ulvo-result","layout_version":2,"host":"h","time":"2027-01-02T10:00:00Z","command":"image",)";
    // For a line that is accepted, the tape columns are compared and strWhy is not; for one that
    // is refused, only strWhy counts. The order matters too, since the code after the loop picks a
    // case by its index.
    const struct
    {
        const char* pszName;
        std::string strLine;
        bool bOk;
        std::size_t nTape;
        std::string strKeeps, strTooSlow, strFirstAnswer, strWhy;
    } kCases[] = {
        {"layout 1", strV1, true, 6, "LTO-5 LTO-6 LTO-7 LTO-8", "LTO-9 LTO-10", "keeps streaming", ""},
        // A later tape member: per generation an answer of its own words
        // and figures this program does not know; kept as given.
        {"answers in words", strHead + R"("rate":{"mb_per_second":150,"bytes_per_second":157286400},"tape":{"generations":[{"name":"LTO-5","native_mb_per_second":140,"lowest_step_mb_per_second":40,"answer":"keeps streaming"},{"name":"LTO-9","native_mb_per_second":400,"lowest_step_mb_per_second":177,"answer":"stops and starts"}]}})",
         true, 2, "LTO-5", "LTO-9", "keeps streaming", ""},
        {"lists only", strHead + R"("tape":{"keeps_streaming":["LTO-5"],"too_slow_for":["LTO-6"]}})", true, 2, "LTO-5", "LTO-6", "keeps streaming", ""},
        {"no tape member", strHead + R"("rate":{"mb_per_second":1}})", true, 0, "", "", "", ""},
        {"tape of another shape", strHead + R"("tape":"fast"})", true, 0, "", "", "", ""},
        {"failed run", strHead + R"("run":{"id":"00000000-0000-4000-8000-000000000009","exit_status":4},"error":"cannot open /dev/sdb1"})", true, 0, "", "", "", ""},
        {"not JSON", "host | FAILED! => {", false, 0, "", "", "", "not JSON"},
        {"array", "[1,2]", false, 0, "", "", "", "not a JSON object"},
        {"other layout", R"({"layout":"other","host":"h"})", false, 0, "", "", "", "not an ulvo result"},
        {"drive list", R"({"layout":"ulvo-result","host":"h","time":"t","command":"drives"})", false, 0, "", "", "", "a drive list"},
        {"no host", R"({"layout":"ulvo-result","time":"t","command":"image"})", false, 0, "", "", "", "no host"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::string strWhy;
        const auto r = store::ParseRunObject(c.strLine, &strWhy);
        ASSERT_EQ(r.has_value(), c.bOk) << strWhy;
        if (!r)
        {
            // rfind with position 0 tests for a prefix, so the reason may go on with details after
            // the expected words.
            EXPECT_EQ(strWhy.rfind(c.strWhy, 0), 0u) << strWhy;
            continue;
        }
        EXPECT_EQ(r->tape.size(), c.nTape);
        EXPECT_EQ(r->strKeeps, c.strKeeps);
        EXPECT_EQ(r->strTooSlow, c.strTooSlow);
        if (!r->tape.empty())
        {
            EXPECT_EQ(r->tape[0].strAnswer, c.strFirstAnswer);
        }
        EXPECT_EQ(r->strObject, c.strLine);
        // Holds for both kinds of id, the run's own and the one made from content, as both have
        // the length of a UUID.
        EXPECT_EQ(r->strRunId.size(), 36u);
    }
    // A later layout's lowest step of speed matching, kept and used by the
    // report's line for the host.
    std::string strWhy;
    // Index 1 must stay the "answers in words" case, the only one whose generations give a lowest
    // step.
    const auto later = store::ParseRunObject(kCases[1].strLine, &strWhy);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->tape[0].dLowestMBps, 40);
    EXPECT_EQ(later->tape[1].dLowestMBps, 177);
    // 157,286,400 bytes per second is enough for LTO-5 at 140 MB/s. For LTO-9 the summary quotes
    // the lowest step, 177, and not the native 400.
    EXPECT_EQ(store::HostSummary({later->dBytesPerSecond, later->tape}),
              "keeps LTO-5 streaming; stops and starts an LTO-9 below 177 MB/s (decimal)");
    // Layout 1 gives no lowest step, so the native speed of 400 is quoted. LTO-9 and LTO-10 are
    // both too slow here, yet only the first of them is named.
    EXPECT_EQ(store::HostSummary({ParsedRun(v1).dBytesPerSecond, ParsedRun(v1).tape}),
              "keeps LTO-5, LTO-6, LTO-7, LTO-8 streaming; stops and starts an LTO-9 below 400 "
              "MB/s (decimal)");

    // The size classes of an Estimation, each a row.
    CRunFacts e;
    // RunLine adds the estimate member, with two fixed buckets, for this command alone; the
    // expected figures are those of the second bucket.
    e.strCommand = "estimate";
    const store::CStoredRun est = ParsedRun(e);
    ASSERT_EQ(est.buckets.size(), 2u);
    EXPECT_EQ(est.buckets[1].nLowerBound, 4096u);
    EXPECT_EQ(est.buckets[1].nFiles, 5);
    EXPECT_DOUBLE_EQ(est.buckets[1].dRateMBps, 20);
}

// A run's id: its own when it carries one, otherwise one from its content,
// the same wherever and however often that line is read.
TEST(StoreObjects, RunIdIsItsOwnOrFromItsContent)
{
    CRunFacts s;
    s.strId = IdOf(7);
    EXPECT_EQ(ParsedRun(s).strRunId, IdOf(7));
    s.strId.clear();
    const std::string a = ParsedRun(s).strRunId;
    // A line end does not count as content: the line with "\r\n" gives the same id as the bare
    // line. Otherwise a line read from a file and the same line passed directly would become two
    // runs.
    EXPECT_EQ(a, store::ContentRunId(RunLine(s) + "\r\n"));
    // One figure changed is other content, and so another id.
    s.dMBps = 201;
    EXPECT_NE(ParsedRun(s).strRunId, a);
    EXPECT_NE(store::NewRunId(), store::NewRunId());
}

// Builds a database with the current code, takes away what later schemas added and sets the
// version back to 1. Opening it for writing must then restore the column and the index, raise the
// version and leave the three recorded runs as they were.
TEST(StoreSchema, OlderSchemaIsBroughtForwardKeepingItsRows)
{
    testsupport::CTempTree tree;
    const std::string strPath = tree.Path("old.sqlite");
    // A database as the first schema left it: the tables, no index, no lowest step.
    const std::vector<std::string> lines = AddRuns(strPath, 0, 3);
    std::string strWhy;
    {
        // The block ends this store's life before the file is opened again, so that the second
        // Open meets the old schema afresh.
        store::CResultStore fresh;
        ASSERT_TRUE(fresh.Open(strPath, true, &strWhy)) << strWhy;
        // None of these statements returns a row, hence the empty text expected.
        ASSERT_EQ(Query(fresh.Handle(), "DROP INDEX run_group;"
                                        " ALTER TABLE tape DROP COLUMN lowest_mb_per_second;"
                                        " PRAGMA user_version=1"),
                  "");
    }
    store::CResultStore db;
    ASSERT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
    EXPECT_FALSE(db.ReadOnly());
    EXPECT_EQ(db.SchemaVersion(), store::CResultStore::kSchemaVersion);
    // Read from the file itself rather than from the store object. The literal 3 has to be changed
    // together with kSchemaVersion.
    EXPECT_EQ(Query(db.Handle(), "PRAGMA user_version"), "3\n");
    EXPECT_EQ(Query(db.Handle(), "SELECT count(*) FROM pragma_table_info('tape') WHERE name='lowest_mb_per_second'"),
              "1\n");
    // A run recorded after the step keeps its tape rows whole.
    CRunFacts s;
    // Outside the ids 0 to 2 used above, so this is a new run.
    s.strId = IdOf(77);
    bool bNew = false;
    EXPECT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
    EXPECT_EQ(Query(db.Handle(), "SELECT name FROM sqlite_master WHERE type='index' AND name='run_group'"),
              "run_group\n");
    ExpectRowsKept(strPath, lines);
}

// A version above the program's own still opens, but for reading only: Add is refused with a
// reason, History still delivers the rows, and the bytes of the file are the same before and
// after.
TEST(StoreSchema, NewerSchemaIsReadOnlyAndNeverWritten)
{
    testsupport::CTempTree tree;
    const std::string strPath = tree.Path("new.sqlite");
    std::vector<std::string> lines = AddRuns(strPath, 0, 2);
    {
        store::CResultStore db;
        std::string strWhy;
        ASSERT_TRUE(db.Open(strPath, false, &strWhy));
        // Version 7 lies above kSchemaVersion, and the extra table stands for something this
        // program does not know.
        Query(db.Handle(), "PRAGMA user_version=7; CREATE TABLE later(x)");
    }
    // Taken after the store that made the changes has gone out of scope, so the comparison at the
    // end covers only what the next one does.
    const std::string strBefore = testsupport::ReadWholeFile(strPath);
    {
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
    // Open reports success here, so a caller that means to write has to ask ReadOnly as well; the
    // explanation comes from Notice and not from strWhy.
    EXPECT_TRUE(db.ReadOnly());
    EXPECT_NE(db.Notice().find("schema version 7"), std::string::npos) << db.Notice();
    EXPECT_NE(db.Notice().find("read-only"), std::string::npos) << db.Notice();
    bool bNew = false;
    CRunFacts s;
    EXPECT_FALSE(db.Add(ParsedRun(s), &bNew, &strWhy));
    EXPECT_FALSE(strWhy.empty());
    // What it holds is still shown.
    int nShown = 0;
    // The comma expression counts the run and then hands true back to History.
    EXPECT_TRUE(db.History({}, [&](const store::CStoredRun&) { return ++nShown, true; }, &strWhy));
    EXPECT_EQ(nShown, 2);
    }
    EXPECT_EQ(testsupport::ReadWholeFile(strPath), strBefore);
}

// The same run added twice is one row; the answer says it was known.
TEST(StoreWrite, EachRunOnceByItsId)
{
    testsupport::CTempTree tree;
    store::CResultStore db;
    std::string strWhy;
    // The test makes none of the folders a, b and c, so Open also has to manage with a path whose
    // folders are missing.
    ASSERT_TRUE(db.Open(tree.Path("a/b/c/results.sqlite"), true, &strWhy)) << strWhy;
    CRunFacts s;
    s.strId = IdOf(3);
    bool bNew = false;
    ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy));
    EXPECT_TRUE(bNew);
    s.dMBps = 1; // another content, the same id: still the same run
    ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy));
    EXPECT_FALSE(bNew);
    EXPECT_EQ(db.Count(), 1);
    // One row for each of the six generations. A second Add that wrote its tape rows despite the
    // known id would make it twelve.
    EXPECT_EQ(Query(db.Handle(), "SELECT count(*) FROM tape"), "6\n");
}

// Eight processes recording at once: every run is there, the file whole.
TEST(StoreWrite, EightWritersAtOnceLoseNothing)
{
    testsupport::CTempTree tree;
    const std::string strPath = tree.Path("shared.sqlite");
    const std::vector<std::string> before = AddRuns(strPath, 0, 10);
    constexpr int kWriters = 8, kEach = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w)
    {
        // A child reports through its exit status alone, as gtest results recorded in it would not
        // reach the parent. It leaves with _exit, which runs no destructors for its copies of the
        // parent's objects, such as tree, and no exit handlers.
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            int nFailed = 0;
            store::CResultStore db;
            std::string strWhy;
            for (int i = 0; i < kEach; ++i)
            {
                // A connection per run, as each ulvo has its own.
                store::CResultStore one;
                CRunFacts s;
                s.strHost = "writer" + std::to_string(w);
                // Each writer has a block of 40 ids: writer 0 takes 1000 to 1039 and writer 7
                // takes 1280 to 1319. No two blocks overlap, nor do they touch the ids 0 to 9
                // recorded before.
                s.strId = IdOf(1000 + w * kEach + i);
                bool bNew = false;
                // A run reported as already known counts as a failure too, since each id is used
                // once.
                if (!one.Open(strPath, true, &strWhy) || !one.Add(ParsedRun(s), &bNew, &strWhy) || !bNew)
                    ++nFailed;
            }
            ::_exit(nFailed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
    {
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "a writer lost a run";
    }
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strPath, false, &strWhy));
    // 10 + 8 * 40 makes 330 runs.
    EXPECT_EQ(db.Count(), 10 + kWriters * kEach);
    // Eight writer hosts and "alpha", the default host of the runs recorded before the fork.
    EXPECT_EQ(Query(db.Handle(), "SELECT count(DISTINCT host) FROM run"), "9\n");
    ExpectRowsKept(strPath, before);
}

// A writer killed in the middle of its transactions: the committed rows
// stay, the torn one is gone, the lock with it, and the next run records.
TEST(StoreWrite, WriterKilledMidWriteLeavesEarlierRowsAndNoLock)
{
    testsupport::CTempTree tree;
    const std::string strPath = tree.Path("killed.sqlite");
    const std::vector<std::string> before = AddRuns(strPath, 0, 25);
    // The pipe carries one byte from the child, so the parent knows how far the writing has come
    // without guessing at a delay.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        store::CResultStore db;
        std::string strWhy;
        if (!db.Open(strPath, true, &strWhy))
            ::_exit(1);
        // The loop has no end of its own: the child stops by the parent's signal or with an exit
        // status from 1 to 4 that tells which step failed.
        for (int nBatch = 0;; ++nBatch)
        {
            if (!db.Begin(&strWhy))
                ::_exit(2);
            for (int i = 0; i < 500; ++i)
            {
                CRunFacts s;
                s.strHost = "killed";
                // Batch 0 starts at 100000, batch 1 at 100500 and batch 2 at 101000, well away
                // from the ids 0 to 24 of the earlier runs.
                s.strId = IdOf(100000 + nBatch * 500 + i);
                bool bNew = false;
                db.Insert(ParsedRun(s), &bNew, &strWhy);
                // Tell the parent once a batch is committed and the next one is halfway.
                if (nBatch == 2 && i == 250 && ::write(fds[1], "x", 1) != 1)
                    ::_exit(3);
            }
            if (!db.Commit(&strWhy))
                ::_exit(4);
        }
    }
    ::close(fds[1]);
    char c = 0;
    // Blocks until the byte arrives. As the parent has closed its own write end, a child that
    // exits early makes read return 0 and the test fails here instead of hanging.
    ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not get halfway";
    ::close(fds[0]);
    // SIGKILL cannot be caught, so the child has no chance to roll back or close the database;
    // what it leaves behind is for the next Open to sort out.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int nStatus = 0;
    // Waiting makes sure the process is gone, and its file locks with it, before the database is
    // opened again.
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(nStatus));

    ExpectRowsKept(strPath, before);
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strPath, true, &strWhy)) << strWhy;
    // Two whole batches; nothing of the third.
    EXPECT_EQ(Query(db.Handle(), "SELECT count(*) FROM run WHERE host='killed'"), "1000\n");
    // Looks for tape rows whose run is missing, which a half-applied transaction would leave
    // behind.
    EXPECT_EQ(Query(db.Handle(), "SELECT count(*) FROM tape t LEFT JOIN run r ON r.id=t.run WHERE r.id IS NULL"), "0\n");
    CRunFacts s;
    s.strId = IdOf(9);
    bool bNew = false;
    EXPECT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
}

// Files that are no database, or no longer a whole one: refused with the
// reason, and left exactly as they were.
TEST(StoreFaults, CorruptAndTruncatedFilesAreRefusedAndLeftAlone)
{
    testsupport::CTempTree tree;
    // 300 runs make the file large enough, as the size check below demands, that cutting it in
    // half removes many pages and not just a few bytes.
    AddRuns(tree.Path("whole.sqlite"), 0, 300);
    const std::string strWhole = testsupport::ReadWholeFile(tree.Path("whole.sqlite"));
    ASSERT_GT(strWhole.size(), 65536u);
    std::string strGarbage(8192, '\0');
    // A fixed pattern, the same on each run. It starts with byte 7, whereas an SQLite file starts
    // with the text "SQLite format 3".
    for (std::size_t i = 0; i < strGarbage.size(); ++i)
        strGarbage[i] = static_cast<char>(i * 131 + 7);
    // The two truncated files keep the right beginning, so SQLite takes them for databases and
    // finds them damaged; 60 bytes end inside its 100-byte header. The other two never look like a
    // database, hence the different reason.
    const struct
    {
        const char* pszName;
        std::string strContent;
        const char* pszReason;
    } kCases[] = {
        {"truncated to half", strWhole.substr(0, strWhole.size() / 2), "malformed"},
        {"truncated inside its header page", strWhole.substr(0, 60), "malformed"},
        {"not a database", strGarbage, "not a database"},
        {"a text file", "host | CHANGED | rc=0 | (stdout) {}\n", "not a database"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = tree.Path(std::string(c.pszName) + ".sqlite");
        ASSERT_TRUE(tree.AddText(std::string(c.pszName) + ".sqlite", c.strContent));
        std::string strWhy;
        // The refusal may come from Open or only from Add; either way strWhy must hold the reason.
        bool bRecorded = false;
        {
            // The inner block lets go of the store before the file is compared and the journal
            // looked for.
            store::CResultStore db;
            if (db.Open(strPath, true, &strWhy))
            {
                bool bNew = false;
                CRunFacts s;
                bRecorded = db.Add(ParsedRun(s), &bNew, &strWhy);
            }
        }
        EXPECT_FALSE(bRecorded);
        EXPECT_NE(strWhy.find(c.pszReason), std::string::npos) << strWhy;
        EXPECT_NE(strWhy.find(strPath), std::string::npos) << "the reason names the file: " << strWhy;
        EXPECT_EQ(testsupport::ReadWholeFile(strPath), c.strContent);
        struct stat st{};
        // stat has to fail, meaning that no file with the -wal suffix exists.
        EXPECT_NE(::stat((strPath + "-wal").c_str(), &st), 0) << "a journal was left beside it";
    }
}

// Folders the database cannot be made in or written to: the reason, and
// the rows already there untouched.
TEST(StoreFaults, FoldersThatCannotBeWrittenAreSaidWithTheReason)
{
    testsupport::CTempTree tree;
    // The unprivileged user must be able to pass through the root of the tree, so that a refusal
    // comes from the folder under test and not from the way to it.
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_TRUE(tree.AddText("plainfile", "x"));
    ASSERT_TRUE(tree.AddFolder("locked"));
    const std::vector<std::string> before = AddRuns(tree.Path("locked/results.sqlite"), 0, 5);
    // The owner keeps write access, while others may only enter and read. The rows above are
    // recorded by the test's own user.
    ASSERT_EQ(::chmod(tree.Path("locked").c_str(), 0755), 0);
    ASSERT_TRUE(tree.AddFolder("readonly"));
    ASSERT_EQ(::chmod(tree.Path("readonly").c_str(), 0555), 0);

    // The first case fails for any user, because a plain file stands in the path. The other two
    // rest on permission bits, which do not hold back root, so they run as nobody.
    const struct
    {
        const char* pszName;
        std::string strPath;
        bool bAsNobody;
        const char* pszReason;
    } kCases[] = {
        {"a file where a folder should be", tree.Path("plainfile/sub/results.sqlite"), false, "is not a folder"},
        {"a folder nobody may write", tree.Path("readonly/new/results.sqlite"), true, "Permission denied"},
        {"a database nobody may write", tree.Path("locked/results.sqlite"), true, "readonly"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Boils one try down to a single text: "recorded", or else the reason. A string is used
        // because the result of the nobody case comes back as output text.
        auto attempt = [&]
        {
            store::CResultStore db;
            std::string strWhy;
            bool bNew = false;
            CRunFacts s;
            if (db.Open(c.strPath, true, &strWhy) && !db.ReadOnly() && db.Add(ParsedRun(s), &bNew, &strWhy))
                return std::string("recorded");
            // A store that opened read-only has set no strWhy; its explanation is in Notice.
            return strWhy.empty() ? db.Notice() : strWhy;
        };
        const std::string strWhy = c.bAsNobody ? testsupport::RunAsNobody(attempt).strOut : attempt();
        EXPECT_NE(strWhy, "recorded");
        EXPECT_NE(strWhy.find(c.pszReason), std::string::npos) << strWhy;
    }
    ExpectRowsKept(tree.Path("locked/results.sqlite"), before);
}

// The filters of the history, on the index (a host's runs need no scan).
TEST(StoreHistory, FiltersAndOrder)
{
    testsupport::CTempTree tree;
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(tree.Path("h.sqlite"), true, &strWhy));
    // Not in order of time: run 4 is three hours later than run 2 and run 3 is the latest, so the
    // order of insertion cannot pass for newest first.
    const CRunFacts runs[] = {
        Facts("alpha", "2027-01-01T09:00:00Z", "image", "C:", "/", 100, IdOf(1)),
        Facts("alpha", "2027-01-02T09:00:00Z", "estimate", "D:", "/srv/data", 150, IdOf(2)),
        Facts("alpha", "2027-01-03T23:59:59Z", "image", "D:", "/srv/data", 90, IdOf(3)),
        Facts("beta", "2027-01-02T12:00:00Z", "real", "D:", "/home", 300, IdOf(4)),
    };
    for (const CRunFacts& s : runs)
    {
        bool bNew = false;
        ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
    }
    // A drive filter matches either the letter, with or without colon and in any case, or the
    // mount point. A test filter matches the command or the full name. Both limits of time are
    // inclusive, and a bare day as the upper one reaches its last second: "2027-01-03" still takes
    // in run 3 at 23:59:59.
    const struct
    {
        const char* pszName;
        store::CHistoryFilter filter;
        std::vector<std::string> ids; // newest first
    } kCases[] = {
        {"all", Filter({}), {IdOf(3), IdOf(4), IdOf(2), IdOf(1)}},
        {"host", Filter("alpha"), {IdOf(3), IdOf(2), IdOf(1)}},
        {"drive letter, any case", Filter("", "d"), {IdOf(3), IdOf(4), IdOf(2)}},
        {"mount point", Filter("", "/srv/data"), {IdOf(3), IdOf(2)}},
        {"test by command", Filter("", "", "image"), {IdOf(3), IdOf(1)}},
        {"test by name", Filter("", "", "real test"), {IdOf(4)}},
        {"since a day", Filter("", "", "", "2027-01-02"), {IdOf(3), IdOf(4), IdOf(2)}},
        {"until a day includes all of it", Filter("", "", "", "", "2027-01-03"), {IdOf(3), IdOf(4), IdOf(2), IdOf(1)}},
        {"until a time", Filter("", "", "", "", "2027-01-02T09:00:00Z"), {IdOf(2), IdOf(1)}},
        {"all filters", Filter("alpha", "D:", "image", "2027-01-03", "2027-01-03"), {IdOf(3)}},
        {"nothing matches", Filter("gamma"), {}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<std::string> ids;
        ASSERT_TRUE(db.History(c.filter, [&](const store::CStoredRun& r) { return ids.push_back(r.strRunId), true; }, &strWhy));
        // Compares the ids in sequence, so a wrong order fails just as a missing run does.
        EXPECT_EQ(ids, c.ids);
    }
    // Asks SQLite how it would run a query by host, newest first. The plan's text must name
    // run_group, so renaming the index means changing this line as well.
    EXPECT_NE(Query(db.Handle(), "EXPLAIN QUERY PLAN SELECT * FROM run WHERE host='alpha' ORDER BY time DESC").find("USING INDEX run_group"),
              std::string::npos);
    std::string strFindWhy;
    // All four ids begin with these eight zeros. Find accepts a prefix only when it is not
    // ambiguous, and otherwise returns nothing and says so.
    EXPECT_FALSE(db.Find("00000000", &strFindWhy)) << "a prefix of several runs";
    EXPECT_NE(strFindWhy.find("more than one"), std::string::npos);
    const auto found = db.Find(IdOf(2), &strFindWhy);
    ASSERT_TRUE(found);
    // Run 2 is the estimate, so Find must bring back its bucket rows and tape rows along with the
    // run.
    EXPECT_EQ(found->buckets.size(), 2u);
    EXPECT_EQ(found->tape.size(), 6u);
}
