#pragma once
// Code run as the unprivileged user nobody (user and group 65534, no
// supplementary groups), from a test running as root: in a forked child, or
// as a copy of a program placed where nobody can reach it, since the build
// may lie in a folder nobody cannot enter (/root, a home of mode 700).

#include <functional>
#include <string>

namespace testsupport
{

// Drops the calling process to nobody and moves it to "/", so nothing it does
// depends on a working folder it cannot enter. Only system calls: safe in a
// child between fork and exec. False when a step failed.
bool BecomeNobody();

struct CNobodyResult
{
    int nStatus = -1;   // the child's wait status: exit 0 when the answer came back whole,
                        // 126 when it could not become nobody
    std::string strOut; // what the function answered
};

// Runs fn in a forked child as nobody and answers what it returned.
CNobodyResult RunAsNobody(const std::function<std::string()>& fn);

// A copy of a program that nobody can run: in a fresh tagged folder of mode
// 755 on a file system that allows running programs, removed with the object.
class CNobodyCopy
{
public:
    explicit CNobodyCopy(const std::string& strProgram);
    ~CNobodyCopy();
    CNobodyCopy(const CNobodyCopy&) = delete;
    CNobodyCopy& operator=(const CNobodyCopy&) = delete;

    // Empty when the copy could not be made.
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strDir;
    std::string m_strPath;
};

} // namespace testsupport
