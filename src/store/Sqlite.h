// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin hold on SQLite's C interface: a connection and prepared statements
// that finalize themselves, and the error text of the last call.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace store
{

class CStatement
{
public:
    CStatement() = default;
    CStatement(sqlite3* pDb, std::string_view sql);
    ~CStatement();
    CStatement(CStatement&& other) noexcept;
    CStatement& operator=(CStatement&& other) noexcept;
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Ok() const { return m_p != nullptr; }
    CStatement& Bind(int n, std::string_view text);
    // Text that stays unchanged until the next Step, not copied.
    CStatement& BindStatic(int n, std::string_view text);
    CStatement& BindBlobStatic(int n, std::string_view bytes);
    CStatement& Bind(int n, std::int64_t value);
    CStatement& Bind(int n, double value);
    CStatement& BindNull(int n);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    bool IsNull(int n) const;
    std::string Text(int n) const;
    std::string_view TextView(int n) const; // valid until the next Step
    std::string_view BlobView(int n) const; // valid until the next Step
    std::int64_t Int(int n) const;
    double Real(int n) const;

private:
    sqlite3_stmt* m_p = nullptr;
};

} // namespace store
