// SPDX-License-Identifier: GPL-3.0-or-later
// ulvo history, compare, import and report: the results database read and filled.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/Recording.h"
#include "cli/Ulvo.h"
#include "store/Compare.h"
#include "store/HtmlReport.h"
#include "store/ResultStore.h"

namespace cli
{

namespace
{

// Renders a figure for display. Stored runs use a negative number for a figure that is absent, so
// any negative becomes "-". Fixed(123.456, 2) gives "123.46".
std::string Fixed(double d, int nPlaces)
{
    if (d < 0)
        return "-";
    // A huge value can need more digits than fit here. snprintf then cuts the text short and still
    // ends it with a zero byte.
    char sz[48];
    std::snprintf(sz, sizeof sz, "%.*f", nPlaces, d);
    return sz;
}

// Opens the database for reading; the notice of a newer schema goes to
// standard error, as the runs are still shown.
bool OpenForReading(const CUlvoOptions& options, store::CResultStore* pDb, CCommandOutput* pOut)
{
    std::string strWhy;
    const std::string strPath = StorePathOf(options);
    if (strPath.empty())
    {
        Error(pOut, "no HOME, and no --store given");
        return false;
    }
    // The flag is false for the commands that only read; RunImport passes true because it writes.
    if (!pDb->Open(strPath, false, &strWhy))
    {
        Error(pOut, strWhy);
        return false;
    }
    if (pDb->ReadOnly())
        Error(pOut, pDb->Notice());
    return true;
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its
// quotes doubled.
std::string CsvField(const std::string& s)
{
    // Most fields need no quoting and go out as they are. A field such as 5" disk comes out as
    // "5"" disk", with the inner quote written twice by the loop below.
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Fills s with spaces up to n bytes. A string already that long is returned unchanged, which also
// keeps the unsigned subtraction from wrapping round to an enormous count.
std::string Padded(const std::string& s, std::size_t n)
{
    return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

} // namespace

// Prints the runs that match the filter in one of three forms: JSON lines, CSV or an aligned
// table. JSON is tested first, so it wins if both flags are set. JSON and CSV append each run as
// History hands it over, while the table has to collect its rows before it can lay them out.
int RunHistory(const CUlvoOptions& options, CCommandOutput* pOut)
{
    store::CResultStore db;
    if (!OpenForReading(options, &db, pOut))
        return kExitTestFailed;
    store::CHistoryFilter filter;
    filter.strHost = options.strHost;
    filter.strDrive = options.strFilterDrive;
    filter.strTest = options.strTest;
    filter.strSince = options.strSince;
    filter.strUntil = options.strUntil;
    std::string strWhy;
    bool bOk = true;
    if (options.bJson)
        bOk = db.History(filter,
                         [&](const store::CStoredRun& r)
                         {
                             // The run's stored JSON object goes out as it is, one to a line,
                             // which is the bare form that ResultText accepts on import.
                             pOut->strOut += r.strObject + "\n";
                             return true;
                         },
                         &strWhy);
    else if (options.bCsv)
    {
        // The 18 column names must stay in the same order as the fields array below, since nothing
        // else ties a value to its name.
        pOut->strOut += "run_id,time,host,user,version,command,test,drive,mount_point,device,"
                        "exit_status,mb_per_second,bytes_per_second,bytes_read,elapsed_seconds,"
                        "keeps_streaming,too_slow_for,error\r\n";
        bOk = db.History(
            filter,
            [&](const store::CStoredRun& r)
            {
                // A negative figure means there is none. CSV leaves the field empty rather than
                // using the table's "-", so that a numeric column holds only numbers.
                const auto num = [](double d) { return d < 0 ? std::string() : Fixed(d, 6); };
                const std::string fields[] = {
                    r.strRunId, r.strTime, r.strHost, r.strUser, r.strVersion, r.strCommand,
                    r.strTest, r.strDrive, r.strMountPoint, r.strDevice,
                    std::to_string(r.nExitStatus), num(r.dMBps), num(r.dBytesPerSecond),
                    r.nBytesRead < 0 ? std::string() : std::to_string(r.nBytesRead),
                    num(r.dElapsed), r.strKeeps, r.strTooSlow, r.strError};
                std::string strLine;
                for (const std::string& f : fields)
                    strLine += (strLine.empty() ? "" : ",") + CsvField(f);
                pOut->strOut += strLine + "\r\n";
                return true;
            },
            &strWhy);
    }
    else
    {
        // The headings are row 0, so they count towards the column widths, and a size of 1 after
        // the query means that no run was added.
        std::vector<std::vector<std::string>> rows = {
            {"TIME (UTC)", "HOST", "DRIVE", "MOUNT POINT", "TEST", "MB/S", "EXIT", "RUN"}};
        bOk = db.History(filter,
                         [&](const store::CStoredRun& r)
                         {
                             // A run without a test name shows its command instead. The run id is
                             // cut to its first 8 characters to keep the row short.
                             rows.push_back({r.strTime, r.strHost, r.strDrive, r.strMountPoint,
                                             r.strTest.empty() ? r.strCommand : r.strTest,
                                             Fixed(r.dMBps, 2), std::to_string(r.nExitStatus),
                                             r.strRunId.substr(0, 8)});
                             return true;
                         },
                         &strWhy);
        // Each column becomes as wide as its longest cell. The widths are known only once every
        // row has been seen.
        std::vector<std::size_t> widths(rows[0].size(), 0);
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], row[i].size());
        for (const auto& row : rows)
        {
            std::string strLine;
            // Columns are set apart by two extra spaces, so "D:" under the five-letter heading
            // DRIVE is padded to at least 7. The last cell gets no padding, which avoids spaces at
            // the line's end.
            for (std::size_t i = 0; i < row.size(); ++i)
                strLine += i + 1 < row.size() ? Padded(row[i], widths[i] + 2) : row[i];
            pOut->strOut += strLine + "\n";
        }
        if (rows.size() == 1)
            pOut->strOut += "(no recorded run matches)\n";
    }
    if (!bOk)
    {
        Error(pOut, strWhy);
        return kExitTestFailed;
    }
    return kExitOk;
}

// Looks up two runs and prints their comparison. The caller must supply two entries in
// options.runs. The first one that cannot be found ends the command with kExitNoSuchTarget, which
// scripts can tell from the kExitTestFailed of a database that did not open.
int RunCompare(const CUlvoOptions& options, CCommandOutput* pOut)
{
    store::CResultStore db;
    if (!OpenForReading(options, &db, pOut))
        return kExitTestFailed;
    std::optional<store::CStoredRun> runs[2];
    for (int i = 0; i < 2; ++i)
    {
        std::string strWhy;
        runs[i] = db.Find(options.runs[static_cast<std::size_t>(i)], &strWhy);
        if (!runs[i])
        {
            Error(pOut, strWhy);
            return kExitNoSuchTarget;
        }
    }
    pOut->strOut += store::CompareText(*runs[0], *runs[1]);
    return kExitOk;
}

namespace
{

// The JSON of one collected line: the line itself, or what follows an
// orchestrator's prefix ("host | CHANGED | rc=0 | (stdout) {...}").
// False with the reason when the line is no result.
bool ResultText(const std::string& strLine, std::string_view* pJson, std::string* pWhy)
{
    // The first brace is taken as the start of the object. When it is at position 0 the line is
    // bare JSON and both prefix checks below are passed over. The view handed back points into
    // strLine, so the line must outlive it.
    const std::size_t nBrace = strLine.find('{');
    if (nBrace == std::string::npos)
    {
        *pWhy = "no JSON object on the line";
        return false;
    }
    // The failure record is looked for first, because it usually lacks "(stdout)" too and would
    // otherwise get the vaguer reason below. In "web1 | FAILED! => {" the prefix contains "! =>".
    const std::string_view prefix(strLine.data(), nBrace);
    // Ansible's records of a host it could not run on: "FAILED! => {", "UNREACHABLE! => {".
    if (nBrace > 0 && prefix.find("! =>") != std::string_view::npos)
    {
        *pWhy = "an orchestrator's failure record, not a result";
        return false;
    }
    if (nBrace > 0 && prefix.find("(stdout)") == std::string_view::npos)
    {
        *pWhy = "text before the JSON object";
        return false;
    }
    *pJson = std::string_view(strLine).substr(nBrace);
    return true;
}

} // namespace

namespace
{

// Lines of one file read ahead, and what they parsed to.
struct CParsedLine
{
    // The line's number in its file, counted from 1, for the refusal message. When run is empty
    // the line was refused and strReason says why.
    std::size_t nLine = 0;
    std::optional<store::CStoredRun> run;
    std::string strReason;
};

// The unit of work passed between threads. The importing thread fills lines and numbers, one
// worker fills parsed, and the importing thread reads it after waiting for that worker. Only one
// thread touches a chunk at a time, so it has no lock.
struct CChunk
{
    std::vector<std::string> lines;
    // Runs parallel to lines: numbers[i] is where lines[i] stood in the file. The two differ from
    // a plain count because blank lines are dropped.
    std::vector<std::size_t> numbers;
    std::vector<CParsedLine> parsed;
};

// Runs on a worker thread and touches nothing but its own chunk. A bad line does not stop it: the
// reason is kept in that line's entry, and the importing thread reports it in file order.
void ParseChunk(CChunk* pChunk)
{
    pChunk->parsed.resize(pChunk->lines.size());
    for (std::size_t i = 0; i < pChunk->lines.size(); ++i)
    {
        CParsedLine& p = pChunk->parsed[i];
        p.nLine = pChunk->numbers[i];
        std::string_view json;
        if (ResultText(pChunk->lines[i], &json, &p.strReason))
            p.run = store::ParseRunObject(json, &p.strReason);
        // Packing is done here so that the single importing thread is left with little more than
        // the inserts.
        if (p.run)
            p.run->strPacked = store::PackObject(p.run->strObject); // here, beside the parse
    }
}

} // namespace

// Reads result lines from files or standard input into the database. Chunks are read in order,
// parsed in parallel and inserted in order by this thread alone, in transactions that may span
// several files. Refused lines are reported and counted, but do not change the exit status.
int RunImport(const CUlvoOptions& options, CCommandOutput* pOut)
{
    const std::string strPath = StorePathOf(options);
    store::CResultStore db;
    std::string strWhy;
    if (strPath.empty() || !db.Open(strPath, true, &strWhy))
    {
        Error(pOut, strPath.empty() ? "no HOME, and no --store given" : strWhy);
        return kExitTestFailed;
    }
    // The reading commands carry on with a notice in this case, but an import has to write, so it
    // stops here.
    if (db.ReadOnly())
    {
        Error(pOut, db.Notice());
        return kExitTestFailed;
    }
    db.SetBulk(true);
    // Batches: a failure loses no more than its own batch, and other writers
    // wait for one batch at most (a few seconds; the busy timeout is 30). Each
    // commit writes every index page the batch touched to the WAL, and the
    // run ids are random, so fewer, larger batches write far less: at a
    // million runs 200,000 a batch imports about 40 % faster than 20,000.
    constexpr std::size_t kBatch = 200000;
    // Lines are parsed on other threads, a few chunks ahead of the inserts.
    constexpr std::size_t kChunkLines = 2048;
    // hardware_concurrency may return 0 when the number is not known, and the lower bound of 1
    // keeps the import moving then. With the upper bound of 8, at most 8 x 2048 = 16,384 lines are
    // held in the queue.
    const std::size_t nAhead = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // nNew and nKnown count committed runs only. The nBatch counters are provisional and are added
    // to them once the commit succeeds, so the closing summary never counts a run that was rolled
    // back.
    std::size_t nNew = 0, nKnown = 0, nRefused = 0, nInBatch = 0, nBatchNew = 0, nBatchKnown = 0;
    bool bFailed = false;
    auto commit = [&]
    {
        // With no transaction open there is nothing to commit, as after an input whose lines were
        // all refused.
        if (nInBatch == 0)
            return true;
        if (!db.Commit(&strWhy))
            return false;
        nNew += nBatchNew;
        nKnown += nBatchKnown;
        nInBatch = nBatchNew = nBatchKnown = 0;
        return true;
    };
    auto store = [&](const std::string& strFile, CChunk& chunk)
    {
        for (CParsedLine& p : chunk.parsed)
        {
            if (bFailed)
                return;
            if (!p.run)
            {
                ++nRefused;
                Error(pOut, "import: " + strFile + ":" + std::to_string(p.nLine) +
                                ": refused: " + p.strReason);
                continue;
            }
            // The transaction is opened by the first accepted line of a batch, so refused lines
            // never hold one open.
            if (nInBatch == 0 && !db.Begin(&strWhy))
            {
                bFailed = true;
                return;
            }
            bool bNew = false;
            // A failed insert undoes the whole open batch, and its counters are cleared with it.
            // Batches committed earlier stay.
            if (!db.Insert(*p.run, &bNew, &strWhy))
            {
                db.Rollback();
                nInBatch = nBatchNew = nBatchKnown = 0;
                bFailed = true;
                return;
            }
            // Runs already known count towards the batch size as well. With 450,000 accepted lines
            // there are commits at 200,000 and 400,000, and the last 50,000 wait for the commit
            // after the file loop.
            ++nInBatch;
            ++(bNew ? nBatchNew : nBatchKnown);
            if (nInBatch >= kBatch && !commit())
                bFailed = true;
        }
    };
    for (const std::string& strFile : options.files)
    {
        std::ifstream file;
        std::istream* pIn = &std::cin;
        if (strFile != "-")
        {
            file.open(strFile);
            if (!file)
            {
                Error(pOut, "import: cannot read " + strFile + ": " + std::strerror(errno));
                bFailed = true;
                continue;
            }
            pIn = &file;
        }
        // The chunks in file order, each with the future of its parse.
        std::deque<std::pair<std::unique_ptr<CChunk>, std::future<void>>> ahead;
        // Assigning a new future waits for the task held before, as std::async futures do, so no
        // more than one release task is pending at a time.
        std::future<void> reaper;
        std::size_t nLine = 0;
        bool bEnd = false;
        // Goes on until the input has ended and the queue is drained, or until something fails.
        while (!bFailed && (!bEnd || !ahead.empty()))
        {
            while (!bEnd && ahead.size() < nAhead)
            {
                auto pChunk = std::make_unique<CChunk>();
                std::string strLine;
                while (pChunk->lines.size() < kChunkLines && std::getline(*pIn, strLine))
                {
                    // Counted before the blank check, so that refusal messages give the line
                    // number an editor would show.
                    ++nLine;
                    if (strLine.find_first_not_of(" \t\r") == std::string::npos)
                        continue;
                    pChunk->lines.push_back(std::move(strLine));
                    pChunk->numbers.push_back(nLine);
                }
                // A chunk that is not full means the input ran out: 5,000 lines give 2048, 2048
                // and 904. With exactly 4,096 lines a third, empty chunk ends the loop, and
                // parsing it does nothing.
                bEnd = pChunk->lines.size() < kChunkLines;
                // Taken before the pointer is moved into the queue. The chunk itself stays where
                // it is on the heap, so the worker's pointer remains valid.
                CChunk* p = pChunk.get();
                ahead.emplace_back(std::move(pChunk),
                                   std::async(std::launch::async, [p] { ParseChunk(p); }));
            }
            // Waits for the oldest chunk even if later ones are ready, which keeps inserts and
            // messages in file order. It also rethrows an exception from the worker.
            ahead.front().second.get();
            store(strFile, *ahead.front().first);
            // Freed on another thread too: thousands of strings.
            reaper = std::async(std::launch::async, [p = std::move(ahead.front().first)] {});
            ahead.pop_front();
        }
        // After a failure some chunks may still be in the hands of their workers, so these are
        // waited for before the queue is destroyed.
        for (auto& a : ahead)
            a.second.wait();
    }
    if (!bFailed && !commit())
        bFailed = true;
    // strWhy stays empty when the failure was a file that could not be opened, which has already
    // been reported by name.
    if (bFailed && !strWhy.empty())
        Error(pOut, "import: " + strWhy + " (the runs counted below are kept)");
    pOut->strOut += std::to_string(nNew) + " new, " + std::to_string(nKnown) +
                    " already known, " + std::to_string(nRefused) + " refused\n";
    return bFailed ? kExitTestFailed : kExitOk;
}

// Writes the HTML page to standard output or to a file. Unlike the other commands it does not
// gather its result in pOut, which receives only the errors.
int RunReport(const CUlvoOptions& options, CCommandOutput* pOut)
{
    store::CResultStore db;
    if (!OpenForReading(options, &db, pOut))
        return kExitTestFailed;
    std::string strWhy;
    const std::string strTitle = "Ostrevane: disk rates for backup";
    if (options.strHtmlFile.empty())
    {
        // Streamed: a large page is not held in memory.
        std::fflush(stdout);
        // The flush is part of the check, since a full disk or a closed pipe may show only when
        // buffered output is written out.
        if (!store::WriteHtmlReport(db, stdout, strTitle, &strWhy) || std::fflush(stdout) != 0)
        {
            Error(pOut, strWhy.empty() ? std::string("write error: ") + std::strerror(errno)
                                       : strWhy);
            return kExitWriteFailed;
        }
        return kExitOk;
    }
    // Written beside the file and renamed over it: a failed write leaves
    // what was there.
    const std::string strTemp = options.strHtmlFile + ".part";
    std::FILE* f = std::fopen(strTemp.c_str(), "w");
    if (!f)
    {
        Error(pOut, "cannot write " + options.strHtmlFile + ": " + std::strerror(errno));
        return kExitWriteFailed;
    }
    const bool bOk = store::WriteHtmlReport(db, f, strTitle, &strWhy);
    // fflush hands the data to the system and fsync puts it on the disk. Both come before the
    // rename, so the final name is not given to a page whose content has yet to be stored.
    const bool bFlushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    const int nErr = errno;
    std::fclose(f);
    // The conditions are tested in order, so the rename is tried only after a complete write. On
    // failure the partial file is removed and the earlier report keeps its name.
    if (!bOk || !bFlushed || std::rename(strTemp.c_str(), options.strHtmlFile.c_str()) != 0)
    {
        std::remove(strTemp.c_str());
        Error(pOut, "cannot write " + options.strHtmlFile + ": " +
                        (strWhy.empty() ? std::strerror(nErr) : strWhy));
        return kExitWriteFailed;
    }
    return kExitOk;
}

} // namespace cli
