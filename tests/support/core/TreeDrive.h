#pragma once
// A folder of the test's own as a drive: for the object's life the volume table
// is read from a mount table that names the folder as a fixed volume, so drive
// paths ("D:/a/b") reach it through the program's own mapping, on any machine
// and without root. The system's table comes back with the destructor.

#include <string>

#include "platform/Volumes.h"
#include "support/core/TempTree.h"

namespace testsupport
{

class CTreeDrive
{
public:
    explicit CTreeDrive(const std::string& strFolder);
    ~CTreeDrive();
    CTreeDrive(const CTreeDrive&) = delete;
    CTreeDrive& operator=(const CTreeDrive&) = delete;

    bool Valid() const { return m_cLetter != 0; }
    char Letter() const { return m_cLetter; }
    // "X:" for the folder itself, "X:/rel" below it.
    std::string DrivePath(const std::string& strRelative = {}) const;

private:
    class CProbe : public platform::IDeviceProbe
    {
    public:
        bool IsBlockDevice(const std::string&) const override { return true; }
        bool IsRemovable(const std::string&) const override { return false; }
    };
    CProbe m_probe;
    CTempTree m_table;
    char m_cLetter = 0;
};

} // namespace testsupport
