// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results database: one SQLite file, written in WAL mode with a busy
// timeout and short transactions, so the window and several ulvo runs can
// record at once and a writer killed halfway leaves every earlier row whole.
// The schema carries its version (PRAGMA user_version) and is brought
// forward on open; a file from a newer version is opened read-only and said
// so, never written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/RunObject.h"

struct sqlite3;

namespace store
{

struct CHistoryFilter
{
    std::string strHost;  // exact
    std::string strDrive; // a drive letter ("D:", "d"), a mount point or a device
    std::string strTest;  // a command ("image") or a test's name ("Image Test")
    std::string strSince; // ISO 8601 date or time, UTC; inclusive
    std::string strUntil; // inclusive (a date: the whole day)
    std::size_t nLimit = 0; // 0: all
};

// A day "2027-01-04" as the first or the last second of it; a time as given.
std::string SinceBound(const std::string& strWhen);
std::string UntilBound(const std::string& strWhen);
// A date or time ulvo takes for --since and --until.
bool IsTimeBound(const std::string& strWhen);

class CResultStore
{
public:
    static constexpr int kSchemaVersion = 3;

    CResultStore();
    ~CResultStore();
    CResultStore(const CResultStore&) = delete;
    CResultStore& operator=(const CResultStore&) = delete;

    // Opens the database at strPath, making it and its folders when missing
    // (bCreate), and brings its schema forward. False, with the reason, when
    // it cannot be opened; a corrupt file is left as it is.
    bool Open(const std::string& strPath, bool bCreate, std::string* pWhy);
    bool IsOpen() const { return m_pDb != nullptr; }
    void Close();
    // Opened read-only: the schema is newer than this program's.
    bool ReadOnly() const { return m_bReadOnly; }
    // Why it is read-only, one line; empty otherwise.
    const std::string& Notice() const { return m_strNotice; }
    int SchemaVersion() const { return m_nSchema; }
    const std::string& Path() const { return m_strPath; }

    // Records one run in a transaction of its own. *pNew: false when a run
    // of that id was already there (nothing changed).
    bool Add(const CStoredRun& run, bool* pNew, std::string* pWhy);

    // Many runs in few transactions, for an import: Insert between Begin and
    // Commit (a failed Insert or Commit rolls back the batch).
    bool Begin(std::string* pWhy);
    // Commits of an import need not reach the disk each time (see Begin).
    void SetBulk(bool bBulk) { m_bBulk = bBulk; }
    bool Insert(const CStoredRun& run, bool* pNew, std::string* pWhy);
    bool Commit(std::string* pWhy);
    void Rollback();

    // The runs that pass the filter, newest first, with their objects (not
    // their buckets and tape rows). each answers false to stop.
    bool History(const CHistoryFilter& filter,
                 const std::function<bool(const CStoredRun&)>& each, std::string* pWhy);
    // One run by its id or the unique start of it, with buckets and tape rows.
    std::optional<CStoredRun> Find(const std::string& strId, std::string* pWhy);
    // The tape rows of a stored run.
    std::vector<CTapeAnswer> TapeOf(std::int64_t nRow);

    // Every run ordered by host, mount point, command and time, as the report
    // reads them: the columns only, no object.
    bool ForEachInOrder(const std::function<void(const CStoredRun&)>& each, std::string* pWhy);

    std::int64_t Count();

    // The connection, for the tests' own statements.
    sqlite3* Handle() const { return m_pDb; }

private:
    bool Exec(const char* pszSql, std::string* pWhy);
    bool Migrate(int nFrom, std::string* pWhy);
    std::string Reason(const std::string& strWhat) const;

    sqlite3* m_pDb = nullptr;
    bool m_bReadOnly = false;
    bool m_bBulk = false;
    int m_nSchema = 0;
    std::string m_strPath;
    std::string m_strNotice;
    struct CPrepared;
    std::unique_ptr<CPrepared> m_pPrepared;
};

} // namespace store
