// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain parts of listing a drive for the operator: its label, and the space
// queries, which run off the user-interface thread because a dead network
// mount can hang statvfs for minutes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The label of a drive item: "C:    (Capacity:4.00GB  Free space:1.50GB)",
// then four blanks, the mount point and, in brackets, the device (or the
// remote share) and the file-system type. The first two characters are the
// drive name.
std::string FormatDriveLabel(const std::string& strDrive, std::uint64_t nTotalBytes,
                             std::uint64_t nFreeToCallerBytes, const std::string& strMountPoint,
                             const std::string& strDevice, const std::string& strFsType);
// The same for a drive of space: its figures, or "does not answer".
std::string FormatDriveLabel(const std::string& strDrive, const struct CDriveSpace& space,
                             const std::string& strMountPoint, const std::string& strDevice,
                             const std::string& strFsType);

// A drive the drive page lists: its name "C:" and its type.
struct CListedDrive
{
    std::string strName;
    std::uint32_t nDriveType = 0;

    // A fixed disk; the others the page lists are network drives.
    bool IsFixed() const;
};

// The drives of the catalogue that the drive page lists, in catalogue order:
// the fixed ones, and the remote ones too when bNetwork.
std::vector<CListedDrive> ListedDrives(bool bNetwork);

// The message for network drives whose test open did not answer (letters from
// EnumerateDrives), naming each with its mount point; empty for none.
std::string UnansweredDrivesMessage(const std::vector<char>& letters);

// Bytes of one volume; both 0 when the query failed or did not answer.
struct CDriveSpace
{
    std::uint64_t nTotal = 0;
    std::uint64_t nFreeToCaller = 0;
    bool bAnswered = false;
    bool bNoAnswer = false;     // the query was given up: its share does not answer
    bool bHelperFailed = false; // the share's helper process ended early or answered malformed
};

// What a label says in place of the space of a share that does not answer.
inline constexpr const char* kNoAnswerText = "does not answer";
// And of a share whose helper process failed the query.
inline constexpr const char* kHelperFailedText = "its helper process failed";

// The label of a listed drive (FormatDriveLabel) with its volume's mount
// point, device (the remote share when it has none) and file-system type, all
// three left out when the volume has gone from the table. A share whose query
// did not answer reads "E:    (does not answer)" instead of its space. A note
// (RawAccessNote) stands in parentheses right after the space.
std::string ListedDriveLabel(const CListedDrive& drive, const CDriveSpace& space,
                             const std::string& strNote = {});

// The space of each root ("C:\"), queried in parallel, each on a helper of its
// own: a process for a share (NetworkCalls.h), a thread otherwise. Waits until
// all have answered or the deadline has passed; a root that has not answered
// by then gets zeros and bNoAnswer, and while its query is still stuck a new
// query of it answers so at once instead of starting another helper.
// pWaitStep, when given, is called between short waits (the page lets the
// window repaint there); once stop answers true, the roots not yet answered
// are given up at once.
std::vector<CDriveSpace> QueryDriveSpaces(const std::vector<std::string>& roots,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void()>& pWaitStep = {},
                                          const std::function<bool()>& stop = {});
