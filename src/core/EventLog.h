// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event log as a file and on paper: the bytes Save As writes, the atomic
// write itself, and the pagination of a print job. Plain functions, so tests
// can call them without a window.

#include <cstddef>
#include <QString>
#include <string>
#include <vector>

// The bytes of the saved file: the log's characters in order, every line feed
// written as carriage return + line feed (the log's own lines end in CR LF, so
// each line of the file ends in 13, 13, 10).
std::string ToTextModeBytes(const std::string& strLog);

// Writes the log to strPath, replacing the file atomically: a failed save never
// destroys the file that was there and leaves no new one. On failure *pError
// has the system's reason.
bool SaveEventLog(const QString& strPath, const std::string& strLog, QString* pError);

// Printing.
inline constexpr char kPrintTitle[] = "Ulvo (Ostrevane)";
inline constexpr std::size_t kPrintLineMax = 255; // a printed line holds at most this

// The number of lines of the log: its line feeds.
int CountLogLines(const std::string& strLog);
// Line slots per page, the three reserved slots at the top included.
int LinesPerPage(int nPageHeight, int nLineHeight);
// Log lines on one page: slots less the three reserved ones, but at least one,
// so a page too small for any still prints a line and the job always ends.
int TextLinesPerPage(int nLinesPerPage);
// Pages that nLines fill.
int PageCount(int nLines, int nLinesPerPage);
// "Ulvo (Ostrevane)" + 27 blanks + "(page N of M)".
std::string FormatPageHeader(int nPage, int nPageCount);
// Every byte below 32 becomes a blank; bytes of 128 and above stay.
void ReplaceControlChars(std::string& strText);

// Takes the log's lines one after another, as the printed pages show them:
// the text before each line feed less the carriage return in front of it,
// control characters printed as blanks, cut at kPrintLineMax characters.
class CLogLineReader
{
public:
    CLogLineReader(const std::string& strLog, std::size_t nPos = 0) : m_strLog(strLog), m_nPos(nPos)
    {
    }
    bool AtEnd() const { return m_nPos >= m_strLog.size(); }
    std::string NextLine();
    std::size_t Position() const { return m_nPos; }
    // The lines of one page of nLinesPerPage slots.
    std::vector<std::string> NextPage(int nLinesPerPage);
    // Passes over the lines of nPages pages (a job that starts after page 1).
    void SkipPages(int nPages, int nLinesPerPage);

private:
    const std::string& m_strLog;
    std::size_t m_nPos;
};
