// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary folder tree, removed with the object.

#include <cstdint>
#include <string>

namespace testsupport
{

class CTempTree
{
public:
    CTempTree();
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    bool Valid() const { return !m_strRoot.empty(); }
    const std::string& Root() const { return m_strRoot; }
    std::string Path(const std::string& strRelative) const;
    // Creates the folders on the way. Answers false on failure.
    bool AddFolder(const std::string& strRelative) const;
    bool AddFile(const std::string& strRelative, std::uint64_t nSize, char cFill = 'x') const;
    bool AddText(const std::string& strRelative, const std::string& strContent) const;
    std::string ReadFile(const std::string& strRelative) const;

private:
    std::string m_strRoot;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadWholeFile(const std::string& strPath);

// Empty when the process may create loop devices and mount them; otherwise the
// reason a test that needs them is skipped.
std::string LoopDevicesUnavailable();

} // namespace testsupport
