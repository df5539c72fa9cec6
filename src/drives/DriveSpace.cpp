/*
 * Asks each drive root for its free and total bytes on a thread of its own and stops waiting at a
 * deadline, so one dead mount cannot hold up the caller for good. The caller and its detached
 * threads share one CSpaceRound, while the process-wide CSpaceState remembers roots whose query
 * outlived its deadline. Later rounds skip such a root until its thread comes back. Where both
 * mutexes are held, the round's is taken first. The other functions list the selectable drives and
 * word the label and the message for drives without an answer.
 */
#include "drives/DriveSpace.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "drives/Drive.h"
#include "platform/Volumes.h"

// ---------------------------------------------------------------- label

std::string FormatDriveLabel(const std::string& strDrive, std::uint64_t nTotalBytes,
                             std::uint64_t nFreeToCallerBytes, const std::string& strMountPoint,
                             const std::string& strDevice, const std::string& strFsType)
{
    constexpr double kGigabyte = 1073741824.0;
    char szSpace[128];
    std::snprintf(szSpace, sizeof szSpace, "    (Capacity:%.2fGB  Free space:%.2fGB)",
                  static_cast<double>(nTotalBytes) / kGigabyte,
                  static_cast<double>(nFreeToCallerBytes) / kGigabyte);
    std::string strLabel = strDrive + szSpace;
    if (!strMountPoint.empty())
    {
        strLabel += "    " + strMountPoint + "  [" + strDevice;
        // The blank goes in only between two known parts: "[/dev/sda1 ext4]", but "[ext4]" without
        // a device.
        if (!strFsType.empty())
            strLabel += (strDevice.empty() ? "" : " ") + strFsType;
        strLabel += "]";
    }
    return strLabel;
}

