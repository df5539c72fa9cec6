// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Directory listings. The rest of the program names folders by drive paths
// ("C:" for a drive's root, "C:/home/ann" below it); this layer maps the drive
// to its mount point when it opens a folder. A walk goes by handles, one folder
// opened relative to its parent, so its depth is not limited by PATH_MAX.
// The operations go through a replaceable backend: the Linux one, or an
// in-memory table that tests fill and into which they inject failures.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/BackendSlot.h"

namespace platform
{

using FolderHandle = int;
inline constexpr FolderHandle kInvalidFolder = -1;

// One entry of a listing. The name is the file system's bytes, never
// re-encoded; it stays valid only during the visitor call.
struct ListEntry
{
    std::string_view name;
    bool bFolder = false;    // a folder; a symbolic link is never one, whatever it points to
    // Bytes, from the entry's metadata; 0 for a folder, whose size is not
    // asked for when the listing already says it is one, and for bOther.
    std::uint64_t nSize = 0;
    // Neither a folder nor a regular file: a symbolic link, a FIFO, a socket
    // or a device. A backup stores it as what it is and reads no data of it.
    bool bOther = false;
};

// Called for each entry; answering false ends the listing early.
using EntryVisitor = std::function<bool(const ListEntry&)>;

class IListingBackend
{
public:
    virtual ~IListingBackend() = default;
    // Opens the folder a drive path names. kInvalidFolder with *pErr (errno)
    // on failure.
    virtual FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) = 0;
    // Opens the sub-folder strName of an open folder without following a link.
    // A folder on another device than hParent (a mount point inside the volume)
    // is refused with EXDEV: it is listed as a folder but never descended into.
    virtual FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName,
                                       int* pErr) = 0;
    // Delivers the entries in the order the file system lists them, "." and
    // ".." left out. An entry that vanishes between listing and stat is left
    // out. Answers false with *pErr when the listing could not be read to its
    // end; the entries delivered until then stand.
    virtual bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) = 0;
    virtual void CloseFolder(FolderHandle h) = 0;
};

// Help for a listing of many files. The Linux listing stats the entries of a
// large buffer in pieces; with help installed on its thread it offers the
// pieces to other threads and takes the rest itself, so that the size of one
// folder of thousands of files is not asked on one thread alone. Whatever
// the help does, the listing ends with every piece done and delivers the
// entries in their order.
class IListingHelp
{
public:
    virtual ~IListingHelp() = default;
    // Runs work on another thread soon, or never (the listing then does it
    // itself); must not wait for it. work may be run after the listing ended:
    // it then finds nothing left to do.
    virtual void Offer(std::function<void()> work) = 0;
};

// Installs help for the listings of the current thread while it lives.
class CScopedListingHelp
{
public:
    explicit CScopedListingHelp(IListingHelp& help);
    ~CScopedListingHelp();
    CScopedListingHelp(const CScopedListingHelp&) = delete;
    CScopedListingHelp& operator=(const CScopedListingHelp&) = delete;

private:
    IListingHelp* m_pPrevious;
};

// The Linux backend, the default. It never stats or opens an entry that is
// another file system's mount point (from the kernel's mount table, read
// again as each walk opens its first folder): it is a folder on another
// volume, listed but never entered.
IListingBackend& LinuxListingBackend();
// Reads the kernel's mount table again, for a walk that opens its first
// folder by other means than OpenFolder.
void RefreshMountPoints();
template <>
inline constexpr BackendGetter<IListingBackend> kDefaultBackend<IListingBackend> =
    &LinuxListingBackend;
inline constexpr auto ListingBackend = &Backend<IListingBackend>;
using CScopedListingBackend = CScopedBackend<IListingBackend>;

// The base of a stand-in that changes some of the calls (see CForwarder).
class CListingForwarder : public CForwarder<IListingBackend>
{
public:
    using CForwarder::CForwarder;
    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override
    {
        return Inner().OpenFolder(strDrivePath, pErr);
    }
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override
    {
        return Inner().OpenSubFolder(hParent, strName, pErr);
    }
    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) override
    {
        return Inner().List(h, visit, pErr);
    }
    void CloseFolder(FolderHandle h) override { Inner().CloseFolder(h); }
};

} // namespace platform
