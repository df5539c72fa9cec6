// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriveSpace.h"

#include <cstdio>

#include "core/Drive.h"
#include "core/NetworkCalls.h"
#include "platform/DeadlineCalls.h"
#include "platform/DriveName.h"
#include "platform/ShownName.h"
#include "platform/Volumes.h"

// ---------------------------------------------------------------- label

namespace
{

// Turns catalogue records and volume figures into the text of drive items. ListedDrives supplies
// names and types, QueryDriveSpaces returns one CDriveSpace for each root in the order given, and
// ListedDriveLabel joins the two with the drive's current volume entry. All the labels are put
// together in LabelWith, which writes the name and space first and the mount point part after
// them; ListedDriveLabel relies on that order to place its note. Space queries run in helper
// processes or on threads, and all of them are held to one deadline.
std::string LabelWith(const std::string& strDrive, const std::string& strSpace,
                      const std::string& strMountPoint, const std::string& strDevice,
                      const std::string& strFsType)
{
    // A mount point, a FUSE mount's source and its type are any user's words.
    using platform::ShownName;
    std::string strLabel = strDrive + "    (" + strSpace + ")";
    if (!strMountPoint.empty())
    {
        strLabel += "    " + ShownName(strMountPoint) + "  [" + ShownName(strDevice);
        // The blank goes in only after a device: "/dev/sda1" and "ext4" give "[/dev/sda1 ext4]",
        // no device gives "[ext4]".
        if (!strFsType.empty())
            strLabel += (strDevice.empty() ? "" : " ") + ShownName(strFsType);
        strLabel += "]";
    }
    return strLabel;
}

} // namespace

std::string FormatDriveLabel(const std::string& strDrive, std::uint64_t nTotalBytes,
                             std::uint64_t nFreeToCallerBytes, const std::string& strMountPoint,
                             const std::string& strDevice, const std::string& strFsType)
{
    // A gigabyte here is 2^30 bytes, so 4294967296 bytes print as 4.00GB. Even two 64-bit maxima,
    // eleven digits each before the point, fit easily in the buffer.
    constexpr double kGigabyte = 1073741824.0;
    char szSpace[128];
    std::snprintf(szSpace, sizeof szSpace, "Capacity:%.2fGB  Free space:%.2fGB",
                  static_cast<double>(nTotalBytes) / kGigabyte,
                  static_cast<double>(nFreeToCallerBytes) / kGigabyte);
    return LabelWith(strDrive, szSpace, strMountPoint, strDevice, strFsType);
}

std::string FormatDriveLabel(const std::string& strDrive, const CDriveSpace& space,
                             const std::string& strMountPoint, const std::string& strDevice,
                             const std::string& strFsType)
{
    // bAnswered is not consulted: a query that failed outright, with neither of these flags set,
    // falls through and reads as 0.00GB for both figures.
    if (space.bNoAnswer)
        return LabelWith(strDrive, kNoAnswerText, strMountPoint, strDevice, strFsType);
    if (space.bHelperFailed)
        return LabelWith(strDrive, kHelperFailedText, strMountPoint, strDevice, strFsType);
    return FormatDriveLabel(strDrive, space.nTotal, space.nFreeToCaller, strMountPoint, strDevice,
                            strFsType);
}

std::string ListedDriveLabel(const CListedDrive& drive, const CDriveSpace& space,
                             const std::string& strNote)
{
    std::string strMount, strDevice, strFsType;
    if (const auto volume = platform::FindVolume(drive.strName[0]))
    {
        strMount = volume->strMountPoint;
        strDevice = volume->strDevice.empty() ? volume->strSource : volume->strDevice;
        strFsType = volume->strFsType;
    }
    // The text up to the space is the same with or without a mount point, so the length of a label
    // built without one is the offset for the note. "E:    (does not answer)" has 23 characters,
    // and the note goes in at 23.
    std::string strLabel = FormatDriveLabel(drive.strName, space, strMount, strDevice, strFsType);
    // Right after the space, where a narrow page still shows it.
    if (!strNote.empty())
        strLabel.insert(FormatDriveLabel(drive.strName, space, {}, {}, {}).size(),
                        "  (" + strNote + ")");
    return strLabel;
}

std::string UnansweredDrivesMessage(const std::vector<char>& letters)
{
    std::string strNames;
    for (std::size_t i = 0; i < letters.size(); ++i)
    {
        // Only the last name is joined by "and": three letters read "D:, E: and F:".
        if (i > 0)
            strNames += i + 1 == letters.size() ? " and " : ", ";
        strNames += std::string(1, letters[i]) + ":";
        if (const auto volume = platform::FindVolume(letters[i]))
            strNames += " (" + platform::ShownName(volume->strMountPoint) + ")";
    }
    if (letters.empty())
        return {};
    if (letters.size() == 1)
        return "The network drive " + strNames +
               " does not answer and cannot be selected. Check its server, then come back to "
               "this page.";
    return "The network drives " + strNames +
           " do not answer and cannot be selected. Check their servers, then come back to this "
           "page.";
}

