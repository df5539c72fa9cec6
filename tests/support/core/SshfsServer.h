// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A network drive served on this machine: sshd listening on the loopback
// address only, with shares mounted through sshfs, so each gets a letter as a
// remote volume. The server can be stopped (SIGSTOP) to play a hung one, or
// killed to play a dead one. The destructor resumes it, unmounts every share
// and stops it, also when a test fails halfway. Needs root (see
// SshfsUnavailable()).

#include <string>
#include <vector>

namespace testsupport
{

// Why sshfs shares cannot be served here (not root, a tool or /dev/fuse
// missing); empty when they can.
std::string SshfsUnavailable();

class CSshfsServer
{
public:
    CSshfsServer();
    ~CSshfsServer();
    CSshfsServer(const CSshfsServer&) = delete;
    CSshfsServer& operator=(const CSshfsServer&) = delete;

    // False when starting failed; Error() then says which step.
    bool Valid() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    // The server's own temporary folder; shares are folders below it.
    const std::string& Dir() const { return m_strDir; }

    // Mounts the folder Dir()/strShare (made if missing) at strMountPoint
    // (made too, and not the share itself), with extra sshfs options
    // ("dir_cache=no"). False on failure.
    bool Mount(const std::string& strShare, const std::string& strMountPoint,
               const std::string& strOptions = {});
    // Stops or resumes the server: the listener and every session below it.
    void Stop() const;
    void Resume() const;
    // Kills the server and every session below it (SIGKILL), as a crash
    // would: the shares stay mounted but answer no more.
    void Kill();

private:
    void Signal(int nSignal) const;
    std::string m_strError;
    std::string m_strDir;
    int m_nPort = -1;
    int m_nSshd = -1;
    std::vector<std::string> m_mounts; // in mount order
};

} // namespace testsupport
