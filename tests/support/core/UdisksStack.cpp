// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/UdisksStack.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/core/CheckoutTag.h"
#include "support/core/LoopVolume.h"

namespace fs = std::filesystem;

namespace testsupport
{
namespace
{

// Runs a bus daemon, polkitd and udisksd as children of the test, with their files in one tagged
// folder. The constructor checks the requirements, writes the configuration, then starts each
// daemon and waits for its name on the bus before the next one. The first failure is kept in
// m_strError, which ends the start and makes later waits answer false. Environment() gives the
// socket's address to the daemons, to the waiting command and to the test's programs alike. The
// destructor stops the daemons in reverse order before it removes the folder.
constexpr char kBusConfig[] = "/usr/share/dbus-1/system.conf";
constexpr char kBusDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kPolkitd[] = "/usr/lib/polkit-1/polkitd";
constexpr char kUdisksd[] = "/usr/libexec/udisks2/udisksd";
constexpr char kRulesDir[] = "/etc/polkit-1/rules.d";

// Start() goes by the kind to choose the child's mounts: the bus keeps those of the test, the
// other two get a namespace.
enum EKind
{
    kBus,
    kPolkit,
    kUdisks,
};

// The system bus's configuration with its socket and pid file in strDir, its
// policies taken from the system's folder, and no activation: a service the
// test did not start stays absent instead of starting outside the stack.
std::string BusConfig(const std::string& strDir)
{
    std::ifstream in(kBusConfig);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s = std::regex_replace(s, std::regex("<listen>[^<]*</listen>"),
                           "<listen>unix:path=" + strDir + "/bus</listen>");
    s = std::regex_replace(s, std::regex("<pidfile>[^<]*</pidfile>"),
                           "<pidfile>" + strDir + "/bus.pid</pidfile>");
    // A relative includedir is taken from the folder of the configuration file. The copy lies in
    // strDir, which has no system.d, so the path is made absolute.
    s = std::regex_replace(s, std::regex("<includedir>system.d</includedir>"),
                           "<includedir>/usr/share/dbus-1/system.d</includedir>");
    s = std::regex_replace(s, std::regex("<standard_system_servicedirs\\s*/>"), "");
    s = std::regex_replace(s, std::regex("<servicehelper>[^<]*</servicehelper>"), "");
    return s;
}

bool WriteFile(const std::string& strPath, const std::string& strText)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strText;
    return static_cast<bool>(out);
}

// "b7:3" for /dev/loop3: the name of its entry in udev's database.
std::string UdevEntry(const std::string& strDevice)
{
    struct stat st
    {
    };
    // Anything but a block device gives an empty name. The path built from it in Start() is then
    // the database folder itself, which cannot be opened for writing, so udisksd's child exits
    // before it runs the daemon.
    if (::stat(strDevice.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    return "b" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

} // namespace

std::string UdisksStackUnavailable()
{
    // Root is asked for first, so an ordinary user gets that reason even where programs are
    // missing too.
    if (::geteuid() != 0)
        return "the private system bus, polkitd and udisksd need root";
    for (const char* psz : {kBusConfig, kBusDaemon, kPolkitd, kUdisksd, "/usr/bin/gdbus"})
        if (::access(psz, R_OK) != 0)
            return std::string(psz) + " is missing (scripts/install-deps installs it)";
    return {};
}

std::string AllowOpenRule(const std::string& strUser)
{
    // For other actions or users the function returns nothing, which leaves the decision to the
    // remaining rules and the action's defaults.
    return "polkit.addRule(function(action, subject) {\n"
           "    if ((action.id == \"org.freedesktop.udisks2.open-device\" ||\n"
           "         action.id == \"org.freedesktop.udisks2.open-device-system\") &&\n"
           "        subject.user == \"" +
           strUser +
           "\")\n"
           "        return polkit.Result.YES;\n"
           "});\n";
}

// A failed step returns rather than throws, so the object is complete and its destructor still
// stops what was started.
CUdisksStack::CUdisksStack(const UdisksStackOptions& options) : m_options(options)
{
    m_strError = UdisksStackUnavailable();
    if (!m_strError.empty())
        return;
    m_strDir = MakeTaggedFolder(fs::temp_directory_path().string(), "udisks");
    // The mode is set explicitly because the umask does not limit chmod; processes of other users
    // must get through this folder to the socket.
    if (m_strDir.empty() || ::chmod(m_strDir.c_str(), 0755) != 0)
    {
        m_strError = "no folder for the stack";
        return;
    }
    // The folder is made even without rules, because Start() mounts it over kRulesDir in any case.
    fs::create_directory(m_strDir + "/rules");
    ::chmod((m_strDir + "/rules").c_str(), 0755);
    if (!WriteFile(m_strDir + "/system.conf", BusConfig(m_strDir)) ||
        (!options.strRules.empty() &&
         !WriteFile(m_strDir + "/rules/50-test.rules", options.strRules)))
    {
        m_strError = "cannot write the stack's configuration";
        return;
    }

    // With --nofork the daemon stays the process that was forked, so m_bus is the pid to watch and
    // to stop.
    m_bus = Start({kBusDaemon, "--config-file=" + m_strDir + "/system.conf", "--nofork",
                   "--nopidfile"},
                  "bus.log", kBus);
    if (!WaitForName("org.freedesktop.DBus"))
        return;
    m_polkit = Start({kPolkitd, "--no-debug"}, "polkitd.log", kPolkit);
    if (!WaitForName("org.freedesktop.PolicyKit1") || !options.bUdisks)
        return;
    m_udisks = Start({kUdisksd}, "udisksd.log", kUdisks);
    WaitForName("org.freedesktop.UDisks2");
}

CUdisksStack::~CUdisksStack()
{
    // The bus goes last, as the other two are its clients. A daemon that was never started still
    // has pid -1, which Stop() passes over.
    Stop(m_udisks);
    Stop(m_polkit);
    Stop(m_bus);
    if (!m_strDir.empty())
    {
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }
}

std::string CUdisksStack::Environment() const
{
    return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_strDir + "/bus";
}

// The daemon as a child of this process, its output in strLog. polkitd sees
// the stack's rules in place of the system's, udisksd a /run of its own where
// udev's database holds the test's devices alone: each in a mount namespace
// of its own.
pid_t CUdisksStack::Start(const std::vector<std::string>& argv, const std::string& strLog,
                          int nKind)
{
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    // The pointers borrow the strings of argv and env, which must stay unchanged until execve.
    // Building them here spares the child from allocating memory, which could block after a fork
    // if another thread held the allocator's lock.
    for (const std::string& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = {Environment(), "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                    "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (const std::string& s : env)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    const std::string strLogPath = m_strDir + "/" + strLog;
    const std::string strRules = m_strDir + "/rules";
    std::vector<std::string> entries;
    for (const std::string& strDevice : m_options.devices)
        entries.push_back("/run/udev/data/" + UdevEntry(strDevice));

    const pid_t pid = ::fork();
    if (pid != 0)
    {
        if (pid < 0)
            m_strError = "cannot start " + argv[0];
        // The parent learns only that the fork worked. A child that fails later exits with 126
        // during its setup or 127 at execve, and shows up as a name that never appears.
        return pid;
    }
    // The log's own descriptor closes at execve, while the copies made by dup2 do not inherit that
    // flag and stay open as stdout and stderr.
    const int fd = ::open(strLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0)
        ::_exit(126);
    const int nNull = ::open("/dev/null", O_RDONLY);
    ::dup2(nNull, STDIN_FILENO);
    ::setsid();
    // A new namespace can still share mount events with the old one. Making the whole tree private
    // first keeps the mounts below from reaching the host.
    if (nKind != kBus &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        ::_exit(126);
    if (nKind == kPolkit && ::mount(strRules.c_str(), kRulesDir, nullptr, MS_BIND, nullptr) != 0)
        ::_exit(126);
    if (nKind == kUdisks)
    {
        // The empty tmpfs hides the host's /run, so the database folders have to be made anew
        // before the entries are written.
        if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0 ||
            ::mkdir("/run/udev", 0755) != 0 || ::mkdir("/run/udev/data", 0755) != 0)
            ::_exit(126);
        for (const std::string& strEntry : entries)
        {
            const int n = ::open(strEntry.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (n < 0 || ::write(n, "I:1\n", 4) != 4)
                ::_exit(126);
            ::close(n);
        }
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

bool CUdisksStack::WaitForName(const std::string& strName)
{
    if (!m_strError.empty())
        return false;
    // The bus's own name answers once its socket listens.
    if (strName == "org.freedesktop.DBus")
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::access((m_strDir + "/bus").c_str(), F_OK) != 0)
        {
            // waitpid answers 0 only while the daemon runs, so one that dies early ends the wait
            // at once rather than after 30 seconds.
            if (std::chrono::steady_clock::now() > deadline ||
                ::waitpid(m_bus, nullptr, WNOHANG) != 0)
            {
                m_strError = "the stack's bus did not start (see " + m_strDir + "/bus.log)";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // This also covers the bus: its socket file may exist a moment before the daemon answers on
    // it.
    if (RunShell(Environment() + " gdbus wait --system --timeout 30 " + strName))
        return true;
    m_strError = strName + " did not appear on the stack's bus (see " + m_strDir + ")";
    return false;
}

void CUdisksStack::Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop ends as soon as the child is reaped, or when waitpid fails because there is no such
    // child. After 10 seconds SIGKILL is sent, and the blocking wait then leaves no zombie.
    while (::waitpid(pid, nullptr, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The caller's field is reset, so a second call does nothing and cannot signal a pid the
    // system has given to another process.
    pid = -1;
}

} // namespace testsupport