// ---------------------------------------------------------------- space

namespace
{

// Never destroyed: a query stuck on a dead mount may still finish while the
// program exits. Keyed by root.
platform::CDeadlineCalls& SpaceQueries()
{
    static platform::CDeadlineCalls* pCalls = new platform::CDeadlineCalls;
    return *pCalls;
}

CDriveSpace QueryDriveSpace(const std::string& strRoot)
{
    CDriveSpace space;
    std::uint64_t nTotalFree = 0;
    space.bAnswered =
        platform::GetDiskFreeSpaceEx(strRoot, &space.nFreeToCaller, &space.nTotal, &nTotalFree);
    // A failed query returns a fresh record, so figures the call may have written before failing
    // never get out.
    return space.bAnswered ? space : CDriveSpace{};
}

} // namespace

std::vector<CDriveSpace> QueryDriveSpaces(const std::vector<std::string>& roots,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void()>& pWaitStep,
                                          const std::function<bool()>& stop)
{
    // Taken once, before any query starts: both waits below end at this same moment, so their
    // times do not add up to two timeouts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A share the kernel mounted is asked in a helper process; the rest here,
    // each on a thread of its own.
    std::vector<CVolumeQuestion> questions;
    std::vector<std::size_t> asked; // the root of each question
    std::vector<platform::CDeadlineCalls::CCall<CDriveSpace>> calls;
    std::vector<std::size_t> called; // the root of each call
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        const std::string& strRoot = roots[i];
        if (const auto volume = HelperVolume(strRoot))
        {
            questions.push_back({CVolumeQuestion::kSpace, *volume});
            asked.push_back(i);
            continue;
        }
        // The root is captured by value because a stuck query can outlive this function and the
        // caller's vector.
        calls.push_back(SpaceQueries().Start<CDriveSpace>(strRoot, [strRoot]
                                                          { return QueryDriveSpace(strRoot); }));
        called.push_back(i);
    }
    // The threads are already running by now, so they make progress while the helper processes are
    // waited for.
    const std::vector<CVolumeAnswer> answers = AskVolumes(questions, deadline, pWaitStep, stop);
    SpaceQueries().Wait(calls, {deadline, stop, {}, pWaitStep});
    // Each root went into exactly one of the two lists, so each entry is filled once. With a share
    // second of three roots, called is {0, 2} and asked is {1}.
    std::vector<CDriveSpace> result(roots.size());
    for (std::size_t k = 0; k < called.size(); ++k)
    {
        CDriveSpace& space = result[called[k]];
        if (calls[k].Answered())
            space = calls[k].Answer();
        // A call that came back with a failure still counts as answered here, so bNoAnswer marks
        // silence only.
        space.bNoAnswer = !calls[k].Answered();
    }
    for (std::size_t k = 0; k < asked.size(); ++k)
    {
        CDriveSpace& space = result[asked[k]];
        const CVolumeAnswer& a = answers[k];
        // A query given up because stop answered true is reported like one that ran out of time.
        space.bNoAnswer = a.nEnd == ENetworkEnd::kNoAnswer || a.nEnd == ENetworkEnd::kStopped;
        space.bHelperFailed = a.nEnd == ENetworkEnd::kHelperFailed;
        space.bAnswered = a.bSpace;
        if (a.bSpace)
        {
            space.nTotal = a.space.nTotal;
            space.nFreeToCaller = a.space.nFreeToCaller;
        }
    }
    return result;
}

bool CListedDrive::IsFixed() const
{
    return nDriveType == platform::kDriveFixed;
}

std::vector<CListedDrive> ListedDrives(bool bNetwork)
{
    std::vector<CListedDrive> drives;
    // Positions count every record, so a skipped one must still advance nPos; only a null record
    // marks the end. The catalogue must not change during the walk, or positions would shift.
    for (std::int32_t nPos = 0;; ++nPos)
    {
        const CDrive* pDrive = FindDriveByPosition(nPos);
        if (!pDrive)
            break;
        const std::optional<platform::CDriveName> drive =
            platform::CDriveName::ParseDevicePath(pDrive->m_strDevicePath);
        // A record starts with device type 31 and gets 0 when it is catalogued, so one that did
        // not pass through there is left out.
        if (pDrive->m_deviceType != 0 || !drive)
            continue;
        if (pDrive->m_driveType != platform::kDriveFixed && !bNetwork)
            continue;
        drives.push_back({drive->Name(), pDrive->m_driveType});
    }
    return drives;
}
