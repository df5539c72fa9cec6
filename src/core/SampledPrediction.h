// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second prediction of a file-by-file backup, beside the Estimation's own:
// it reads a random sample of the drive's folders the way the Real test
// reads (through the file system, each file opened, read to its end in
// kRealReadRequest requests and closed, its cached pages dropped before and
// after, the files of a folder in the order the folder lists them) and
// extrapolates what they cost per file and per byte to every file the survey
// counted.
//
// The sample: folders drawn at random without replacement, in turns a run
// of neighbouring folders (in the walk's order, from a random start: the
// same chance for every folder, and the nearness of neighbours a walk has)
// and as many folders drawn in proportion to the bytes they hold (so the cost per byte rests on the folders that hold the bytes),
// each folder read whole, so the costs per bucket are ratios over the
// folders read and the files of a folder are read beside each other as a
// backup reads them. A file of 1 MB and more is read only as far as a
// length drawn at random between 1 MB and 32 MB, so a volume of huge files
// costs a few reads per file and the lengths' spread separates the cost per
// file from the cost per byte (FitReadModel). Sampling stops at the limit
// (SampleSeconds, 60 s by default) or at 9 % of the prediction, whichever
// comes first; until the sample holds enough to trust its own figure, the
// tenth is of the Estimation's figure. The 90 % interval is the 5th to 95th
// percentile of the prediction over resamples of the units the sample drew
// (a run of neighbouring folders is one unit, a folder drawn by its bytes
// another), each kind of draw resampled within itself; of the files, when
// fewer than kSampleUnitsForFolders units were read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/RunContext.h"
#include "core/TimeLeft.h"

class CFolderTree;

// The longest a sample may take, in seconds; 0 makes no sampled prediction.
void SetSampleSeconds(double dSeconds);
double SampleSeconds();

// Under a tenth, so that a prediction up to a tenth too high still leaves
// the sample within a tenth of the time it predicts.
inline constexpr double kSampleShareOfPrediction = 0.09;
inline constexpr std::uint64_t kSampleLargeFileLeast = 1048576;     // read whole below this
inline constexpr std::uint64_t kSampleLargeFileMost = 32 * 1048576; // the longest part read
inline constexpr std::size_t kSampleUnitsForFolders = 8;
// The longest run of folders, neighbours in the walk's order, drawn at once.
inline constexpr std::size_t kSampleRunOfFolders = 16;

struct CSampleOptions
{
    double dMostSeconds = 60;
    // The Estimation's own figure, the guide to the budget until the sample
    // gives one of its own; 0: none.
    double dGuideSeconds = 0;
    // 0: from the system's random source.
    std::uint64_t nSeed = 0;
    // Seconds for the costs; PreciseSeconds when empty (tests give their own clock).
    std::function<double()> clock;
};

// One folder of the sample: what its files cost per bucket (a file that did
// not open counts with its time and no bytes, as the Real test pays for it
// too) and the time spent on the folder outside its files (opening it and
// listing it).
struct CSampleFolder
{
    struct CFile
    {
        int nBucket = 0;
        double dBytes = 0;
        double dSeconds = 0;
    };
    std::vector<CFile> files;
    double dBetween = 0;
    // The unit of the draw the folder was read in: folders of one run share
    // it. -1: a unit of its own. nDraw: which draw (0 the even one in runs,
    // 1 the one by bytes); a resample keeps as many units of each.
    std::int64_t nUnit = -1;
    int nDraw = 0;
};

// The survey's side of the extrapolation.
struct CSampleTotals
{
    CBucketAmounts dFiles{};
    CBucketAmounts dBytes{};
    double dFolders = 0; // folders a walk opens, the start folder included
};
CSampleTotals SampleTotals(const CSurveyStats& stats, double dFolders);

struct CSampleEstimate
{
    double dSeconds = 0;
    double dLow = 0; // the 90 % interval
    double dHigh = 0;
};
// The prediction from the folders read: the fitted costs per file and per
// byte over every file of the sample, times the survey's counts and bytes per
// bucket, plus the mean time per folder outside files times the folders.
double ExtrapolateSample(const std::vector<CSampleFolder>& sample, const CSampleTotals& totals);
// The same with its 90 % interval from nResamples resamples drawn with nSeed.
CSampleEstimate EstimateFromSample(const std::vector<CSampleFolder>& sample,
                                   const CSampleTotals& totals, int nResamples = 400,
                                   std::uint64_t nSeed = 1);

// What the sample is doing, for whoever shows it while the worker runs.
struct CSampleProgress
{
    std::atomic<std::uint64_t> nFolders{0};
    std::atomic<std::uint64_t> nFiles{0};
    std::atomic<std::uint64_t> nBytes{0};
    std::atomic<double> dStart{-1.0}; // PreciseSeconds as the sample began; -1 outside it
    std::atomic<double> dBudget{0};   // the seconds it may take, as it now stands
    void Reset();
};

// "Reading a sample of the folders: 120 files, 14.20 MB, 3 s left"; empty
// outside the sample.
std::string SampleProgressText(const CSampleProgress& progress);

struct CSampledPrediction
{
    bool bMade = false;
    double dSeconds = 0;
    double dLow = 0;
    double dHigh = 0;
    std::uint64_t nFolders = 0; // folders read
    std::uint64_t nFiles = 0;   // files opened
    std::uint64_t nBytes = 0;   // bytes read
    double dSampleSeconds = 0;  // the time the sample took
    double dFoldersTotal = 0;   // folders the survey met
    bool bEveryFolder = false;  // the sample read every folder
};

// One sample of the drive whose folders tree holds (its drive item strRoot,
// filled by the survey whose statistics are stats), on the calling thread,
// through the listing and file reader backends in use. Ends early, unmade,
// when the run is stopped.
CSampledPrediction PredictBySampling(const CRunContext& run, const CFolderTree& tree,
                                     const std::string& strRoot, const CSurveyStats& stats,
                                     const CSampleOptions& options,
                                     CSampleProgress* pProgress = nullptr);

// The line under the Estimation's block: "Predicted backup time (sampled):
// 1min., 23sec. (83.4 s, 90 % interval 75.2 s to 91.0 s); sample read in
// 8.2 s: files 1,234, folders 56, 56.70 MB". Empty when none was made.
std::string FormatSampledPrediction(const CSampledPrediction& prediction);
