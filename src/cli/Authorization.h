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

// Starts pkttyagent for this process (whichever of its connections
// strBusName to the system bus asks), when standard input and standard error
// are a terminal and none runs, and answers whether one is registered. It is
// ended with the program.
bool StartTerminalAgent(const std::string& strBusName);

// Ends the agent by its pid, should one run: after a withdrawn request, whose
// prompt the agent goes on showing while it waits for the password. A later
// StartTerminalAgent starts another.
void EndTerminalAgent();

} // namespace cli
