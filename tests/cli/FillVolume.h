#pragma once
// Fills a mounted test volume to its last block.

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace clitest
{

// Writes strFiller until the volume takes no more. What the allocator had set
// aside for the filler itself comes back when it is closed, so it fills,
// flushes and closes again until a round writes nothing; mount the volume
// with "nodelalloc", or blocks set aside for later writes could still take
// what a test writes after. False when the filler cannot be opened.
inline bool FillVolume(const std::string& strFiller)
{
    const std::string chunk(1 << 16, 'f');
    for (bool bWrote = true; bWrote;)
    {
        bWrote = false;
        const int fd = ::open(strFiller.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        for (std::size_t n = chunk.size(); n > 0;)
        {
            if (::write(fd, chunk.data(), n) > 0)
                bWrote = true;
            else
                n /= 2; // smaller pieces fill the last blocks
        }
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

} // namespace clitest
