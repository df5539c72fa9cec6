// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's disk service for tests, private to the test: a system bus of
// its own (dbus-daemon), polkitd with the test's rules, and udisksd that knows
// only the test's block devices, all without systemd or udev. Programs the
// test runs reach it through Environment(). Each daemon is a child of the
// test process, stopped by its pid when the object goes. Needs root (see
// UdisksStackUnavailable()).

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

// Why the stack cannot run here (not root, a daemon missing); empty when it can.
std::string UdisksStackUnavailable();

// A polkit rule that lets the user strUser open block devices read-only
// through udisks without being asked.
std::string AllowOpenRule(const std::string& strUser);

struct UdisksStackOptions
{
    std::vector<std::string> devices; // block devices udisks shows ("/dev/loop3"); made before
    std::string strRules;             // polkit rules (JavaScript); empty: none but the system's
    bool bUdisks = true;              // false: the bus and polkitd, no udisks on it
};

class CUdisksStack
{
public:
    explicit CUdisksStack(const UdisksStackOptions& options);
    ~CUdisksStack();
    CUdisksStack(const CUdisksStack&) = delete;
    CUdisksStack& operator=(const CUdisksStack&) = delete;

    // False when starting failed; Error() then says which step.
    bool Valid() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    // "DBUS_SYSTEM_BUS_ADDRESS=unix:path=...": what a program needs to use this bus.
    std::string Environment() const;
    // The stack's own folder (mode 755): the bus socket, the rules, the logs.
    const std::string& Dir() const { return m_strDir; }

private:
    pid_t Start(const std::vector<std::string>& argv, const std::string& strLog, int nKind);
    bool WaitForName(const std::string& strName);
    void Stop(pid_t& pid);

    UdisksStackOptions m_options;
    std::string m_strError;
    std::string m_strDir;
    pid_t m_bus = -1;
    pid_t m_polkit = -1;
    pid_t m_udisks = -1;
};

} // namespace testsupport
