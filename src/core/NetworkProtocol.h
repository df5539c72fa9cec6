// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the network helper and its caller say to each other (NetworkCalls.cpp,
// NetworkJob.cpp): one job frame to the helper, then progress frames and one
// answer frame back. The counters that cross are listed once here, so a new
// one is one more line in its list.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/RealRead.h"
#include "platform/HelperProcess.h"
#include "platform/Volumes.h"

namespace netproto
{

enum EKind : std::uint8_t
{
    // Jobs.
    kJobOpen = 1,
    kJobSpace = 2,
    kJobSurvey = 3,
    kJobRead = 4,
    // What comes back.
    kAnswer = 10,   // the job's result; the last frame
    kProgress = 11, // counters, and the file being read
    kFolders = 12,  // folders the survey met, in its order
};

// The counters of a run's result.
template <class F> void EachRunField(CRealRun& run, F&& f)
{
    f(run.bFolderChecked);
    f(run.dElapsed);
    f(run.bGaveUp);
    f(run.nLostErrno);
    f(run.nBytesRead);
    f(run.nSkippedFiles);
    f(run.nSkippedBytes);
    f(run.nSkippedFolders);
    f(run.skippedNames);
    f(run.nNotFiles);
    f(run.nChangedFiles);
    f(run.changedNames);
    f(run.compression.nSamples);
    f(run.compression.nSampledBytes);
    f(run.compression.nCompressedBytes);
}

// The counters a run's progress shows.
template <class F> void EachReadProgressField(CRealProgress& progress, F&& f)
{
    f(progress.nFolders);
    f(progress.nFiles);
    f(progress.nBytes);
    f(progress.nTotalBytes);
    f(progress.dStart); // the monotonic clock is the machine's, not the process's
}

template <class F> void EachSurveyProgressField(CSurveyProgress& progress, F&& f)
{
    f(progress.nFolders);
    f(progress.nFiles);
}

template <class F> void EachSurveyStatsField(CSurveyStats& stats, F&& f)
{
    for (std::int32_t& n : stats.nFiles)
        f(n);
    for (double& d : stats.dKB)
        f(d);
    f(stats.dLargeRealKB);
    f(stats.dTotalKB);
    f(stats.nNotFiles);
    f(stats.nSkippedFolders);
    f(stats.skippedNames);
    f(stats.nLostErrno);
    f(stats.strLostPath);
}

// Fields through a frame, plain or atomic.
struct CPut
{
    platform::CFrameWriter& w;
    template <class T> void operator()(const T& value) const { w.Put(value); }
    template <class T> void operator()(const std::atomic<T>& value) const { w.Put(value.load()); }
    void operator()(const std::vector<std::string>& values) const
    {
        w.Put(static_cast<std::uint64_t>(values.size()));
        for (const std::string& str : values)
            w.Put(str);
    }
};

struct CGet
{
    platform::CFrameReader& r;
    template <class T> void operator()(T& value) const { r.Get(value); }
    template <class T> void operator()(std::atomic<T>& value) const
    {
        T v{};
        if (r.Get(v))
            value.store(v);
    }
    void operator()(std::vector<std::string>& values) const
    {
        std::uint64_t nCount = 0;
        r.Get(nCount);
        values.clear();
        std::string str;
        for (std::uint64_t i = 0; i < nCount && r.Get(str); ++i)
            values.push_back(str);
    }
};

// What a survey's folder frames hold, record by record, in the walk's order.
enum ESurveyRecord : std::uint8_t
{
    kRecordItem = 0,  // name, level, expand: IFolderSink::AddItem
    kRecordBytes = 1, // bytes of the last item's files: IFolderSink::AddFileBytes
};

// The tree of a read job after its root, item by item in the tree's order:
// f(index, text, level, ticked, own bytes). False when the frame is short.
template <class F> bool GetTreeItems(platform::CFrameReader& r, F&& f)
{
    std::uint64_t nItems = 0;
    if (!r.Get(nItems))
        return false;
    for (std::uint64_t i = 0; i < nItems; ++i)
    {
        std::string strText;
        std::int32_t nLevel = 0;
        bool bChecked = false;
        std::uint64_t nBytes = 0;
        if (!r.Get(strText) || !r.Get(nLevel) || !r.Get(bChecked) || !r.Get(nBytes))
            return false;
        f(i, strText, nLevel, bChecked, nBytes);
    }
    return true;
}

inline void PutVolume(platform::CFrameWriter& w, const platform::VolumeInfo& volume)
{
    w.Put(volume.strMountPoint).Put(volume.strFsType).Put(volume.strSource);
}

inline platform::VolumeInfo GetVolume(platform::CFrameReader& r)
{
    platform::VolumeInfo volume;
    r.Get(volume.strMountPoint);
    r.Get(volume.strFsType);
    r.Get(volume.strSource);
    volume.nDriveType = platform::kDriveRemote;
    return volume;
}

} // namespace netproto
