// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/TempTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/core/CheckoutTag.h"

namespace fs = std::filesystem;

namespace testsupport
{

// Keeps a tagged folder under the system's temporary directory as the root of a test's files. The
// constructor makes it and the destructor removes it with its content. The adding and reading
// methods resolve their relative paths through Path() and keep no record of what they made, so the
// disk is the only state beside the root's name.
CTempTree::CTempTree()
{
    m_strRoot = MakeTaggedFolder(fs::temp_directory_path().string(), "tmp");
}

CTempTree::~CTempTree()
{
    // With an empty root nothing was made, so there is nothing to remove. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!m_strRoot.empty())
    {
        std::error_code ec;
        fs::remove_all(m_strRoot, ec);
    }
}

std::string CTempTree::Path(const std::string& strRelative) const
{
    return (fs::path(m_strRoot) / strRelative).string();
}

bool CTempTree::AddFolder(const std::string& strRelative) const
{
    std::error_code ec;
    fs::create_directories(Path(strRelative), ec);
    // A folder that exists already sets no error, so adding it twice answers true.
    return !ec;
}

bool CTempTree::AddFile(const std::string& strRelative, std::uint64_t nSize, char cFill) const
{
    const fs::path p = Path(strRelative);
    std::error_code ec;
    // The error is not looked at here: without its folder the file cannot be opened, and that
    // answers false below.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const std::string chunk(1 << 16, cFill);
    for (std::uint64_t left = nSize; left > 0;)
    {
        // The last piece is only what is left: 150000 bytes go out as 65536, 65536 and 18928. A
        // size of 0 skips the loop and leaves an empty file.
        const std::uint64_t n = left < chunk.size() ? left : chunk.size();
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return static_cast<bool>(out);
}

bool CTempTree::AddText(const std::string& strRelative, const std::string& strContent) const
{
    const fs::path p = Path(strRelative);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << strContent;
    return static_cast<bool>(out);
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CTempTree::ReadFile(const std::string& strRelative) const
{
    return ReadWholeFile(Path(strRelative));
}

std::string LoopDevicesUnavailable()
{
    if (geteuid() != 0)
        return "skipped: needs root and loop devices";
    if (access("/dev/loop-control", R_OK | W_OK) != 0)
        return "skipped: needs root and loop devices (no /dev/loop-control)";
    if (std::system("command -v losetup >/dev/null 2>&1 && command -v mkfs.ext4 >/dev/null 2>&1") != 0)
        return "skipped: needs root and loop devices (losetup or mkfs.ext4 missing)";
    return {};
}

} // namespace testsupport
