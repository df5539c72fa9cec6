// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Sqlite.h"

#include <sqlite3.h>
#include <utility>

namespace store
{

// Wraps one prepared SQLite statement so that its handle is finalized exactly once, by the
// destructor or by a move assignment. The usual path is to construct, check Ok, bind, Step, read
// the columns while Step returns SQLITE_ROW, then Reset before binding again. Parameters count
// from 1, columns from 0.
CStatement::CStatement(sqlite3* pDb, std::string_view sql)
{
    // The length is passed, so the view need not end in a NUL. With no tail pointer, only the
    // first statement of the text is compiled.
    if (sqlite3_prepare_v2(pDb, sql.data(), static_cast<int>(sql.size()), &m_p, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_finalize(m_p);
        m_p = nullptr;
    }
}

CStatement::~CStatement()
{
    sqlite3_finalize(m_p);
}

// The source is left with a null handle, which its destructor may finalize as a no-op.
CStatement::CStatement(CStatement&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}

CStatement& CStatement::operator=(CStatement&& other) noexcept
{
    if (this != &other)
    {
        sqlite3_finalize(m_p);
        m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
}

CStatement& CStatement::Bind(int n, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller may free it right after.
    sqlite3_bind_text(m_p, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

CStatement& CStatement::BindStatic(int n, std::string_view text)
{
    sqlite3_bind_text(m_p, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
}

CStatement& CStatement::BindBlobStatic(int n, std::string_view bytes)
{
    sqlite3_bind_blob(m_p, n, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
}

CStatement& CStatement::Bind(int n, std::int64_t value)
{
    sqlite3_bind_int64(m_p, n, value);
    return *this;
}

CStatement& CStatement::Bind(int n, double value)
{
    sqlite3_bind_double(m_p, n, value);
    return *this;
}

CStatement& CStatement::BindNull(int n)
{
    sqlite3_bind_null(m_p, n);
    return *this;
}

int CStatement::Step()
{
    // A statement that failed to prepare reports an error code here, so a loop on SQLITE_ROW ends
    // at once.
    return m_p ? sqlite3_step(m_p) : SQLITE_MISUSE;
}

void CStatement::Reset()
{
    if (!m_p)
        return;
    // sqlite3_reset alone keeps the bindings. Clearing them makes a parameter left unbound NULL in
    // the next run and drops pointers taken by the static binds.
    sqlite3_reset(m_p);
    sqlite3_clear_bindings(m_p);
}

bool CStatement::IsNull(int n) const
{
    return sqlite3_column_type(m_p, n) == SQLITE_NULL;
}

std::string CStatement::Text(int n) const
{
    return std::string(TextView(n));
}

std::string_view CStatement::TextView(int n) const
{
    // The text is fetched before its length, since the fetch may convert the value and change the
    // byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_p, n));
    if (!p)
        return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_p, n)));
}

std::string_view CStatement::BlobView(int n) const
{
    // SQLite returns a null pointer for a zero-length blob too, so NULL and empty look alike here;
    // IsNull tells them apart.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_p, n));
    if (!p)
        return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_p, n)));
}

std::int64_t CStatement::Int(int n) const
{
    return sqlite3_column_int64(m_p, n);
}

double CStatement::Real(int n) const
{
    return sqlite3_column_double(m_p, n);
}

} // namespace store
