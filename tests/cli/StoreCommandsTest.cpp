// SPDX-License-Identifier: GPL-3.0-or-later
// ulvo's commands of the results database, in-process: import counts each
// line once and says why a line is refused; history filters and prints the
// table, the JSON lines and RFC 4180 CSV; compare gives each figure's ratio
// and both runs' tape answers; their options are checked.

#include <gtest/gtest.h>

#include "../store/StoreFixtures.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "store/ResultStore.h"
#include "support/core/TempTree.h"

using namespace storetest;

namespace
{

// Fills in just the command and the store path; every other option keeps its default and the
// option parser is not run, so its checks play no part in the tests that start from here.
cli::CUlvoOptions StoreOptions(cli::ECommand nCommand, const std::string& strStore)
{
    cli::CUlvoOptions o;
    o.nCommand = nCommand;
    o.strStore = strStore;
    return o;
}

// Counts newline characters, so a last line without one is not counted, while a CSV row ending in
// CRLF counts once.
int CountLines(const std::string& s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(UlvoImport, EachRunOnceAndEachRefusalWithItsReason)
{
    testsupport::CTempTree tree;
    // The test adds no db folder itself; it hands the import a store path inside one and expects
    // success.
    const std::string strStore = tree.Path("db/results.sqlite");
    CRunFacts a;
    a.strId = IdOf(1);
    CRunFacts b; // an older line: no run id
    b.strHost = "beta";
    CRunFacts c;
    c.strHost = "gamma";
    c.strId = IdOf(3);
    const std::string strLines =
        RunLine(a) + "\n" + RunLine(b) + "\n\n" + RunLine(a) + "\n" +
        // As Ansible's one-line output has them, prefix and all.
        "gamma | CHANGED | rc=0 | (stdout) " + RunLine(c) + "\n" +
        "delta | FAILED! => {\"changed\": false, \"msg\": \"unreachable\"}\n" +
        "epsilon | FAILED | rc=4 | (stdout)  | (stderr) ulvo: cannot open /dev/sda\n" +
        "{\"layout\":\"ulvo-result\",\"host\":\"h\",\"time\":\"t\",\"command\":\"drives\"}\n" +
        "{\"layout\":\"ulvo-result\",\"host\":\"h\"\n";
    ASSERT_TRUE(tree.AddText("runs.jsonl", strLines));
    cli::CUlvoOptions o = StoreOptions(cli::ECommand::kImport, strStore);
    o.files = {tree.Path("runs.jsonl")};
    cli::CCommandOutput out;
    // Refused lines do not make the import fail: the exit code stays 0, the tally goes to standard
    // output and the reasons go to standard error.
    EXPECT_EQ(cli::RunImport(o, &out), 0) << out.strErr;
    EXPECT_EQ(out.strOut, "3 new, 1 already known, 4 refused\n");
    const std::string strFile = tree.Path("runs.jsonl");
    for (const std::string& strRefusal :
         {strFile + ":6: refused: an orchestrator's failure record, not a result",
          strFile + ":7: refused: no JSON object on the line",
          strFile + ":8: refused: a drive list, not a run",
          strFile + ":9: refused: not JSON"})
        EXPECT_NE(out.strErr.find("ulvo: import: " + strRefusal), std::string::npos) << out.strErr;
    // Exactly one message per refused line, so neither the empty line nor the repeated run leaves
    // one.
    EXPECT_EQ(CountLines(out.strErr), 4);

    // Again, and from a second copy: nothing new, the line without an id too.
    ASSERT_TRUE(tree.AddText("copy.jsonl", RunLine(b) + "\n" + RunLine(c) + "\n"));
    // The first file now gives four known lines (1, 2, 4 and 5) and the copy gives two more, hence
    // 6. The four refusals recur because a refused line is judged afresh on each import.
    o.files = {tree.Path("runs.jsonl"), tree.Path("copy.jsonl")};
    cli::CCommandOutput again;
    EXPECT_EQ(cli::RunImport(o, &again), 0);
    EXPECT_EQ(again.strOut, "0 new, 6 already known, 4 refused\n");

    cli::CCommandOutput missing;
    o.files = {tree.Path("nosuch.jsonl")};
    // A file that cannot be read does change the exit code, unlike a refused line inside a
    // readable one.
    EXPECT_EQ(cli::RunImport(o, &missing), 1);
    EXPECT_NE(missing.strErr.find("cannot read " + tree.Path("nosuch.jsonl") + ": No such file"),
              std::string::npos);
}

TEST(UlvoHistory, TableJsonAndCsv)
{
    testsupport::CTempTree tree;
    const std::string strStore = tree.Path("results.sqlite");
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strStore, true, &strWhy));
    std::vector<std::string> lines;
    // Three runs a day apart at 100, 200 and 300 MB/s: two of alpha's, the second one failed, then
    // one of beta's. The day is a single digit after a fixed 0, so this pattern holds for nine
    // runs at most.
    for (int i = 0; i < 3; ++i)
    {
        CRunFacts s;
        s.strHost = i == 2 ? "beta" : "alpha";
        s.strTime = "2027-01-0" + std::to_string(i + 1) + "T10:00:00Z";
        s.strId = IdOf(i + 1);
        s.dMBps = 100 * (i + 1);
        // The comma joins both assignments into one statement, so the exit status also changes for
        // the middle run only. The text carries its backslashes already, as it stands inside a
        // JSON string; the CSV check below sees plain quotes.
        if (i == 1)
            s.strError = "read error at \\\"sector\\\" 8, giving up", s.nExit = 1;
        // Kept to compare with the JSON output, which has to give back the very same text.
        lines.push_back(RunLine(s));
        bool bNew = false;
        ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
    }
    // Closed before the commands run, since each of them gets only the path and opens the store
    // itself.
    db.Close();

