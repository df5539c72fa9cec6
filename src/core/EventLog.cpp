// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/EventLog.h"

#include <algorithm>
#include <cstdio>
#include <QFile>

#include "platform/AtomicFile.h"

// Turns the event log into file bytes and into printed pages. Saving expands the line feeds in
// memory and hands the whole result to one atomic write. Printing derives the slots of a page from
// its height, counts the pages, then takes lines through a cursor that only moves forward. The
// page count and the reader both go through TextLinesPerPage, so they agree on how many log lines
// a page takes.
std::string ToTextModeBytes(const std::string& strLog)
{
    std::string out;
    // Room for one line feed in every 16 characters; a log with more of them only costs a
    // reallocation.
    out.reserve(strLog.size() + strLog.size() / 16);
    for (char c : strLog)
    {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

bool SaveEventLog(const QString& strPath, const std::string& strLog, QString* pError)
{
    std::string strWhy;
    if (platform::WriteFileAtomically(QFile::encodeName(strPath).toStdString(),
                                      ToTextModeBytes(strLog), &strWhy))
        return true;
    if (pError)
        *pError = QString::fromLocal8Bit(strWhy);
    return false;
}

int CountLogLines(const std::string& strLog)
{
    return static_cast<int>(std::count(strLog.begin(), strLog.end(), '\n'));
}

int LinesPerPage(int nPageHeight, int nLineHeight)
{
    if (nLineHeight <= 0)
        return 0;
    // Five line heights stay off the page: height 1000 with lines of 20 gives (1000 - 100) / 20 =
    // 45 slots, of which TextLinesPerPage leaves 42. A page lower than five lines gives zero or
    // less, which is raised to one there.
    return (nPageHeight - 5 * nLineHeight) / nLineHeight;
}

int TextLinesPerPage(int nLinesPerPage)
{
    return std::max(1, nLinesPerPage - 3);
}

int PageCount(int nLines, int nLinesPerPage)
{
    const int nPerPage = TextLinesPerPage(nLinesPerPage);
    // Rounds up: 85 lines at 42 a page are 2 full pages and 1 begun, so 3. An empty log has 0
    // pages.
    return nLines / nPerPage + (nLines % nPerPage ? 1 : 0);
}

std::string FormatPageHeader(int nPage, int nPageCount)
{
    char buffer[kPrintLineMax + 1];
    std::snprintf(buffer, sizeof buffer, "%s                           (page %d of %d)",
                  kPrintTitle, nPage, nPageCount);
    std::string header(buffer);
    ReplaceControlChars(header);
    return header;
}

void ReplaceControlChars(std::string& strText)
{
    // Where char is signed, bytes from 128 up are negative and would pass for control characters
    // without the cast.
    for (char& c : strText)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
}

std::string CLogLineReader::NextLine()
{
    if (AtEnd())
        return {};
    const std::size_t nFeed = m_strLog.find('\n', m_nPos);
    const std::size_t nEnd = nFeed == std::string::npos ? m_strLog.size() : nFeed;
    std::size_t nLen = nEnd - m_nPos;
    // The carriage return in front of the line feed is not part of the line.
    if (nFeed != std::string::npos && nLen > 0 && m_strLog[nEnd - 1] == '\r')
        --nLen;
    // Only the returned text is cut. The position moves past the whole line, so the rest of a long
    // line is dropped, not wrapped.
    std::string line = m_strLog.substr(m_nPos, std::min(nLen, kPrintLineMax));
    ReplaceControlChars(line);
    m_nPos = nFeed == std::string::npos ? m_strLog.size() : nFeed + 1;
    return line;
}

std::vector<std::string> CLogLineReader::NextPage(int nLinesPerPage)
{
    std::vector<std::string> lines;
    for (int n = TextLinesPerPage(nLinesPerPage); n > 0 && !AtEnd(); --n)
        lines.push_back(NextLine());
    return lines;
}

void CLogLineReader::SkipPages(int nPages, int nLinesPerPage)
{
    for (int i = 0; i < nPages && !AtEnd(); ++i)
        NextPage(nLinesPerPage);
}
