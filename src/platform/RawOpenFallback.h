// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second way to a block device whose read open the system refuses (EACCES,
// EPERM) to this user: a fallback installed from above, which asks the
// desktop's disk service for a read-only descriptor and may have the user
// authorize it. The Linux device backend asks it; what it met, when it gave
// nothing, stays with the calling thread for the reason line.

#include <functional>
#include <string>

#include "platform/RawDevice.h"

namespace platform
{

// What the fallback met when it gave no descriptor.
enum class OpenRefusal
{
    None,               // not asked, or it gave a descriptor
    NoService,          // no disk service on the system bus
    NeedsAuthorization, // the user could authorize it, but may not be asked here
    Refused,            // authorization was refused
    Dismissed,          // the user dismissed the prompt
    Cancelled,          // the run was cancelled while waiting for the answer
    ServiceError,       // the service failed; the text says how
};

struct OpenRefusalInfo
{
    OpenRefusal nKind = OpenRefusal::None;
    std::string strText; // the service's own words, for ServiceError
};

// How the opens of a thread may reach the user.
struct RawOpenPolicy
{
    bool bMayAsk = false;       // a prompt may be shown, where the process has a way to show one
    std::function<bool()> stop; // stop waiting for the answer once this says true
};

class IRawOpenFallback
{
public:
    virtual ~IRawOpenFallback() = default;
    // A descriptor of strBlockDevice ("/dev/sda2") open for reading, or
    // kInvalidHandle with *pWhy filled in.
    virtual Handle OpenForReading(const std::string& strBlockDevice, const RawOpenPolicy& policy,
                                  OpenRefusalInfo* pWhy) = 0;
};

// Installs the fallback the backend asks (nullptr: none); answers the one
// installed before. The fallback must outlive its installation.
IRawOpenFallback* InstallRawOpenFallback(IRawOpenFallback* pFallback);

// The policy of the calling thread's opens while the object lives; nests.
// Without one a thread's opens never ask.
class CScopedRawOpenPolicy
{
public:
    explicit CScopedRawOpenPolicy(RawOpenPolicy policy);
    ~CScopedRawOpenPolicy();
    CScopedRawOpenPolicy(const CScopedRawOpenPolicy&) = delete;
    CScopedRawOpenPolicy& operator=(const CScopedRawOpenPolicy&) = delete;

private:
    RawOpenPolicy m_policy;
    const RawOpenPolicy* m_pPrevious;
};

// What the last read open refused on the calling thread left: None when the
// fallback was not asked or gave a descriptor.
OpenRefusalInfo LastOpenRefusal();
// Forgets it, before an open whose refusal is to be read.
void ClearOpenRefusal();

// Used by the Linux backend: a refused direct open of strBlockDevice handed to
// the fallback. Answers a descriptor that is read-only, close-on-exec, has
// O_DIRECT in force and names the same device, or kInvalidHandle (the
// thread's refusal then says why).
Handle OpenThroughFallback(const std::string& strBlockDevice);

} // namespace platform