    cli::CUlvoOptions o = StoreOptions(cli::ECommand::kHistory, strStore);
    o.bJson = true;
    cli::CCommandOutput json;
    ASSERT_EQ(cli::RunHistory(o, &json), 0) << json.strErr;
    // The stored objects as they came, newest first.
    EXPECT_EQ(json.strOut, lines[2] + "\n" + lines[1] + "\n" + lines[0] + "\n");

    o.bJson = false;
    o.bCsv = true;
    o.strHost = "alpha";
    cli::CCommandOutput csv;
    ASSERT_EQ(cli::RunHistory(o, &csv), 0);
    const std::string strHeader =
        "run_id,time,host,user,version,command,test,drive,mount_point,device,exit_status,"
        "mb_per_second,bytes_per_second,bytes_read,elapsed_seconds,keeps_streaming,too_slow_for,"
        "error\r\n";
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // header comes first. It ends the test on failure, as the row checks rely on these columns.
    ASSERT_EQ(csv.strOut.rfind(strHeader, 0), 0u) << csv.strOut;
    EXPECT_EQ(CountLines(csv.strOut), 3) << "the header and alpha's two runs";
    // A field with a comma or quotes is quoted, its quotes doubled.
    EXPECT_NE(csv.strOut.find(",\"read error at \"\"sector\"\" 8, giving up\"\r\n"), std::string::npos)
        << csv.strOut;
    // The rate is in units of 1048576 bytes: 100 of them make 104857600 bytes per second, and
    // 536870912 bytes at that rate take 5.12 seconds. The empty field before the LTO list is
    // keeps_streaming, the one at the end is the error.
    EXPECT_NE(csv.strOut.find(IdOf(1) + ",2027-01-01T10:00:00Z,alpha,ann,1.1,image,Image Test,D:,"
                              "/srv/data,/dev/sdb1,0,100.000000,104857600.000000,536870912,"
                              "5.120000,,LTO-5 LTO-6 LTO-7 LTO-8 LTO-9 LTO-10,\r\n"),
              std::string::npos)
        << csv.strOut;

    // The options object is reused, so the CSV flag and the host filter must be cleared or they
    // would narrow this query too.
    o.bCsv = false;
    o.strHost.clear();
    o.strSince = "2027-01-02";
    cli::CCommandOutput table;
    ASSERT_EQ(cli::RunHistory(o, &table), 0);
    // The header and two runs: a bare date as the lower bound lets in the run at 10:00 on that
    // same day.
    EXPECT_EQ(CountLines(table.strOut), 3);
    EXPECT_EQ(table.strOut.rfind("TIME (UTC)            HOST   DRIVE  MOUNT POINT  TEST        MB/S    EXIT  RUN\n", 0), 0u)
        << table.strOut;
    // The last column holds only the first eight characters of the run id.
    EXPECT_NE(table.strOut.find("2027-01-03T10:00:00Z  beta   D:     /srv/data    Image Test  300.00  0     00000000\n"),
              std::string::npos)
        << table.strOut;

    // A store that does not exist is reported as an error, not shown as an empty history.
    o.strStore = tree.Path("none.sqlite");
    cli::CCommandOutput none;
    EXPECT_EQ(cli::RunHistory(o, &none), 1);
    EXPECT_EQ(none.strErr, "ulvo: no results database at " + tree.Path("none.sqlite") + "\n");
}

