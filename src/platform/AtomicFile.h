#pragma once
// Replacing a file without ever losing it. The new bytes go to a temporary
// file in the same folder; every write, the sync and the close are checked,
// and only then is the temporary file renamed over the old one. A buffered
// write that fails only at its flush cannot slip through to the rename.

#include <string>
#include <string_view>

namespace platform
{

// Writes bytes as the whole content of strPath. A symbolic link is followed:
// the file it names is replaced and the link stays. An existing file keeps its
// mode (and its owner where the process may set it); a new one gets the mode
// the umask gives. On failure *pError gets the system's reason ("No space left
// on device"), the temporary file is gone, an old file stays byte for byte and
// no new file is left; only a failed sync of the folder after the rename is
// reported with the new file already in place.
bool WriteFileAtomically(const std::string& strPath, std::string_view bytes, std::string* pError);

} // namespace platform
