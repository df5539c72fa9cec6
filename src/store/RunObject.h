// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run as the results database keeps it: the JSON object of the
// documented layout (kept as written, the interchange format), and what is
// read out of it for the columns, the bucket table and the tape answers.
// The reading is generic: a member that is missing or shaped otherwise than
// expected leaves its column empty, so objects of other layout versions are
// kept too, whole in their object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store
{

struct CStoredBucket
{
    std::uint64_t nLowerBound = 0;
    std::int64_t nFiles = 0;
    double dKilobytes = 0;
    std::int64_t nAverageBytes = 0;
    std::int64_t nSamples = 0;
    double dSeriesSeconds = 0;
    double dTimeSeconds = 0;
    double dRateMBps = 0;
};

// One generation's answer, as the object's tape member gives it.
struct CTapeAnswer
{
    std::string strGeneration;
    std::string strAnswer;   // "keeps streaming", "too slow", or the object's own word
    double dNativeMBps = -1; // decimal MB/s, -1 when the object does not say
    // The lowest rate the drive can step down to and still stream (speed
    // matching), decimal MB/s; -1 when the object does not say.
    double dLowestMBps = -1;
};

struct CStoredRun
{
    std::int64_t nRow = 0; // the database's key, 0 before it is stored
    std::string strRunId;  // UUID
    std::string strTime;   // start, UTC, ISO 8601
    std::string strHost;
    std::string strUser;
    std::string strVersion;
    std::string strCommand; // image, estimate, real
    std::string strTest;
    std::string strDrive;
    std::string strMountPoint;
    std::string strDevice;
    int nExitStatus = 0;
    std::string strError;     // a failed run: why
    double dMBps = -1;        // rate, MB of 1,048,576 bytes per second; -1: none
    double dBytesPerSecond = -1;
    std::int64_t nBytesRead = -1;
    double dElapsed = -1;
    std::string strKeeps;   // generations kept streaming, space separated
    std::string strTooSlow; // those it is too slow for
    std::vector<CStoredBucket> buckets;
    std::vector<CTapeAnswer> tape;
    std::string strObject; // the JSON object, one line, no line end
    std::string strPacked; // strObject compressed as the database keeps it (PackObject)
};

// The object compressed for the database (zlib, as qCompress writes it), and
// back. The JSON lines of many runs are much alike, and a third of the
// bytes is a third of the writing.
std::string PackObject(const std::string& strObject);
std::string UnpackObject(std::string_view packed);

// Reads one JSON line. On refusal the reason, one line, in *pWhy.
std::optional<CStoredRun> ParseRunObject(std::string_view line, std::string* pWhy);

// The id of an object that carries none: a name-based UUID of its content,
// so the same line imported twice is the same run.
std::string ContentRunId(std::string_view line);

// The numbers of an object with their paths ("rate.mb_per_second",
// "estimate.buckets[2].files"), members in name order; the tape member, the
// layout version and the run member are left out (they are no figures).
std::vector<std::pair<std::string, double>> NumericFigures(std::string_view object);

// A new random UUID.
std::string NewRunId();

} // namespace store