std::string UnansweredDrivesMessage(const std::vector<char>& letters)
{
    std::string strNames;
    for (std::size_t i = 0; i < letters.size(); ++i)
    {
        // Three letters C, D and E read "C:, D: and E:", apart from the mount points in brackets.
        if (i > 0)
            strNames += i + 1 == letters.size() ? " and " : ", ";
        strNames += std::string(1, letters[i]) + ":";
        if (const auto volume = platform::FindVolume(letters[i]))
            strNames += " (" + volume->strMountPoint + ")";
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
// program exits.
struct CSpaceState
{
    // Guards both members below; it is held for short accesses and never while a query runs.
    std::mutex mutex;
    SpaceQueryFn query;
    std::set<std::string> stuckRoots; // queries still running after their deadline
};
CSpaceState& SpaceState()
{
    static CSpaceState* pState = new CSpaceState;
    return *pState;
}

bool SystemSpaceQuery(const std::string& strRoot, std::uint64_t* pFree, std::uint64_t* pTotal)
{
    std::uint64_t nTotalFree = 0;
    return platform::GetDiskFreeSpaceEx(strRoot, pFree, pTotal, &nTotalFree);
}

// One round of queries: shared by the waiting caller and the threads, which
// may outlive the call.
struct CSpaceRound
{
    // Guards all members below. The flags need it even though each thread has its own index,
    // because vector<bool> packs several of them into one word.
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<CDriveSpace> spaces;
    std::vector<bool> done;
    std::size_t nPending = 0;
};

} // namespace

// An empty function brings the system query back. A round already under way keeps the copy it took
// at its start.
void SetSpaceQueryForTest(SpaceQueryFn fn)
{
    std::lock_guard lock(SpaceState().mutex);
    SpaceState().query = std::move(fn);
}

// The result has one entry per root, in the same order; a root that failed, was skipped or came
// too late keeps the default values. pWaitStep may be empty and runs on the calling thread.
std::vector<CDriveSpace> QueryDriveSpaces(const std::vector<std::string>& roots,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void()>& pWaitStep)
{
    auto pRound = std::make_shared<CSpaceRound>();
    pRound->spaces.resize(roots.size());
    pRound->done.assign(roots.size(), false);
    // Touched by the calling thread alone, so it needs no lock.
    std::vector<bool> started(roots.size(), false);

    CSpaceState& state = SpaceState();
    SpaceQueryFn query;
    {
        std::lock_guard lock(state.mutex);
        query = state.query ? state.query : SpaceQueryFn(&SystemSpaceQuery);
    }
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        {
            std::lock_guard lock(state.mutex);
            if (state.stuckRoots.count(roots[i]))
                continue; // still hanging from an earlier round: zeros at once
        }
        {
            std::lock_guard lock(pRound->mutex);
            // Counted before the thread exists: a quick answer would otherwise take the unsigned
            // count below zero, and the wait would run to its deadline.
            ++pRound->nPending;
        }
        started[i] = true;
        // Captures by value only, since the thread may outlive this call; the shared pointer keeps
        // the round alive until the last thread is done.
        auto job = [pRound, query, i, strRoot = roots[i]]
        {
            CDriveSpace space;
            space.bAnswered = query(strRoot, &space.nFreeToCaller, &space.nTotal);
            // A failed query may have written one of the figures already, so both are reset.
            if (!space.bAnswered)
                space = CDriveSpace{};
            // Lock order: the round, then the shared state (as the caller does).
            std::lock_guard lock(pRound->mutex);
            pRound->spaces[i] = space;
            pRound->done[i] = true;
            --pRound->nPending;
            {
                std::lock_guard stuck(SpaceState().mutex);
                // Does nothing for a root that answered in time. For a late one it lets the next
                // round ask again.
                SpaceState().stuckRoots.erase(strRoot);
            }
            pRound->answered.notify_all();
        };
        try
        {
            // Detached, because joining a thread that hangs in a query would hang the caller as
            // well.
            std::thread(std::move(job)).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this root shows zeros.
            std::lock_guard lock(pRound->mutex);
            // Takes back the count made above; otherwise the loop below would wait until the
            // deadline for an answer that cannot come.
            --pRound->nPending;
            started[i] = false;
        }
    }

    // One deadline for the whole round, counted from here, so several dead roots cost no more
    // waiting than one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(pRound->mutex);
    while (pRound->nPending > 0 && std::chrono::steady_clock::now() < deadline)
    {
        // Short waits, so the caller can keep its window painted meanwhile.
        const auto step = std::min<std::chrono::steady_clock::time_point>(
            deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        pRound->answered.wait_until(lock, step, [&] { return pRound->nPending == 0; });
        if (pRound->nPending > 0 && pWaitStep)
        {
            // Released so that threads can store their answers while the caller's step runs, and
            // so that the step may take its time without blocking them.
            lock.unlock();
            pWaitStep();
            lock.lock();
        }
    }
    // Copied while the lock is held, as late threads may still write into the round.
    std::vector<CDriveSpace> result(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        if (pRound->done[i])
            result[i] = pRound->spaces[i];
    }
    if (pRound->nPending > 0)
    {
        // Still under the round's lock: a thread that answers from now on
        // finds its root here and takes it out again.
        std::lock_guard stuck(state.mutex);
        for (std::size_t i = 0; i < roots.size(); ++i)
        {
            // Roots this round skipped are left out: their old thread may have ended since, and a
            // name put back now would have no thread to remove it, so the root would be skipped
            // from then on.
            if (started[i] && !pRound->done[i])
                state.stuckRoots.insert(roots[i]);
        }
    }
    return result;
}

std::vector<CListedDrive> ListedDrives(bool bNetwork)
{
    std::vector<CListedDrive> drives;
    // Positions are tried from 0 up to the first one without a drive, so a gap would hide the
    // drives after it.
    for (std::int32_t nPos = 0;; ++nPos)
    {
        const CDrive* pDrive = FindDriveByPosition(nPos);
        if (!pDrive)
            break;
        // Six characters are the least that substr(4, 2) below needs for a full letter and colon:
        // "\\.\C:" gives "C:".
        if (pDrive->m_deviceType != 0 || pDrive->m_strDevicePath.size() < 6)
            continue;
        // With bNetwork set, every drive type passes, not just network drives.
        if (pDrive->m_driveType != platform::kDriveFixed && !bNetwork)
            continue;
        drives.push_back({pDrive->m_strDevicePath.substr(4, 2), pDrive->m_driveType});
    }
    return drives;
}
