// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ResultStore.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

#include "store/Sqlite.h"

namespace store
{

namespace
{

// Long enough for an import's batch (a few seconds) to end first.
constexpr int kBusyMilliseconds = 30000;

// Each step brings the schema from its index to the next version. A new
// version is one more step at the end; steps are never changed once shipped.
const char* const kSteps[] = {
    // 0 -> 1: the runs, their size classes and their tape answers.
    "CREATE TABLE run("
    "  id INTEGER PRIMARY KEY,"
    "  run_id TEXT NOT NULL UNIQUE,"
    "  time TEXT NOT NULL,"
    "  host TEXT NOT NULL,"
    "  user TEXT NOT NULL DEFAULT '',"
    "  version TEXT NOT NULL DEFAULT '',"
    "  command TEXT NOT NULL,"
    "  test TEXT NOT NULL DEFAULT '',"
    "  drive TEXT NOT NULL DEFAULT '',"
    "  mount_point TEXT NOT NULL DEFAULT '',"
    "  device TEXT NOT NULL DEFAULT '',"
    "  exit_status INTEGER NOT NULL DEFAULT 0,"
    "  error TEXT NOT NULL DEFAULT '',"
    "  mb_per_second REAL,"
    "  bytes_per_second REAL,"
    "  bytes_read INTEGER,"
    "  elapsed_seconds REAL,"
    "  keeps_streaming TEXT NOT NULL DEFAULT '',"
    "  too_slow_for TEXT NOT NULL DEFAULT '',"
    "  object BLOB NOT NULL);" // the JSON object, compressed (store/RunObject.h)
    "CREATE TABLE bucket("
    "  run INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,"
    "  ord INTEGER NOT NULL,"
    "  lower_bound_bytes INTEGER, files INTEGER, kilobytes REAL, average_bytes INTEGER,"
    "  samples INTEGER, series_seconds REAL, time_seconds REAL, rate_mb_per_second REAL,"
    "  PRIMARY KEY(run, ord)) WITHOUT ROWID;"
    "CREATE TABLE tape("
    "  run INTEGER NOT NULL REFERENCES run(id) ON DELETE CASCADE,"
    "  ord INTEGER NOT NULL,"
    "  generation TEXT NOT NULL,"
    "  answer TEXT NOT NULL,"
    "  native_mb_per_second REAL,"
    "  PRIMARY KEY(run, ord)) WITHOUT ROWID;",
    // 1 -> 2: a host's history and the report read by index, not by a scan
    // (one index serves both: a host's runs are its first column).
    "CREATE INDEX run_group ON run(host, mount_point, command, time);",
    // 2 -> 3: the lowest step of speed matching, which later layouts give.
    "ALTER TABLE tape ADD COLUMN lowest_mb_per_second REAL;",
};
// Migrate indexes kSteps up to kSchemaVersion - 1, so a step added without raising the constant,
// or the reverse, stops the build.
static_assert(std::size(kSteps) == CResultStore::kSchemaVersion);

// RowOf reads these by position, 0 for id to 18 for too_slow_for. A new column has to be placed in
// both, and queries that want the object append it as column 19.
constexpr char kColumns[] =
    "id, run_id, time, host, user, version, command, test, drive, mount_point, device,"
    " exit_status, error, mb_per_second, bytes_per_second, bytes_read, elapsed_seconds,"
    " keeps_streaming, too_slow_for";

// Builds a run from the current row of a query over kColumns. bObject may be true only if the
// query also selected object as column 19. The tape and buckets members stay empty; Find fills
// them.
CStoredRun RowOf(const CStatement& s, bool bObject)
{
    CStoredRun r;
    r.nRow = s.Int(0);
    r.strRunId = s.Text(1);
    r.strTime = s.Text(2);
    r.strHost = s.Text(3);
    r.strUser = s.Text(4);
    r.strVersion = s.Text(5);
    r.strCommand = s.Text(6);
    r.strTest = s.Text(7);
    r.strDrive = s.Text(8);
    r.strMountPoint = s.Text(9);
    r.strDevice = s.Text(10);
    r.nExitStatus = static_cast<int>(s.Int(11));
    r.strError = s.Text(12);
    // NULL becomes -1, the mark for "not measured"; Insert turns negative values back into NULL.
    r.dMBps = s.IsNull(13) ? -1 : s.Real(13);
    r.dBytesPerSecond = s.IsNull(14) ? -1 : s.Real(14);
    r.nBytesRead = s.IsNull(15) ? -1 : s.Int(15);
    r.dElapsed = s.IsNull(16) ? -1 : s.Real(16);
    r.strKeeps = s.Text(17);
    r.strTooSlow = s.Text(18);
    if (bObject)
        r.strObject = UnpackObject(s.BlobView(19));
    return r;
}

// "d", "d:", "D:" -> "D:"; anything else as given.
std::string DriveKey(const std::string& s)
{
    // The length is tested before s[0] is read, so an empty text falls through. The casts matter
    // because isalpha and toupper are undefined for negative char values.
    if ((s.size() == 1 || (s.size() == 2 && s[1] == ':')) && std::isalpha(static_cast<unsigned char>(s[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])))) + ":";
    return s;
}

// Makes a folder and its missing parents, outermost first. For /a/b/c with only /a present, the
// calls go down to /a, then /a/b and /a/b/c are made on the way back.
bool MakeFolders(const std::string& strFolder, std::string* pWhy)
{
    // Reached for a file directly under the root: the part before the slash in "/x" is empty and
    // needs no folder.
    if (strFolder.empty())
        return true;
    struct stat st{};
    if (::stat(strFolder.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return true;
        *pWhy = strFolder + " is not a folder";
        return false;
    }
    const std::size_t n = strFolder.find_last_of('/');
    if (n != std::string::npos && n > 0 && !MakeFolders(strFolder.substr(0, n), pWhy))
        return false;
    // 0700 keeps new folders to their owner. EEXIST is no failure, as another process may have
    // made the folder since the stat above.
    if (::mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        *pWhy = "cannot make the folder " + strFolder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

// A text of ten characters is taken as a date and becomes the first second of that day; a full
// time passes unchanged.
std::string SinceBound(const std::string& strWhen)
{
    return strWhen.size() == 10 ? strWhen + "T00:00:00Z" : strWhen;
}

// The end of the day, since History compares with <=: 2027-01-04 becomes 2027-01-04T23:59:59Z, so
// runs of that day are included.
std::string UntilBound(const std::string& strWhen)
{
    return strWhen.size() == 10 ? strWhen + "T23:59:59Z" : strWhen;
}

// Checks the shape of the text, digits and separators in their places, and not whether the date
// exists in the calendar.
bool IsTimeBound(const std::string& s)
{
    // 2027-01-04, or 2027-01-04T10:30:00Z (the form the runs carry)
    auto digits = [&](std::size_t b, std::size_t n)
    {
        // The index is tested against the size, so digits may be asked about positions beyond the
        // end.
        for (std::size_t i = b; i < b + n; ++i)
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    };
    // The size test stands before s[4] and s[7] are read; && stops there for a shorter text.
    const bool bDate = digits(0, 4) && s.size() >= 10 && s[4] == '-' && digits(5, 2) &&
                       s[7] == '-' && digits(8, 2);
    if (!bDate)
        return false;
    if (s.size() == 10)
        return true;
    return s.size() == 20 && s[10] == 'T' && digits(11, 2) && s[13] == ':' && digits(14, 2) &&
           s[16] == ':' && digits(17, 2) && s[19] == 'Z';
}

// Statements kept between calls so a batch does not prepare them for each run. Begin makes the two
// inserts, Insert the tape statements as needed, and TapeOf its own query. They belong to the open
// connection and go with it in Close.
struct CResultStore::CPrepared
{
    CStatement insertRun, insertBucket, findTape;
    // The tape rows of a run in one statement, by their count.
    std::vector<CStatement> insertTape;
};

CResultStore::CResultStore() = default;

CResultStore::~CResultStore()
{
    Close();
}

// May be called with nothing open. The statements go before the connection, because
// sqlite3_close_v2 keeps a connection alive while statements on it remain.
void CResultStore::Close()
{
    m_pPrepared.reset();
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

// Reads the last error from the connection, so call it before Close and before another SQLite call
// can replace the message.
std::string CResultStore::Reason(const std::string& strWhat) const
{
    std::string s = strWhat + " in " + m_strPath + ": ";
    s += m_pDb ? sqlite3_errmsg(m_pDb) : "no database";
    // The system's reason too: "disk I/O error" alone does not say the disk is full.
    if (const int nErrno = m_pDb ? sqlite3_system_errno(m_pDb) : 0; nErrno != 0)
        s += std::string(" (") + std::strerror(nErrno) + ")";
    return s;
}

// Runs one or more statements separated by semicolons; SQLite stops at the first that fails. pWhy
// is written on failure alone.
bool CResultStore::Exec(const char* pszSql, std::string* pWhy)
{
    char* pszError = nullptr;
    if (sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError) == SQLITE_OK)
        return true;
    *pWhy = m_strPath + ": " + (pszError ? pszError : sqlite3_errmsg(m_pDb));
    // SQLite allocated this message, so its own free must release it; a null pointer is allowed.
    sqlite3_free(pszError);
    return false;
}

// Opens or creates the file, checks its schema version, then sets up WAL and migrates if it may
// write. Failures after the first open close the handle again. Go by the return value: pWhy can
// hold the reason for a read-only fallback although Open succeeds.
bool CResultStore::Open(const std::string& strPath, bool bCreate, std::string* pWhy)
{
    Close();
    m_strPath = strPath;
    m_bReadOnly = false;
    m_strNotice.clear();
    struct stat st{};
    // Looked up before SQLite opens the path, because opening may create the file.
    const bool bExists = ::stat(strPath.c_str(), &st) == 0;
    if (!bExists && !bCreate)
    {
        *pWhy = "no results database at " + strPath;
        return false;
    }
    if (!bExists)
    {
        const std::size_t n = strPath.find_last_of('/');
        if (n != std::string::npos && !MakeFolders(strPath.substr(0, n), pWhy))
            return false;
    }
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use this object
    // at the same time.
    const int nFlags = SQLITE_OPEN_READWRITE | (bCreate ? SQLITE_OPEN_CREATE : 0) |
                       SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(strPath.c_str(), &m_pDb, nFlags, nullptr) != SQLITE_OK)
    {
        // A file this user may read but not write: what it holds can still be shown.
        *pWhy = Reason("cannot open the results database");
        // SQLite usually hands out a handle even when opening fails. It had to stay until Reason
        // had read it, and is released before the second try.
        Close();
        if (bExists && sqlite3_open_v2(strPath.c_str(), &m_pDb, SQLITE_OPEN_READONLY, nullptr) ==
                           SQLITE_OK)
        {
            m_bReadOnly = true;
            m_strNotice = *pWhy + "; opened read-only";
        }
        else
        {
            Close();
            return false;
        }
    }
    // The timeout belongs to the connection, not the file, so the read-only reopening below sets
    // it again.
    sqlite3_busy_timeout(m_pDb, kBusyMilliseconds);
    sqlite3_extended_result_codes(m_pDb, 1);
    // Stays -1 if no row comes back. SQLite does not read the file when opening it, so a file that
    // is no database shows up at this query. A new, empty file answers 0.
    int nVersion = -1;
    {
        CStatement s(m_pDb, "PRAGMA user_version");
        if (s.Step() == SQLITE_ROW)
            nVersion = static_cast<int>(s.Int(0));
    }
    if (nVersion < 0)
    {
        *pWhy = Reason("cannot read the results database");
        Close();
        return false;
    }
    // A read-only database keeps the version found in the file; one that was brought forward gets
    // kSchemaVersion at the end.
    m_nSchema = nVersion;
    if (nVersion > kSchemaVersion)
    {
        // Written by a newer program: read what this one understands, write nothing.
        m_strNotice = "the results database " + strPath + " has schema version " +
                      std::to_string(nVersion) + ", newer than this program's " +
                      std::to_string(kSchemaVersion) + ": opened read-only, nothing is recorded";
        // Access mode is fixed when a connection is opened, so turning read-only takes a new one.
        Close();
        if (sqlite3_open_v2(strPath.c_str(), &m_pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        {
            *pWhy = Reason("cannot open the results database");
            Close();
            return false;
        }
        sqlite3_busy_timeout(m_pDb, kBusyMilliseconds);
        m_bReadOnly = true;
        return true;
    }
    // Returns before the journal mode and the migration, which would write to the file.
    if (m_bReadOnly)
        return true;
    // WAL: readers never wait for the writer, and a writer killed mid-way
    // leaves its frames uncommitted, which the next open discards.
    {
        CStatement s(m_pDb, "PRAGMA journal_mode=WAL");
        if (s.Step() != SQLITE_ROW)
        {
            *pWhy = Reason("cannot use the results database");
            Close();
            return false;
        }
    }
    // SQLite does not save these two settings in the file, so each writable open sets them.
    // foreign_keys has no effect inside a transaction, hence its place before Migrate.
    if (!Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON", pWhy))
    {
        Close();
        return false;
    }
    if (nVersion < kSchemaVersion && !Migrate(nVersion, pWhy))
    {
        Close();
        return false;
    }
    m_nSchema = kSchemaVersion;
    return true;
}

// Runs the missing schema steps and the new version number in one transaction, so other
// connections see either the old schema or the finished one.
bool CResultStore::Migrate(int nFrom, std::string* pWhy)
{
    // One writer brings it forward; the others wait, then find it done.
    if (!Exec("BEGIN IMMEDIATE", pWhy))
        return false;
    // The version is read again under the write lock, as another process may have migrated during
    // the wait. If it went from 0 to 3 meanwhile, no step runs and an empty transaction is
    // committed.
    int nNow = nFrom;
    {
        CStatement s(m_pDb, "PRAGMA user_version");
        if (s.Step() == SQLITE_ROW)
            nNow = static_cast<int>(s.Int(0));
    }
    // Step n leads from version n to n + 1: a new file runs steps 0, 1 and 2, a file at version 2
    // just the last.
    for (int n = nNow; n < kSchemaVersion; ++n)
        if (!Exec(kSteps[n], pWhy))
        {
            Rollback();
            *pWhy = "cannot bring the schema of " + *pWhy;
            return false;
        }
    const std::string strSet = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (nNow < kSchemaVersion && !Exec(strSet.c_str(), pWhy))
    {
        Rollback();
        return false;
    }
    if (!Exec("COMMIT", pWhy))
    {
        Rollback();
        return false;
    }
    return true;
}

// Opens the write transaction for any number of Insert calls, to be ended by Commit or Rollback.
// Insert relies on the statements made here.
bool CResultStore::Begin(std::string* pWhy)
{
    if (!m_pDb || m_bReadOnly)
    {
        *pWhy = m_pDb ? m_strNotice : "no results database open";
        return false;
    }
    // TapeOf may have made this object already, without the inserts, so insertRun is tested on its
    // own below.
    if (!m_pPrepared)
        m_pPrepared = std::make_unique<CPrepared>();
    if (!m_pPrepared->insertRun.Ok())
    {
        // run_id is UNIQUE, so OR IGNORE skips a run already stored instead of failing. The 19
        // placeholders stand in the order of the numbers Insert binds.
        m_pPrepared->insertRun = CStatement(
            m_pDb, "INSERT OR IGNORE INTO run(run_id, time, host, user, version, command, test,"
                   " drive, mount_point, device, exit_status, error, mb_per_second,"
                   " bytes_per_second, bytes_read, elapsed_seconds, keeps_streaming,"
                   " too_slow_for, object) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // No column list is given: the ten values must match the table's columns in number and
        // order.
        m_pPrepared->insertBucket =
            CStatement(m_pDb, "INSERT INTO bucket VALUES(?,?,?,?,?,?,?,?,?,?)");
        if (!m_pPrepared->insertRun.Ok() || !m_pPrepared->insertBucket.Ok())
        {
            *pWhy = Reason("cannot prepare the statements");
            return false;
        }
    }
    // A larger page cache for the batches of an import (64 MB at most).
    Exec("PRAGMA cache_size=-65536", pWhy);
    // These come before BEGIN because SQLite refuses to change synchronous inside a transaction. A
    // negative cache size counts KiB: 524288 KiB is 512 MB and replaces the 64 MB set above.
    if (m_bBulk)
    {
        // An import: a commit does not wait for the disk (a crash may lose the
        // last batches, never damage the file; the import can be run again),
        // and the WAL is copied back in larger steps.
        Exec("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=16384; PRAGMA cache_size=-524288", pWhy);
    }
    // IMMEDIATE: the write lock now, so a busy database is waited for here
    // (busy timeout) and not found locked halfway.
    return Exec("BEGIN IMMEDIATE", pWhy);
}

// Stores one run with its size classes and tape answers. Call it between Begin and Commit. It does
// not roll back by itself: after a failure the run's row may already be in the open transaction,
// so the caller has to call Rollback, as Add does.
bool CResultStore::Insert(const CStoredRun& r, bool* pNew, std::string* pWhy)
{
    CStatement& s = m_pPrepared->insertRun;
    auto optReal = [&](int n, double d) { d < 0 ? s.BindNull(n) : s.Bind(n, d); };
    s.Bind(1, r.strRunId).Bind(2, r.strTime).Bind(3, r.strHost).Bind(4, r.strUser);
    s.Bind(5, r.strVersion).Bind(6, r.strCommand).Bind(7, r.strTest).Bind(8, r.strDrive);
    s.Bind(9, r.strMountPoint).Bind(10, r.strDevice);
    s.Bind(11, static_cast<std::int64_t>(r.nExitStatus)).Bind(12, r.strError);
    optReal(13, r.dMBps);
    optReal(14, r.dBytesPerSecond);
    if (r.nBytesRead < 0)
        s.BindNull(15);
    else
        s.Bind(15, r.nBytesRead);
    optReal(16, r.dElapsed);
    // An object that comes already packed is stored as it is. Otherwise the packed bytes live in
    // this local until the step has run.
    const std::string strPacked = r.strPacked.empty() ? PackObject(r.strObject) : std::string();
    s.Bind(17, r.strKeeps).Bind(18, r.strTooSlow);
    s.BindBlobStatic(19, r.strPacked.empty() ? strPacked : r.strPacked);
    const int nStep = s.Step();
    // Reset on failure too, so that the kept statement can be bound again for the next run.
    s.Reset();
    if (nStep != SQLITE_DONE)
    {
        *pWhy = Reason("cannot store the run");
        return false;
    }
    *pNew = sqlite3_changes(m_pDb) > 0;
    // A known run ends here. SQLite's last rowid would still be that of an earlier insert, and the
    // rows below would be tied to the wrong run.
    if (!*pNew)
        return true;
    // id is an INTEGER PRIMARY KEY and so the rowid itself, which ties the bucket and tape rows to
    // this run.
    const std::int64_t nRow = sqlite3_last_insert_rowid(m_pDb);
    for (std::size_t i = 0; i < r.buckets.size(); ++i)
    {
        const CStoredBucket& b = r.buckets[i];
        CStatement& t = m_pPrepared->insertBucket;
        // ord is the index in the vector; reading back by ord restores the order.
        t.Bind(1, nRow).Bind(2, static_cast<std::int64_t>(i));
        t.Bind(3, static_cast<std::int64_t>(b.nLowerBound)).Bind(4, b.nFiles);
        t.Bind(5, b.dKilobytes).Bind(6, b.nAverageBytes).Bind(7, b.nSamples);
        t.Bind(8, b.dSeriesSeconds).Bind(9, b.dTimeSeconds).Bind(10, b.dRateMBps);
        const int n = t.Step();
        t.Reset();
        if (n != SQLITE_DONE)
        {
            *pWhy = Reason("cannot store the run's size classes");
            return false;
        }
    }
    // The statement below has at least one group of values, so an empty list must not reach it.
    if (r.tape.empty())
        return true;
    std::vector<CStatement>& cache = m_pPrepared->insertTape;
    // Indexed by the number of answers, with slot 0 unused: a run with 8 answers needs 9 slots.
    if (cache.size() <= r.tape.size())
        cache.resize(r.tape.size() + 1);
    CStatement& t = cache[r.tape.size()];
    if (!t.Ok())
    {
        // One group of six per answer: three answers append two groups and give 18 placeholders.
        // Like the bucket insert, it depends on the column order of the table.
        std::string sql = "INSERT INTO tape VALUES(?,?,?,?,?,?)";
        for (std::size_t i = 1; i < r.tape.size(); ++i)
            sql += ",(?,?,?,?,?,?)";
        t = CStatement(m_pDb, sql);
    }
    for (std::size_t i = 0; i < r.tape.size(); ++i)
    {
        const CTapeAnswer& a = r.tape[i];
        // Parameters count from 1, six per answer: the third (i = 2) has n = 12 and fills 13 to
        // 18.
        const int n = static_cast<int>(i) * 6;
        t.Bind(n + 1, nRow).Bind(n + 2, static_cast<std::int64_t>(i));
        // These strings belong to r, which outlives the step below.
        t.BindStatic(n + 3, a.strGeneration).BindStatic(n + 4, a.strAnswer);
        if (a.dNativeMBps < 0)
            t.BindNull(n + 5);
        else
            t.Bind(n + 5, a.dNativeMBps);
        if (a.dLowestMBps < 0)
            t.BindNull(n + 6);
        else
            t.Bind(n + 6, a.dLowestMBps);
    }
    const int nTape = t.Step();
    t.Reset();
    if (nTape != SQLITE_DONE)
    {
        *pWhy = Reason("cannot store the run's tape answers");
        return false;
    }
    return true;
}

// Ends the transaction of Begin. The reason is taken before Rollback, whose own statement would
// replace the error message.
bool CResultStore::Commit(std::string* pWhy)
{
    if (sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *pWhy = Reason("cannot store the runs");
    Rollback();
    return false;
}

void CResultStore::Rollback()
{
    // Autocommit is off while a transaction is open. SQLite ends the transaction by itself after
    // some errors, and a ROLLBACK would then be an error of its own.
    if (m_pDb && !sqlite3_get_autocommit(m_pDb))
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// One run in a transaction of its own. With true and *pNew false the run was already stored.
bool CResultStore::Add(const CStoredRun& run, bool* pNew, std::string* pWhy)
{
    if (!Begin(pWhy))
        return false;
    if (!Insert(run, pNew, pWhy))
    {
        Rollback();
        return false;
    }
    return Commit(pWhy);
}

// Hands the matching runs to each, newest first and with their objects. A false from each ends the
// reading early and still counts as success. Empty filter fields add no condition.
bool CResultStore::History(const CHistoryFilter& f,
                           const std::function<bool(const CStoredRun&)>& each, std::string* pWhy)
{
    if (!m_pDb)
    {
        *pWhy = "no results database open";
        return false;
    }
    // WHERE 1 holds for every row and lets each filter add its " AND" without knowing whether it
    // is the first.
    std::string sql = std::string("SELECT ") + kColumns + ", object FROM run WHERE 1";
    std::vector<std::string> binds;
    if (!f.strHost.empty())
    {
        sql += " AND host = ?";
        binds.push_back(f.strHost);
    }
    if (!f.strDrive.empty())
    {
        sql += " AND (drive = ? OR mount_point = ? OR device = ?)";
        // Only the comparison with drive uses the letter form: "d" looks for "D:" there, while
        // mount point and device are compared as typed.
        binds.push_back(DriveKey(f.strDrive));
        binds.push_back(f.strDrive);
        binds.push_back(f.strDrive);
    }
    if (!f.strTest.empty())
    {
        sql += " AND (command = ? COLLATE NOCASE OR test = ? COLLATE NOCASE)";
        binds.push_back(f.strTest);
        binds.push_back(f.strTest);
    }
    if (!f.strSince.empty())
    {
        // The fixed layout of the times makes text order the same as time order.
        sql += " AND time >= ?";
        binds.push_back(SinceBound(f.strSince));
    }
    if (!f.strUntil.empty())
    {
        sql += " AND time <= ?";
        binds.push_back(UntilBound(f.strUntil));
    }
    // Runs with the same time are ordered by id, the higher first, so the result does not vary.
    sql += " ORDER BY time DESC, id DESC";
    // A limit of 0 means no limit.
    if (f.nLimit)
        sql += " LIMIT " + std::to_string(f.nLimit);
    CStatement s(m_pDb, sql);
    if (!s.Ok())
    {
        *pWhy = Reason("cannot read the runs");
        return false;
    }
    // Values were pushed in the order of their question marks; SQLite counts parameters from 1,
    // the vector from 0.
    for (std::size_t i = 0; i < binds.size(); ++i)
        s.Bind(static_cast<int>(i + 1), binds[i]);
    int n;
    while ((n = s.Step()) == SQLITE_ROW)
        if (!each(RowOf(s, true)))
            return true;
    if (n != SQLITE_DONE)
    {
        *pWhy = Reason("cannot read the runs");
        return false;
    }
    return true;
}

// Returns the tape answers in stored order, with -1 for a missing rate; a run without answers
// gives an empty list. Its own kept statement lets it be called from the callback of
// ForEachInOrder, as the report does.
std::vector<CTapeAnswer> CResultStore::TapeOf(std::int64_t nRow)
{
    std::vector<CTapeAnswer> out;
    // On a read-only database Begin returns before making this object, so it is made here when
    // needed.
    if (!m_pPrepared)
        m_pPrepared = std::make_unique<CPrepared>();
    CStatement& s = m_pPrepared->findTape;
    if (!s.Ok())
        s = CStatement(m_pDb, "SELECT generation, answer, native_mb_per_second,"
                              " lowest_mb_per_second FROM tape"
                              " WHERE run = ? ORDER BY ord");
    s.Bind(1, nRow);
    while (s.Step() == SQLITE_ROW)
        out.push_back({s.Text(0), s.Text(1), s.IsNull(2) ? -1 : s.Real(2),
                       s.IsNull(3) ? -1 : s.Real(3)});
    // SQLite does not allow binding to a statement that is still running, so it is reset for the
    // next call.
    s.Reset();
    return out;
}

// Looks up one run by its id or the start of it and returns it complete, with object, tape answers
// and size classes. No match and more than one match both give nullopt with the reason in pWhy.
std::optional<CStoredRun> CResultStore::Find(const std::string& strId, std::string* pWhy)
{
    if (!m_pDb)
    {
        *pWhy = "no results database open";
        return std::nullopt;
    }
    if (strId.empty() || strId.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
    {
        *pWhy = "'" + strId + "' is not a run id";
        return std::nullopt;
    }
    // The id or the start of it; the range keeps it on the index.
    std::string strLow = strId;
    // The comparison is by exact bytes, so an id typed in capitals is brought to lower case first.
    for (char& c : strLow)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Two rows are enough to tell a unique start from an ambiguous one.
    CStatement s(m_pDb, std::string("SELECT ") + kColumns +
                            ", object FROM run WHERE run_id >= ? AND run_id < ? LIMIT 2");
    // 0x7f sorts after digits, letters and the dash, so "ab1" finds ids from "ab1" up to but not
    // including "ab1" plus that byte.
    s.Bind(1, strLow).Bind(2, strLow + "\x7f");
    std::optional<CStoredRun> found;
    int n;
    while ((n = s.Step()) == SQLITE_ROW)
    {
        if (found)
        {
            *pWhy = "'" + strId + "' names more than one run; give more of its id";
            return std::nullopt;
        }
        found = RowOf(s, true);
    }
    if (n != SQLITE_DONE)
    {
        *pWhy = Reason("cannot read the runs");
        return std::nullopt;
    }
    if (!found)
    {
        *pWhy = "no run " + strId + " in " + m_strPath;
        return std::nullopt;
    }
    found->tape = TapeOf(found->nRow);
    CStatement b(m_pDb, "SELECT lower_bound_bytes, files, kilobytes, average_bytes, samples,"
                        " series_seconds, time_seconds, rate_mb_per_second FROM bucket"
                        " WHERE run = ? ORDER BY ord");
    b.Bind(1, found->nRow);
    while (b.Step() == SQLITE_ROW)
        found->buckets.push_back({static_cast<std::uint64_t>(b.Int(0)), b.Int(1), b.Real(2),
                                  b.Int(3), b.Int(4), b.Real(5), b.Real(6), b.Real(7)});
    return found;
}

// Hands over all runs by host, mount point, command and time, the order CReportWriter::Row depends
// on and the columns of the index run_group. The object is not read, so strObject stays empty.
bool CResultStore::ForEachInOrder(const std::function<void(const CStoredRun&)>& each,
                                  std::string* pWhy)
{
    if (!m_pDb)
    {
        *pWhy = "no results database open";
        return false;
    }
    CStatement s(m_pDb, std::string("SELECT ") + kColumns +
                            " FROM run ORDER BY host, mount_point, command, time");
    int n;
    while ((n = s.Step()) == SQLITE_ROW)
        each(RowOf(s, false));
    if (n != SQLITE_DONE)
    {
        *pWhy = Reason("cannot read the runs");
        return false;
    }
    return true;
}

// Returns -1 if nothing is open or the query fails, which keeps that apart from 0 for an empty
// store.
std::int64_t CResultStore::Count()
{
    if (!m_pDb)
        return -1;
    CStatement s(m_pDb, "SELECT count(*) FROM run");
    return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

} // namespace store
