// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls that may block on a network file system run in a helper process. A
// thread waiting in FUSE (or NFS, SMB) for a request its server already has
// cannot be killed, and a process ends only once all its threads have; a
// call made in another process can be abandoned: we stop waiting, close our
// end and kill it, and end whenever we like while it ends when the kernel
// lets it.
//
// The helper is our own program, ostrevane-helper, started afresh for each
// job (posix_spawn, safe from a process with threads) with one end of a
// socket pair as its standard input and output. Both sides speak frames: a
// 32-bit length, a kind byte, then the payload. A helper given up is killed
// with SIGKILL and never waited for; a thread of its own reaps it when it
// ends, and until then its key (the share it hangs on) refuses new helpers,
// so a dead server holds one process, not one per visit.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform
{

// One message.
struct CFrame
{
    std::uint8_t nKind = 0;
    std::string strData;
};

// Builds a frame's payload: fixed-width numbers in host order (both ends are
// the same program on the same machine) and length-prefixed strings.
class CFrameWriter
{
public:
    CFrameWriter& Put(bool b) { return PutRaw(static_cast<std::uint8_t>(b)); }
    CFrameWriter& Put(std::uint8_t n) { return PutRaw(n); }
    CFrameWriter& Put(std::int32_t n) { return PutRaw(n); }
    CFrameWriter& Put(std::uint64_t n) { return PutRaw(n); }
    CFrameWriter& Put(double d) { return PutRaw(d); }
    CFrameWriter& Put(std::string_view str);
    CFrame Frame(std::uint8_t nKind) { return {nKind, std::move(m_strData)}; }

private:
    template <class T> CFrameWriter& PutRaw(const T& value)
    {
        m_strData.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    std::string m_strData;
};

// Reads a payload back; once short, every Get fails and Ok() is false.
class CFrameReader
{
public:
    explicit CFrameReader(std::string_view data) : m_data(data) {}
    bool Get(bool& b);
    bool Get(std::uint8_t& n) { return GetRaw(n); }
    bool Get(std::int32_t& n) { return GetRaw(n); }
    bool Get(std::uint64_t& n) { return GetRaw(n); }
    bool Get(double& d) { return GetRaw(d); }
    bool Get(std::string& str);
    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_nPos == m_data.size(); }

private:
    template <class T> bool GetRaw(T& value)
    {
        if (!m_bOk || m_data.size() - m_nPos < sizeof value)
            return m_bOk = false;
        std::memcpy(&value, m_data.data() + m_nPos, sizeof value);
        m_nPos += sizeof value;
        return true;
    }
    std::string_view m_data;
    std::size_t m_nPos = 0;
    bool m_bOk = true;
};

// Blocking frame I/O on a descriptor; false once the other side has gone
// (ReadFrame also for a frame longer than kLargestFrame).
inline constexpr std::uint32_t kLargestFrame = 256u << 20;
bool WriteFrame(int fd, const CFrame& frame);
bool ReadFrame(int fd, CFrame* pFrame);

class CHelperProcess
{
public:
    // How a wait for the next frame ended.
    enum class EEnd
    {
        kFrame,   // *pFrame holds it
        kLate,    // the deadline passed first
        kStopped, // the caller stopped waiting
        kGone,    // the helper ended, or closed its end: EndStatus() says how
        kBroken,  // it sent what is no frame: a frame cut short, or one too long
    };

    // How long Receive waits.
    struct CWait
    {
        std::chrono::steady_clock::time_point deadline;
        std::function<bool()> stop;      // asked between short waits
        std::function<void()> step;      // run between short waits (a window repaints)
    };

    // Starts a helper for calls that may hang on strKey (a mount point).
    // Null when a helper of that key is still stuck, or it could not start.
    static std::unique_ptr<CHelperProcess> Start(const std::string& strKey);
    // Ends our side: a helper that has not been given up is asked to end by
    // the closed pipe, and reaped when it does, never waited for here.
    ~CHelperProcess();
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    bool Send(const CFrame& frame);
    EEnd Receive(CFrame* pFrame, const CWait& how);
    // Abandons the helper at once: closes the pipe and kills it; its key
    // refuses new helpers until it has ended.
    void GiveUp();
    pid_t Pid() const { return m_nPid; }
    // After kGone: the helper's wait status (WIFSIGNALED, WTERMSIG, ...) once
    // it has been reaped; -1 when it closed its end and had not ended a
    // moment later (it is then given up).
    int EndStatus() const { return m_nEndStatus; }

private:
    CHelperProcess(std::string strKey, pid_t nPid, int fd);
    bool ReadBuffered(CFrame* pFrame);
    // Whatever the helper has sent, without waiting; false at its end.
    bool Drain();
    // The helper closed its end: reaps it when it has ended.
    EEnd Ended(const CWait& how);

    const std::string m_strKey;
    const pid_t m_nPid;
    int m_fd;
    bool m_bReaped = false;
    int m_nEndStatus = -1;
    std::string m_strIn; // bytes received and not yet taken as a frame
};

// Helpers given up whose process has not ended yet.
int HelpersStuck();
// Helpers started and not yet reaped, with the threads that wait for them.
int HelpersRunning();
// A helper of strKey was given up and has not ended yet.
bool HelperStuck(const std::string& strKey);

// The helper program: the installed one, beside the running program or in
// the libexec folder beside its bin (<bin>/../libexec/ostrevane), and only a
// file no one but its owner (root or the program's own) can change. A build
// with tests also takes $OSTREVANE_HELPER, so the tests can run programs that
// do not lie beside it, unless the running program is installed (lies in the
// install prefix's bin). Empty when there is none.
std::string HelperProgram();

} // namespace platform
