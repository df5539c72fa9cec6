#pragma once
// Appending a report block to an event-log file, as the window's Save As
// writes it (each line ending in CR CR LF), without ever damaging what the file
// held: the bytes go after the old end under an exclusive lock, are flushed to
// the disk, and on any failure the file is cut back to its old length.

#include <string>

namespace cli
{

// strBlock has the report's own "\r\n" line ends. On failure *pError says why
// and the file holds exactly what it held before.
bool AppendLogBlock(const std::string& strPath, const std::string& strBlock, std::string* pError);

} // namespace cli
