// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the real ulvo program as a child process with a chosen environment and
// collects its standard output, standard error and exit status.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/core/AsNobody.h"
#include "support/core/LoopVolume.h"

namespace clitest
{

struct CProcessResult
{
    bool bStarted = false;
    bool bTimedOut = false; // killed after the deadline (a guard, not a measurement)
    int nExitCode = -1;     // when it exited
    int nSignal = 0;        // when a signal ended it
    std::string strOut;
    std::string strErr;
    std::string strTerminal; // what it wrote to a pseudo-terminal given as stderr
};

struct CProcessOptions
{
    // Replaces the environment when bOwnEnvironment; otherwise the parent's.
    bool bOwnEnvironment = false;
    std::vector<std::string> environment;
    bool bStderrTerminal = false; // stderr is a pseudo-terminal
    // Runs in the child between fork and exec (async-signal-safe calls only).
    std::function<void()> inChild;
    // What RunUlvo runs instead of the built ulvo (a copy placed elsewhere).
    std::string strProgram;
    int nDeadlineSeconds = 120;
};

class CChildProcess
{
public:
    CChildProcess(const std::string& strProgram, const std::vector<std::string>& args,
                  const CProcessOptions& options = CProcessOptions());
    ~CChildProcess(); // kills a child still running
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Collects output until the child has ended.
    CProcessResult Wait();

private:
    pid_t m_pid = -1;
    int m_fdOut = -1;
    int m_fdErr = -1;
    int m_fdTerminal = -1;
    int m_nDeadlineSeconds = 120;
    bool m_bStarted = false;
};

CProcessResult RunProcess(const std::string& strProgram, const std::vector<std::string>& args,
                          const CProcessOptions& options = CProcessOptions());

// How a test runs a program as nobody: the copy nobody can reach, and the
// environment given with the sanitizers' suppression files beside the copy.
CProcessOptions AsNobody(const testsupport::CNobodyCopy& copy);
CProcessOptions AsNobody(const testsupport::CNobodyCopy& copy,
                         std::vector<std::string> environment);

// The built ulvo, with the arguments.
CProcessResult RunUlvo(const std::vector<std::string>& args,
                       const CProcessOptions& options = CProcessOptions());
const std::string& UlvoPath();

// The status and both outputs, for a failure message.
std::string Describe(const CProcessResult& r);

// Standard error without the note a run shorter than two seconds adds after
// its report: whether a run on a small test volume is that short is the
// machine's business, not the test's.
std::string WithoutShortRunNote(const std::string& strErr);

// The volume's letter in the test's own table (testsupport::COwnVolumes),
// which the programs it runs see too: other volumes of the machine come and
// go without moving it. A test without a table of its own fails here.
std::string DriveOf(const testsupport::CLoopVolume& volume);

// ulvo with makeArgs(drive), the drive being the volume's letter in the
// test's own table (*pDrive gets it).
template <class F>
CProcessResult RunOnVolume(const testsupport::CLoopVolume& volume, F makeArgs, std::string* pDrive,
                           const CProcessOptions& options = {})
{
    *pDrive = DriveOf(volume);
    if (pDrive->empty())
        return CProcessResult();
    return RunUlvo(makeArgs(*pDrive), options);
}

// The environment without any display, and with the window toolkit pointed at
// a platform plugin that does not exist.
std::vector<std::string> HeadlessEnvironment();

} // namespace clitest
