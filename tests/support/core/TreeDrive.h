// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of the test's own as a drive: for the object's life the volume table
// is one of the test's own that names the folder as a fixed volume, so drive
// paths ("D:/a/b") reach it through the program's own mapping, on any machine
// and without root. The table in place before comes back with the destructor.

#include <string>

#include "platform/MemoryVolumes.h"

namespace testsupport
{

class CTreeDrive
{
public:
    explicit CTreeDrive(const std::string& strFolder);
    CTreeDrive(const CTreeDrive&) = delete;
    CTreeDrive& operator=(const CTreeDrive&) = delete;

    bool Valid() const { return m_cLetter != 0; }
    char Letter() const { return m_cLetter; }
    // "X:" for the folder itself, "X:/rel" below it.
    std::string DrivePath(const std::string& strRelative = {}) const;

private:
    platform::CMemoryVolumes m_volumes;
    char m_cLetter = 0;
};

} // namespace testsupport
