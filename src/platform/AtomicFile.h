// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing a file without ever losing it. The new bytes go to a temporary
// file in the same folder; every write, the sync and the close are checked,
// and only then is the temporary file renamed over the old one. A buffered
// write that fails only at its flush cannot slip through to the rename.

#include <climits>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform
{

// Whether a symbolic link may be followed to write what it names, by the rule
// the kernel applies when fs.protected_symlinks is set: the link is the
// caller's, or the folder holding it is not both sticky and writable by
// anyone (as /tmp is), or the link belongs to that folder's owner. Otherwise
// another user could point a link in /tmp at a file of the caller's and have
// it replaced. The rule holds here whatever the sysctl says, since a replace
// follows the link itself and renames over its target, where the kernel's
// guard does not apply.
bool MayFollowLink(uid_t nCaller, uid_t nLinkOwner, mode_t nFolderMode, uid_t nFolderOwner);

// What following a chain of links found.
struct CLinkFollow
{
    int nErr = 0;          // the chain could not be followed (ELOOP, ENAMETOOLONG, a stat's)
    bool bRefused = false; // a link MayFollowLink refuses: the one below
    char szLink[PATH_MAX] = {};
    char szFolder[PATH_MAX] = {}; // the folder that holds it
    uid_t nLinkOwner = 0;
    uid_t nFolderOwner = 0;
};

// The path a chain of symbolic links at pszPath ends at (it need not exist)
// into pszTarget (PATH_MAX bytes), each link checked by MayFollowLink for the
// effective user; pszPath itself when it is no link. False with *pFollow
// saying why. System calls and plain copies only, nothing allocated: safe in
// a child between fork and exit.
bool FollowPermittedLinks(const char* pszPath, char* pszTarget, CLinkFollow* pFollow);

// The reason of a refused link, for the operator: "the symbolic link
// /tmp/x.txt belongs to nobody (uid 65534) and lies in /tmp, a sticky folder
// anyone may write to: such a link is followed only when it is yours or the
// folder owner's".
std::string LinkRefusalText(const CLinkFollow& follow);

// Writes bytes as the whole content of strPath. A symbolic link is followed
// where MayFollowLink allows it (else the write is refused and says why): the
// file it names is replaced and the link stays. An existing file keeps its
// mode (and its owner where the process may set it); a new one gets the mode
// the umask gives. On failure *pError gets the system's reason ("No space left
// on device"), the temporary file is gone, an old file stays byte for byte and
// no new file is left; only a failed sync of the folder after the rename is
// reported with the new file already in place.
bool WriteFileAtomically(const std::string& strPath, std::string_view bytes, std::string* pError);

} // namespace platform
