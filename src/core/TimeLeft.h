// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How far a run of reads has come against what it set out to read, and the
// time left that makes: one arithmetic for the window's progress line and
// ulvo's. Amounts are in the reports' units (1 MB = 1,048,576 bytes).

#include <array>
#include <cstdint>
#include <string>

#include "core/FileSurvey.h"

struct CTimeLeft
{
    int nPercent = 0; // of the total, 0 to 100 (100 only once all is read); 0 without a total
    double dBytesPerSecond = 0; // so far; 0 before a byte was read or time went by
    // Whole seconds still to go, rounded up; -1 while unknown (no rate yet, or no total).
    std::int64_t nSecondsLeft = -1;
    double dSecondsLeft = -1; // the same unrounded
};

// nDone bytes read of nTotal (0: not known) in dElapsed seconds.
CTimeLeft EstimateTimeLeft(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed);

// "1.50 MB of 40.00 MB (3 %), 8.20 MB/s, 5 s left", saying only what is known:
// "1.50 MB read" without a total, no rate and no time left before there is a rate.
std::string FormatReadProgress(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed);

// What reading files has cost so far, per size class of the survey (the
// buckets of kBucketBound): sums over the files read to their end, enough for
// a least-squares fit of a file's time as a cost per file plus a cost per byte.
struct CFileCosts
{
    double dFiles = 0;
    double dBytes = 0;
    double dSeconds = 0;
    double dBytes2 = 0;       // sum of bytes squared
    double dBytesSeconds = 0; // sum of bytes times seconds

    void Add(double dFileBytes, double dFileSeconds);
    void Remove(double dFileBytes, double dFileSeconds); // one added before
    void Merge(const CFileCosts& other);
};
using CBucketCosts = std::array<CFileCosts, kSurveyBuckets>;
using CBucketAmounts = std::array<double, kSurveyBuckets>;

// The bucket of a file of nBytes, as the survey sorts it.
int SizeBucket(std::uint64_t nBytes);

// A file's time as dPerFile[bucket] + dPerByte * bytes. The cost per byte is
// the fit over every file read (its slope); the cost per file is each
// bucket's own mean of what its files took beyond their bytes, and the fit's
// intercept for a bucket not met yet. Without the spread of sizes a slope
// needs, files of 1 MB and more on average make it all per byte, smaller
// ones all per file.
struct CReadModel
{
    bool bKnown = false; // no file read yet: nothing to go by
    double dPerByte = 0;
    CBucketAmounts dPerFile{};
};
CReadModel FitReadModel(const CBucketCosts& costs);
// Seconds the model gives for nFiles files holding nBytes bytes per bucket.
double ModelSeconds(const CReadModel& model, const CBucketAmounts& nFiles,
                    const CBucketAmounts& nBytes);

// Where a file-by-file read stands: what the survey listed for it per bucket,
// what has been begun and read per bucket, the costs of the files read to
// their end, the file in hand, and the time inside file calls and in all.
struct CReadSoFar
{
    CBucketAmounts dTotalFiles{};
    CBucketAmounts dTotalBytes{};
    CBucketAmounts dFilesBegun{};
    CBucketAmounts dBytesRead{};
    CBucketCosts costs{};
    int nCurrentBucket = -1; // -1: between files
    double dCurrentBytes = 0;
    double dCurrentSeconds = 0;
    double dInFiles = 0; // seconds in opens, reads and closes, the file in hand's included
    double dElapsed = 0;
};

// The time left from what is left to read per bucket (files not begun yet,
// bytes not read yet) at the costs the run has measured (FitReadModel, the
// file in hand counted as one read so far), and the time between files
// (listings) in the share the run has shown so far. The percentage is of the
// bytes, as before.
CTimeLeft EstimateTimeLeft(const CReadSoFar& soFar);

// The progress line of EstimateTimeLeft(soFar), as FormatReadProgress.
std::string FormatReadProgress(const CReadSoFar& soFar);

// "45 s", "4 min 05 s", "2 h 05 min".
std::string FormatDuration(std::int64_t nSeconds);
// "812.25 MB" below a gigabyte, "1.46 GB" from there.
std::string FormatAmount(std::uint64_t nBytes);
