// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw access for a user who is neither root nor in the disk group: ulvo asks
// udisks for the device, and on a terminal runs polkit's text agent so that
// the password prompt appears there. Off a terminal nothing is asked: the
// open is refused with the reason, and ulvo ends with exit code 4.

#include <string>

namespace cli
{

// Installs the udisks fallback of the device layer for the rest of the run.
void InstallRawAuthorization();

// Starts pkttyagent for this process's connection strBusName to the system
// bus, once, when standard input and standard error are a terminal, and
// answers whether it registered. It is ended with the program.
bool StartTerminalAgent(const std::string& strBusName);

} // namespace cli
