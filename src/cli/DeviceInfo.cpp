// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DeviceInfo.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace cli
{

namespace
{

// The attribute's first line without the blanks sysfs pads it with; nullopt
// when it does not exist or is empty.
std::optional<std::string> Attribute(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    const std::size_t b = line.find_first_not_of(" \t");
    const std::size_t e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos)
        return std::nullopt;
    return line.substr(b, e - b + 1);
}

std::optional<std::uint32_t> Number(const std::string& strPath)
{
    const std::optional<std::string> s = Attribute(strPath);
    unsigned long n = 0;
    char cExtra = 0;
    if (!s || std::sscanf(s->c_str(), "%lu%c", &n, &cExtra) != 1 || n > 0xffffffffUL)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

bool Exists(const std::string& strPath)
{
    struct stat st
    {
    };
    return ::stat(strPath.c_str(), &st) == 0;
}

} // namespace

CDeviceInfo ReadDeviceInfo(const std::string& strBlockDevice, const std::string& strSysRoot)
{
    CDeviceInfo info;
    struct stat st
    {
    };
    if (strBlockDevice.empty() || ::stat(strBlockDevice.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return info;
    std::ostringstream dev;
    dev << strSysRoot << "/dev/block/" << major(st.st_rdev) << ":" << minor(st.st_rdev);
    // /sys/dev/block/M:m is a link into the device tree; a partition's folder
    // lies inside its disk's, and only the disk has the queue and the model.
    std::string strDir = dev.str();
    char szReal[4096];
    const ssize_t n = ::readlink(strDir.c_str(), szReal, sizeof szReal - 1);
    if (n > 0)
    {
        szReal[n] = '\0';
        std::string strTarget = szReal;
        if (strTarget[0] != '/')
            strTarget = strSysRoot + "/dev/block/" + strTarget;
        strDir = strTarget;
    }
    if (Exists(strDir + "/partition"))
    {
        const std::size_t slash = strDir.find_last_of('/');
        if (slash != std::string::npos)
            strDir.erase(slash);
    }
    info.strModel = Attribute(strDir + "/device/model");
    info.nLogicalSector = Number(strDir + "/queue/logical_block_size");
    info.nPhysicalSector = Number(strDir + "/queue/physical_block_size");
    if (const std::optional<std::uint32_t> r = Number(strDir + "/queue/rotational"))
        info.bRotational = *r != 0;
    return info;
}

} // namespace cli
