// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/SshfsServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/core/CheckoutTag.h"
#include "support/core/OwnVolumes.h"

namespace testsupport
{
namespace
{

// True only when the command exits with 0. The text goes through a shell, so callers quote paths
// that may hold blanks.
bool Sh(const std::string& strCommand)
{
    return std::system((strCommand + " >/dev/null 2>&1").c_str()) == 0;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is closed again so that sshd can bind the port itself. Answers -1 on failure.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int nPort = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        nPort = ntohs(a.sin_port);
    ::close(fd);
    return nPort;
}

// The file may not exist yet, or be empty still, when sshd has only just started. Up to 200 tries
// 10 ms apart give it about two seconds before -1 is returned.
int ReadPid(const std::string& strPath)
{
    for (int i = 0; i < 200; ++i)
    {
        if (std::FILE* f = std::fopen(strPath.c_str(), "r"))
        {
            int nPid = 0;
            const bool bOk = std::fscanf(f, "%d", &nPid) == 1;
            std::fclose(f);
            if (bOk)
                return nPid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Every process below nPid, from /proc.
std::vector<int> Descendants(int nPid)
{
    // All parent links are collected first and the tree is walked afterwards, so /proc is listed
    // only once.
    std::map<int, int> parent;
    for (const auto& e : std::filesystem::directory_iterator("/proc"))
    {
        const std::string strName = e.path().filename().string();
        if (strName.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this open; it is then left out.
        std::FILE* f = std::fopen((e.path() / "stat").c_str(), "r");
        if (!f)
            continue;
        char szLine[1024] = {};
        const bool bRead = std::fgets(szLine, sizeof szLine, f) != nullptr;
        std::fclose(f);
        // The command name stands in parentheses and may itself hold blanks or a ')', so parsing
        // starts after the last one: "42 (a) b) S 7" gives state S and parent 7.
        const char* pszEnd = bRead ? std::strrchr(szLine, ')') : nullptr;
        int nParent = 0;
        char cState = 0;
        if (pszEnd && std::sscanf(pszEnd + 1, " %c %d", &cState, &nParent) == 2)
            parent[std::stoi(strName)] = nParent;
    }
    std::vector<int> out;
    // With 20 below 10 and 30 below 20, starting from 10 finds 20 and then 30. The starting pid is
    // not in the result, so callers signal it separately.
    std::vector<int> todo{nPid};
    while (!todo.empty())
    {
        const int n = todo.back();
        todo.pop_back();
        for (const auto& [nChild, nParent] : parent)
            if (nParent == n)
            {
                out.push_back(nChild);
                todo.push_back(nChild);
            }
    }
    return out;
}

} // namespace

std::string SshfsUnavailable()
{
    if (::geteuid() != 0)
        return "sshd and mounting need root";
    for (const char* pszTool : {"/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen"})
        if (::access(pszTool, X_OK) != 0)
            return std::string(pszTool) + " is not installed (openssh-server, sshfs)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse here";
    return {};
}

// Each failed step records its reason and returns normally, so the destructor still runs and
// removes whatever was made up to then.
CSshfsServer::CSshfsServer()
{
    m_strDir = MakeTaggedFolder("/tmp", "sshfs");
    if (m_strDir.empty())
    {
        m_strError = "mkdtemp failed";
        return;
    }
    m_nPort = FreePort();
    if (m_nPort <= 0)
    {
        m_strError = "no free port on 127.0.0.1";
        return;
    }
    const std::string d = m_strDir;
    std::FILE* f = std::fopen((d + "/sshd_config").c_str(), "w");
    if (!f)
    {
        m_strError = "cannot write sshd_config";
        return;
    }
    // sshd.pid in the tagged folder is how scripts/clean-test-volumes finds a
    // server that a stopped test left running.
    std::fprintf(f,
                 "ListenAddress 127.0.0.1\nPort %d\nHostKey %s/host_key\n"
                 "AuthorizedKeysFile %s/client_key.pub\nPermitRootLogin prohibit-password\n"
                 "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                 "StrictModes no\nPidFile %s/sshd.pid\nSubsystem sftp internal-sftp\n",
                 m_nPort, d.c_str(), d.c_str(), d.c_str());
    // Closing writes out the buffered text, which must be on disk before sshd reads it.
    std::fclose(f);
    // The client key's public half is the file that the configuration names as AuthorizedKeysFile,
    // so this key alone can log in.
    if (!Sh("mkdir -p /run/sshd") || !Sh("ssh-keygen -q -t ed25519 -N '' -f " + d + "/host_key") ||
        !Sh("ssh-keygen -q -t ed25519 -N '' -f " + d + "/client_key"))
    {
        m_strError = "ssh-keygen failed";
        return;
    }
    // sshd is started by its full path, which it insists on, and puts itself in the background.
    // The command's success therefore gives no pid, and the pid file has to be read.
    if (!Sh("/usr/sbin/sshd -f " + d + "/sshd_config -E " + d + "/sshd.log"))
    {
        m_strError = "sshd did not start";
        return;
    }
    m_nSshd = ReadPid(d + "/sshd.pid");
    if (m_nSshd <= 0)
        m_strError = "sshd wrote no pid";
}

CSshfsServer::~CSshfsServer()
{
    // A stopped server would not act on SIGTERM until continued, and could hold up the unmounting.
    Resume();
    // Innermost first: a share mounted inside another keeps it busy.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
    {
        // The tables drop the volume before it is unmounted, so none of them lists a mount that is
        // already gone.
        OwnMountRemoved(*it);
        Sh("umount -l '" + *it + "'");
    }
    if (m_nSshd > 0)
    {
        // The sessions are looked up while the listener lives: once it ends they get another
        // parent and could no longer be found from its pid.
        for (int nPid : Descendants(m_nSshd))
            ::kill(nPid, SIGTERM);
        ::kill(m_nSshd, SIGTERM);
    }
    if (!m_strDir.empty())
        Sh("rm -rf '" + m_strDir + "'");
}

bool CSshfsServer::Mount(const std::string& strShare, const std::string& strMountPoint,
                         const std::string& strOptions)
{
    if (!Valid())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(m_strDir + "/" + strShare, ec);
    std::filesystem::create_directories(strMountPoint, ec);
    const std::string d = m_strDir;
    // Extra options join the same comma list, so "dir_cache=no" ends up right after BatchMode=yes.
    // BatchMode makes ssh fail instead of waiting for someone to type an answer.
    if (!Sh("sshfs -p " + std::to_string(m_nPort) + " -o IdentityFile=" + d +
            "/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" +
            (strOptions.empty() ? "" : "," + strOptions) + " root@127.0.0.1:" + d + "/" + strShare +
            " '" + strMountPoint + "'"))
        return false;
    // Recorded only after sshfs succeeded, so the destructor unmounts nothing that was never
    // mounted.
    m_mounts.push_back(strMountPoint);
    OwnMountAdded(strMountPoint);
    return true;
}

void CSshfsServer::Stop() const
{
    Signal(SIGSTOP);
}

void CSshfsServer::Resume() const
{
    Signal(SIGCONT);
}

void CSshfsServer::Kill()
{
    Signal(SIGKILL);
    // With -1 a later Stop, Resume or destructor sends no signal, while the shares are still
    // unmounted.
    m_nSshd = -1; // gone: its pid may soon be another process's
}

void CSshfsServer::Signal(int nSignal) const
{
    // This check is vital: kill with pid -1, the value of m_nSshd when no server runs, would
    // signal every process that root may signal.
    if (m_nSshd <= 0)
        return;
    for (int nPid : Descendants(m_nSshd))
        ::kill(nPid, nSignal);
    ::kill(m_nSshd, nSignal);
}

} // namespace testsupport
