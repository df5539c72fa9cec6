// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/FullVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport
{
namespace
{

bool Fail(std::string* pError, const std::string& strStep)
{
    if (pError)
        *pError = strStep + ": " + std::strerror(errno);
    return false;
}

// Appends chunks to strPath, halving them when refused, until not even one
// byte goes in or nLimit bytes went in. *pWrote tells whether anything did.
bool Append(const std::string& strPath, std::uint64_t nLimit, bool* pWrote, std::string* pError)
{
    *pWrote = false;
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(pError, "open " + strPath);
    static const std::string chunk(1 << 16, 'f');
    std::uint64_t nDone = 0;
    for (std::size_t n = chunk.size(); n > 0 && nDone < nLimit;)
    {
        const ssize_t r = ::write(fd, chunk.data(), std::min<std::uint64_t>(n, nLimit - nDone));
        if (r > 0)
        {
            nDone += static_cast<std::uint64_t>(r);
            *pWrote = true;
        }
        else if (r < 0 && errno != ENOSPC && errno != EINTR)
        {
            ::close(fd);
            return Fail(pError, "write " + strPath);
        }
        else
            n /= 2; // smaller pieces fill the last blocks
    }
    const bool bSynced = ::fsync(fd) == 0 || errno == ENOSPC;
    ::close(fd);
    return bSynced || Fail(pError, "fsync " + strPath);
}

} // namespace

bool FillVolume(const std::string& strFolder, std::uint64_t nRoomBytes, std::string* pError)
{
    // The room is taken first by a file of its own, given back at the end.
    const std::string strRoom = strFolder + "/room";
    bool bWrote = false;
    if (nRoomBytes > 0 && !Append(strRoom, nRoomBytes, &bWrote, pError))
        return false;
    // What was set aside for the filler itself comes back when it is closed:
    // fill, flush and close again until a round writes nothing.
    const std::string strFiller = strFolder + "/filler";
    for (bWrote = true; bWrote;)
        if (!Append(strFiller, UINT64_MAX, &bWrote, pError))
            return false;
    if (nRoomBytes > 0 && ::unlink(strRoom.c_str()) != 0)
        return Fail(pError, "unlink " + strRoom);
    ::sync();
    return true;
}

} // namespace testsupport
