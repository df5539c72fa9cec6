// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What sysfs says about a volume's block device: the disk's model, its sector
// sizes and whether it spins. A partition answers for its disk; a device that
// sysfs does not describe (a network share, a loop device's model) leaves the
// fields unknown.

#include <cstdint>
#include <optional>
#include <string>

namespace cli
{

struct CDeviceInfo
{
    std::optional<std::string> strModel;
    std::optional<std::uint32_t> nLogicalSector;
    std::optional<std::uint32_t> nPhysicalSector;
    std::optional<bool> bRotational;
};

// strBlockDevice: a path such as /dev/sda2. strSysRoot: where sysfs is
// mounted ("/sys"; tests pass a fixture tree).
CDeviceInfo ReadDeviceInfo(const std::string& strBlockDevice,
                           const std::string& strSysRoot = "/sys");

} // namespace cli