TEST(UlvoCompare, EachFigureItsRatioAndBothTapeAnswers)
{
    testsupport::CTempTree tree;
    const std::string strStore = tree.Path("results.sqlite");
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(strStore, true, &strWhy));
    CRunFacts a;
    a.strId = "aaaaaaaa-0000-4000-8000-000000000001";
    a.dMBps = 150; // 157 decimal MB/s: LTO-5 only
    // Copies every fact of the first run, so the id must be replaced or both would be the same
    // run. The bytes read stay equal, which gives the ratio 1.000 below.
    CRunFacts b = a;
    b.strId = "bbbbbbbb-0000-4000-8000-000000000002";
    b.dMBps = 300; // 314: up to LTO-7
    b.strHost = "beta";
    bool bNew = false;
    ASSERT_TRUE(db.Add(ParsedRun(a), &bNew, &strWhy));
    ASSERT_TRUE(db.Add(ParsedRun(b), &bNew, &strWhy));
    db.Close();
    cli::CUlvoOptions o = StoreOptions(cli::ECommand::kCompare, strStore);
    // Runs are named by the start of their id, and upper case matches the lower-case id.
    o.runs = {"aaaa", "BBBBBBBB"};
    cli::CCommandOutput out;
    ASSERT_EQ(cli::RunCompare(o, &out), 0) << out.strErr;
    // The ratio is the second run over the first: 300 / 150 is 2.000. The times follow from 512 MB
    // read, 512 / 150 = 3.4133 and 512 / 300 = 1.7067 seconds, so their ratio is 0.500. The
    // newline added to each expected line also proves that nothing follows it, such as a ratio for
    // the host.
    for (const char* pszLine : {"host                   alpha                                 beta",
                                "rate.mb_per_second     150                                   300                                   2.000",
                                "elapsed_seconds        3.4133                                1.7067                                0.500",
                                "bytes_read             536870912                             536870912                             1.000",
                                "tape LTO-5             keeps streaming                       keeps streaming                       same",
                                "tape LTO-7             too slow                              keeps streaming                       differs",
                                "tape LTO-8             too slow                              too slow                              same"})
        EXPECT_NE(out.strOut.find(std::string(pszLine) + "\n"), std::string::npos) << pszLine << "\n" << out.strOut;
    o.runs = {"aaaa", "cccc"};
    cli::CCommandOutput missing;
    // An unknown run has its own exit code, 3, apart from the 1 that history gives for a missing
    // store.
    EXPECT_EQ(cli::RunCompare(o, &missing), 3);
    EXPECT_EQ(missing.strErr, "ulvo: no run cccc in " + strStore + "\n");
}

TEST(UlvoStoreOptions, ParsedAndRefused)
{
    // Each entry is the argument list without the program name, beginning with the command, and
    // the exact message expected. At least one argument is required, because the trace below reads
    // the first one unchecked.
    const struct
    {
        std::vector<std::string> args;
        std::string strError; // empty: accepted
    } kCases[] = {
        {{"history", "--host", "alpha", "--drive", "D:", "--test", "image", "--since", "2027-01-01", "--until=2027-01-04T10:00:00Z", "--csv"}, ""},
        {{"history", "--mount", "/srv", "--json", "--store", "/tmp/x.sqlite"}, ""},
        {{"compare", "aaaa", "bbbb"}, ""},
        {{"import", "a.jsonl", "b.jsonl", "-"}, ""},
        {{"report", "--html", "r.html"}, ""},
        {{"image", "D:", "--no-store"}, ""},
        {{"image", "D:", "--store", "/tmp/x.sqlite"}, ""},
        {{"history", "--since", "last week"}, "'last week' is no date: give 2027-01-04 or 2027-01-04T10:30:00Z (UTC)"},
        {{"history", "--json", "--csv"}, "options '--json' and '--csv' exclude each other"},
        {{"history", "--host"}, "option '--host' needs a value"},
        {{"compare", "aaaa"}, "'compare' needs two runs: give their ids as 'ulvo history' shows them"},
        {{"import"}, "'import' needs a file of JSON lines ('-': standard input)"},
        {{"report", "extra"}, "'report' takes no arguments"},
        {{"image", "D:", "--host", "x"}, "options '--host', '--drive', '--mount', '--test', '--since' and '--until' apply to 'history' only"},
        {{"image", "D:", "--csv"}, "option '--csv' applies to 'history' only"},
        {{"history", "--no-store"}, "option '--no-store' applies to the tests only"},
        {{"drives", "--no-store"}, "options '--store' and '--no-store' apply to the tests and the history commands"},
        {{"report", "--log", "x"}, "options '--log', '--network' and '--network-timeout' apply to the measurements only"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const cli::CParseResult r = cli::ParseOptions(c.args);
        // Acceptance and message are checked together: an accepted line must also leave the error
        // text empty.
        EXPECT_EQ(r.bOk, c.strError.empty()) << r.strError;
        EXPECT_EQ(r.strError, c.strError);
    }
    // Both spellings, a value after an equals sign and a value as the next argument, must reach
    // the options.
    const cli::CParseResult h = cli::ParseOptions({"history", "--host=alpha", "--until", "2027-01-04"});
    ASSERT_TRUE(h.bOk);
    EXPECT_EQ(h.options.strHost, "alpha");
    EXPECT_EQ(h.options.strUntil, "2027-01-04");
    // The parser only takes the two ids in their order; whether such runs exist is settled later
    // by the compare command.
    const cli::CParseResult cmp = cli::ParseOptions({"compare", "x1", "x2"});
    EXPECT_EQ(cmp.options.runs, (std::vector<std::string>{"x1", "x2"}));
}
