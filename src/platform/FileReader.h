// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File reads for the Real test. A file is opened relative to the folder handle
// of its listing (see Listing.h), so depth is not limited by PATH_MAX, or by a
// native path. Opening never follows a symbolic link and refuses anything but a
// regular file (a FIFO or a device would block or never end). The file's
// cached pages are dropped before it is read, so a repeated run measures the
// disk and not memory. The operations go through a replaceable backend: the
// Linux one, or an in-memory table for tests with failures to inject.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Listing.h"

namespace platform
{

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

class IFileReaderBackend
{
public:
    virtual ~IFileReaderBackend() = default;
    // Opens the file strName of an open folder for reading. kInvalidFile with
    // *pErr (errno) on failure.
    virtual FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) = 0;
    // The same by a native path.
    virtual FileHandle OpenPath(const std::string& strNativePath, int* pErr) = 0;
    // Reads up to nBytes from the current position into pBuffer. *pRead gets
    // the bytes read, 0 at the end of the file. False with *pErr on error.
    virtual bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
                      int* pErr) = 0;
    virtual void Close(FileHandle h) = 0;
    // Drops what the cache holds of an open file's pages, so a read that
    // samples a file leaves it as cold as it found it. Nothing by default.
    virtual void ForgetPages(FileHandle /*h*/) {}
};

// Whether a failed call's error says that the drive stopped delivering data
// (its disk fails, its share's server or connection is gone, the device went
// away) rather than that one file or folder cannot be read (no right to it,
// its name gone, not a regular file).
bool DriveStopped(int nErr);

// The Linux backend, the default. An open answers EINVAL for anything but a
// regular file, so a socket's or a device node's ENXIO or ENODEV is not
// taken for the drive's.
IFileReaderBackend& LinuxFileReaderBackend();
template <>
inline constexpr BackendGetter<IFileReaderBackend> kDefaultBackend<IFileReaderBackend> =
    &LinuxFileReaderBackend;
inline constexpr auto FileReaderBackend = &Backend<IFileReaderBackend>;
using CScopedFileReaderBackend = CScopedBackend<IFileReaderBackend>;

// The base of a stand-in that changes some of the calls (see CForwarder).
class CFileReaderForwarder : public CForwarder<IFileReaderBackend>
{
public:
    using CForwarder::CForwarder;
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override
    {
        return Inner().OpenFile(hFolder, strName, pErr);
    }
    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return Inner().OpenPath(strNativePath, pErr);
    }
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        return Inner().Read(h, pBuffer, nBytes, pRead, pErr);
    }
    void Close(FileHandle h) override { Inner().Close(h); }
    void ForgetPages(FileHandle h) override { Inner().ForgetPages(h); }
};

} // namespace platform
