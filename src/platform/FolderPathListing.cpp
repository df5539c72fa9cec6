// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderPathListing.h"

namespace platform
{

std::string CFolderPathListing::PathOf(FolderHandle h) const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned under the lock, since another thread may erase the entry afterwards.
    auto it = m_paths.find(h);
    return it == m_paths.end() ? std::string() : it->second;
}

FolderHandle CFolderPathListing::OpenFolder(const std::string& strDrivePath, int* pErr)
{
    const FolderHandle h = Inner().OpenFolder(strDrivePath, pErr);
    if (h != kInvalidFolder)
    {
        std::lock_guard lock(m_mutex);
        m_paths[h] = strDrivePath;
    }
    return h;
}

FolderHandle CFolderPathListing::OpenSubFolder(FolderHandle hParent, std::string_view strName,
                                               int* pErr)
{
    const FolderHandle h = Inner().OpenSubFolder(hParent, strName, pErr);
    if (h != kInvalidFolder)
    {
        // PathOf locks m_mutex itself, and the mutex is not recursive, so this must come before
        // the lock below. Under "C:/a" the name "b" gives "C:/a/b".
        std::string strPath = PathOf(hParent);
        strPath += '/';
        strPath += strName;
        std::lock_guard lock(m_mutex);
        m_paths[h] = std::move(strPath);
    }
    return h;
}

void CFolderPathListing::CloseFolder(FolderHandle h)
{
    {
        // Erased before the close: once closed, the handle's number may be given out again, and a
        // later erase could remove the new folder's path.
        std::lock_guard lock(m_mutex);
        m_paths.erase(h);
    }
    Inner().CloseFolder(h);
}

} // namespace platform
