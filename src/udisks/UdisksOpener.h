// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The read open of a block device through udisks, for a user whom the system
// refuses the device (neither root nor in the disk group): udisks hands an
// authorized caller a read-only descriptor after polkit has asked the user,
// or a rule of the administrator has allowed it. Only the read-only forms
// are ever asked for.

#include <chrono>
#include <functional>
#include <string>

#include "platform/RawOpenFallback.h"

namespace udisks
{

struct COpenerSettings
{
    // Asked before an open that may prompt: whether a polkit agent can answer
    // for this process, whose connection to the system bus is strBusName (it
    // may start one). Without it no open prompts.
    std::function<bool(const std::string& strBusName)> canAsk;
    // Called after an open that may have prompted stopped and withdrew its
    // request. A desktop's agent closes its dialog when polkit withdraws it;
    // polkit's terminal agent cannot hear that while it waits for the
    // password, so whoever started one for canAsk ends it here.
    std::function<void()> withdrawn{};
    // How long an answer may take: the user may be typing a password.
    std::chrono::milliseconds answerTimeout{std::chrono::minutes(10)};
    // How long a call that asks nobody may take; the drive page waits for it.
    std::chrono::milliseconds quickTimeout{std::chrono::seconds(5)};
    // Interval at which a waiting open looks at the run's stop flag.
    std::chrono::milliseconds pollInterval{20};
    // The system bus's address ("unix:path=..."); empty: the one
    // DBUS_SYSTEM_BUS_ADDRESS names, or the standard socket.
    std::string strBusAddress{};
};

// An open that may prompt makes its call on a connection of its own. When the
// run stops while the prompt is up, the open closes that connection, calls
// the settings' withdrawn and answers Cancelled at once: the bus tells
// polkitd that the caller has gone, polkitd ends the authentication agent's
// session for it (the dialog goes), and nothing of the cancelled open stands
// before a later one.
class CUdisksOpener final : public platform::IRawOpenFallback
{
public:
    explicit CUdisksOpener(COpenerSettings settings);
    platform::Handle OpenForReading(const std::string& strBlockDevice,
                                    const platform::RawOpenPolicy& policy,
                                    platform::OpenRefusalInfo* pWhy) override;

private:
    COpenerSettings m_settings;
};

// Installs a CUdisksOpener as the device layer's fallback for the rest of the
// process; the window and ulvo call it once at their start.
void InstallUdisksOpener(COpenerSettings settings);

} // namespace udisks
