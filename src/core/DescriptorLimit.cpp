// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <sys/resource.h>

#include "core/SurveyWalk.h"

namespace survey
{

// A process-wide side effect, made once: the soft limit goes up towards the
// hard limit (at most 65,536), and stays there.
std::uint64_t RaisedDescriptorLimit()
{
    static const rlim_t nDescriptors = []
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return rlim_t{1024};
        const rlim_t nWanted = std::min<rlim_t>(limit.rlim_max, 65536);
        if (limit.rlim_cur < nWanted)
        {
            rlimit raised = limit;
            raised.rlim_cur = nWanted;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                return nWanted;
        }
        return limit.rlim_cur;
    }();
    return static_cast<std::uint64_t>(nDescriptors);
}

} // namespace survey
