// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One read(2)/pread(2) call as the backends answer it: retried when a signal
// interrupts it, the bytes read in *pRead, and on failure false with errno in
// *pErr (either pointer may be null).

#include <cerrno>
#include <cstdint>
#include <sys/types.h>

namespace platform
{

template <class FRead> bool ReadCall(FRead read, std::uint32_t* pRead, int* pErr)
{
    ssize_t n;
    do
        n = read();
    while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        if (pErr)
            *pErr = errno;
        if (pRead)
            *pRead = 0;
        return false;
    }
    if (pRead)
        *pRead = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace platform
