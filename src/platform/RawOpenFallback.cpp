// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RawOpenFallback.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// Shared by all threads and not owned; atomic, so an install can swap it while another thread
// loads it.
std::atomic<IRawOpenFallback*> g_pFallback{nullptr};
// Points into the innermost living CScopedRawOpenPolicy of this thread; null when there is none.
thread_local const RawOpenPolicy* t_pPolicy = nullptr;
thread_local OpenRefusalInfo t_lastRefusal;

// The descriptor must be what a direct open would have given: anything
// writable, or another device, is closed unused.
bool Acceptable(Handle h, const std::string& strBlockDevice, OpenRefusalInfo* pWhy)
{
    const int nFlags = ::fcntl(h, F_GETFL);
    struct stat own
    {
    }, device{};
    // The chain below stops at the first failed check and keeps its text. Its last two conditions
    // also act: O_DIRECT is added if missing and close-on-exec is set, so reaching the end with a
    // null pointer means the descriptor is ready to use. The device check compares st_rdev, the
    // device a node stands for, so two different nodes of one device match.
    const char* pszWrong = nullptr;
    if (nFlags < 0 || (nFlags & O_ACCMODE) != O_RDONLY)
        pszWrong = "the disk service handed out a descriptor that is not read-only";
    else if (::fstat(h, &own) != 0 || ::stat(strBlockDevice.c_str(), &device) != 0 ||
             !S_ISBLK(own.st_mode) || own.st_rdev != device.st_rdev)
        pszWrong = "the disk service handed out a descriptor of another device";
    else if ((nFlags & O_DIRECT) == 0 && ::fcntl(h, F_SETFL, nFlags | O_DIRECT) != 0)
        pszWrong = "the descriptor from the disk service does not take direct reads";
    else if (::fcntl(h, F_SETFD, FD_CLOEXEC) != 0)
        pszWrong = "the descriptor from the disk service cannot be kept from child processes";
    if (!pszWrong)
        return true;
    *pWhy = {OpenRefusal::ServiceError, pszWrong};
    // The descriptor is still open here; the caller closes it.
    return false;
}

} // namespace

IRawOpenFallback* InstallRawOpenFallback(IRawOpenFallback* pFallback)
{
    return g_pFallback.exchange(pFallback);
}

// The previous policy is saved before the body replaces it. Nested objects must end in reverse
// order, on the thread that made them, because the destructor restores that thread's pointer.
CScopedRawOpenPolicy::CScopedRawOpenPolicy(RawOpenPolicy policy)
    : m_policy(std::move(policy)), m_pPrevious(t_pPolicy)
{
    t_pPolicy = &m_policy;
}

CScopedRawOpenPolicy::~CScopedRawOpenPolicy()
{
    t_pPolicy = m_pPrevious;
}

OpenRefusalInfo LastOpenRefusal()
{
    return t_lastRefusal;
}

void ClearOpenRefusal()
{
    t_lastRefusal = {};
}

Handle OpenThroughFallback(const std::string& strBlockDevice)
{
    // Cleared first, so that neither a missing fallback nor a successful open leaves an older
    // refusal behind.
    t_lastRefusal = {};
    IRawOpenFallback* pFallback = g_pFallback.load();
    if (!pFallback)
        return kInvalidHandle;
    // Used by threads without a policy: bMayAsk is false and stop is empty, so a fallback must
    // test stop before calling it.
    static const RawOpenPolicy kNoAsking;
    OpenRefusalInfo why;
    const Handle h =
        pFallback->OpenForReading(strBlockDevice, t_pPolicy ? *t_pPolicy : kNoAsking, &why);
    if (h == kInvalidHandle)
    {
        t_lastRefusal = why;
        return kInvalidHandle;
    }
    if (!Acceptable(h, strBlockDevice, &why))
    {
        ::close(h);
        t_lastRefusal = why;
        return kInvalidHandle;
    }
    // The descriptor now belongs to the caller, who has to close it.
    return h;
}

} // namespace platform
