// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/AsNobody.h"

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "support/core/CheckoutTag.h"

// Runs test code without root's rights in two ways. One forks a child that drops its rights, calls
// a function and sends the answer back through a pipe. The other copies a program into a folder
// open to all and rewrites the sanitizer options of an environment to match. The copy lives in one
// folder that the constructor makes and the destructor removes, so the program and its environment
// are good only while the object lives.
extern char** environ;

namespace fs = std::filesystem;

namespace testsupport
{

bool BecomeNobody()
{
    const gid_t nGroup = 65534;
    const uid_t nUser = 65534;
    // The order matters: changing groups needs the rights that the change of user gives up. All
    // three ids are set, so no saved id is left to return to root with.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nGroup, nGroup, nGroup) == 0 &&
           ::setresuid(nUser, nUser, nUser) == 0 && ::chdir("/") == 0;
}

CNobodyResult RunAsNobody(const std::function<std::string()>& fn)
{
    CNobodyResult r;
    int fds[2];
    if (::pipe(fds) != 0)
        return r;
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0)
    {
        ::close(fds[0]);
        // The child leaves through _exit, so the exit handlers and stdio buffers it inherited from
        // the test do not run or flush a second time.
        if (!BecomeNobody())
            ::_exit(126);
        const std::string strOut = fn();
        std::size_t nDone = 0;
        // A pipe may take only part of a long answer, so the rest is offered again from nDone.
        while (nDone < strOut.size())
        {
            const ssize_t n = ::write(fds[1], strOut.data() + nDone, strOut.size() - nDone);
            if (n <= 0)
                ::_exit(1);
            nDone += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[4096];
    // The answer is read to its end before waiting: a child with more to say than the pipe holds
    // would otherwise block in write while the parent blocks in waitpid.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        r.strOut.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, &r.nStatus, 0);
    return r;
}

CNobodyCopy::CNobodyCopy(const std::string& strProgram)
{
    // Both are open to everyone; either may be mounted noexec.
    for (const char* pszBase : {"/tmp", "/var/tmp"})
    {
        struct statvfs vfs
        {
        };
        if (::statvfs(pszBase, &vfs) != 0 || (vfs.f_flag & ST_NOEXEC))
            continue;
        m_strDir = MakeTaggedFolder(pszBase, "nobody");
        break;
    }
    // The tagged folder starts with mode 700, which would keep nobody out.
    if (m_strDir.empty() || ::chmod(m_strDir.c_str(), 0755) != 0)
        return;
    const std::string strCopy = m_strDir + "/" + fs::path(strProgram).filename().string();
    std::error_code ec;
    // The path is set only when both steps worked. The folder may exist without it, and still
    // serves the suppression files.
    if (fs::copy_file(strProgram, strCopy, ec) && ::chmod(strCopy.c_str(), 0755) == 0)
        m_strPath = strCopy;
}

std::vector<std::string> CNobodyCopy::Environment(std::vector<std::string> environment) const
{
    static const char* const kSanitizers[] = {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS=",
                                              "UBSAN_OPTIONS="};
    static const std::string kKey = "suppressions=";
    int nCopies = 0;
    for (std::string& strVariable : environment)
    {
        bool bSanitizer = false;
        for (const char* pszPrefix : kSanitizers)
            bSanitizer = bSanitizer || strVariable.rfind(pszPrefix, 0) == 0;
        if (!bSanitizer)
            continue;
        // The options are separated by blanks or colons.
        std::string::size_type nAt = strVariable.find('=') + 1;
        while ((nAt = strVariable.find(kKey, nAt)) != std::string::npos)
        {
            // A match inside a longer name, such as print_suppressions=0, is not the option
            // itself.
            if (strVariable[nAt - 1] != '=' && strVariable[nAt - 1] != ' ' &&
                strVariable[nAt - 1] != ':')
            {
                nAt += kKey.size();
                continue;
            }
            const std::string::size_type nFile = nAt + kKey.size();
            const std::string::size_type nEnd = strVariable.find_first_of(" :", nFile);
            const std::string strFile = strVariable.substr(
                nFile, nEnd == std::string::npos ? std::string::npos : nEnd - nFile);
            // The number runs on across all variables of one call, so two files with the same name
            // do not collide.
            const std::string strCopy =
                m_strDir + "/suppressions-" + std::to_string(++nCopies) + ".supp";
            std::error_code ec;
            if (!m_strDir.empty() &&
                fs::copy_file(strFile, strCopy, fs::copy_options::overwrite_existing, ec) &&
                ::chmod(strCopy.c_str(), 0644) == 0)
            {
                strVariable.replace(nFile, strFile.size(), strCopy);
                nAt = nFile + strCopy.size();
            }
            else
            {
                // Cuts one separator too: in "ASAN_OPTIONS=suppressions=/a:x=1", nAt is 13 and
                // nEnd 28, so 16 characters go and "ASAN_OPTIONS=x=1" stays. The last option is
                // cut to the end.
                const std::string::size_type nCut = nEnd == std::string::npos ? nEnd : nEnd + 1 - nAt;
                strVariable.erase(nAt, nCut);
            }
        }
    }
    return environment;
}

std::vector<std::string> CNobodyCopy::Environment() const
{
    std::vector<std::string> environment;
    for (char** p = environ; *p; ++p)
        environment.emplace_back(*p);
    return Environment(std::move(environment));
}

CNobodyCopy::~CNobodyCopy()
{
    std::error_code ec;
    if (!m_strDir.empty())
        fs::remove_all(m_strDir, ec);
}

} // namespace testsupport
