// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Code run as the unprivileged user nobody (user and group 65534, no
// supplementary groups), from a test running as root: in a forked child, or
// as a copy of a program placed where nobody can reach it, since the build
// may lie in a folder nobody cannot enter (/root, a home of mode 700).

#include <functional>
#include <string>
#include <vector>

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
// The sanitizers' suppression files named in the environment the program is
// given are copied beside it, since the build's own may lie where nobody
// cannot read them (a sanitizer that cannot read its file stops the program).
class CNobodyCopy
{
public:
    explicit CNobodyCopy(const std::string& strProgram);
    ~CNobodyCopy();
    CNobodyCopy(const CNobodyCopy&) = delete;
    CNobodyCopy& operator=(const CNobodyCopy&) = delete;

    // Empty when the copy could not be made.
    const std::string& Path() const { return m_strPath; }

    // environment ("NAME=value" strings) with every "suppressions=FILE" of
    // ASAN_OPTIONS, LSAN_OPTIONS, TSAN_OPTIONS and UBSAN_OPTIONS pointed at a
    // copy of FILE beside the program that nobody can read. A file that
    // cannot be copied is left out of the options, so the program runs
    // without it rather than stopping.
    std::vector<std::string> Environment(std::vector<std::string> environment) const;
    // The same for this process's environment.
    std::vector<std::string> Environment() const;

private:
    std::string m_strDir;
    std::string m_strPath;
};

} // namespace testsupport
