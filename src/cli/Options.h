// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of ulvo: the command, its drive and folders, and the
// switches. Plain parsing, so the tests can feed it argument lists.

#include <string>
#include <vector>

namespace cli
{

enum class ECommand
{
    kNone,
    kDrives,
    kImage,
    kEstimate,
    kReal,
    kHistory,
    kCompare,
    kImport,
    kReport,
    kHelp,
    kVersion,
};

// How a volume was named, as the JSON says it.
inline constexpr char kNamedByLetter[] = "letter";
inline constexpr char kNamedByMountPoint[] = "mount_point";
inline constexpr char kNamedByDevice[] = "device";
inline constexpr char kNamedByFolder[] = "folder"; // real: a folder on it

struct CUlvoOptions
{
    ECommand nCommand = ECommand::kNone;
    // The volume as named: a drive letter, a mount point, a device path, or
    // (real) a folder on it.
    std::string strVolume;
    std::string strDrive; // "D:", upper case; from a path once resolved
    // How strVolume named it (kNamedBy*), and the mount point a path or a
    // device resolved to, which the letter must still name when the run
    // starts (empty for a letter).
    std::string strNamedBy;
    std::string strNamedMountPoint;
    std::vector<std::string> folders; // as given; resolved against the drive later
    std::string strLogFile;           // --log FILE, empty when not given
    bool bJson = false;
    bool bQuiet = false;
    bool bNetwork = false;
    // --network-timeout SECONDS: how long a network drive may take to answer
    // (the test open and space query, and a Real test without progress); 0
    // when not given (3 and 15 seconds).
    double dNetworkTimeout = 0;
    // image --size SIZE: the megabytes to read; 0 when not given (512).
    int nImageMB = 0;
    // --compression RATIO: the data's compression ratio the tape verdict
    // assumes (1:1 unless given).
    double dCompression = 1.0;
    std::string strChartFile; // --chart FILE.svg, empty when not given
    // The results database: --store PATH (empty: the default place), and
    // --no-store, which records nothing.
    std::string strStore;
    bool bNoStore = false;
    // history: its filters and forms; compare: the two runs; import: the
    // files; report: --html FILE (empty: standard output).
    std::string strHost, strFilterDrive, strTest, strSince, strUntil;
    bool bCsv = false;
    std::vector<std::string> runs;
    std::vector<std::string> files;
    std::string strHtmlFile;
    // --streams N (real): readers at once, 1 to 16; 1 when not given.
    int nStreams = 1;
    // --sample-seconds SECONDS (estimate): the longest the sampled prediction
    // may read, 0 for none; negative when not given (60 seconds).
    double dSampleSeconds = -1;
};

// A size as --size takes it: a whole number of MB ("2048"), or with a unit
// M, G or T (binary: 1G = 1,024 MB; "MB", "GiB" and the like too). False for
// anything else, for less than 1 MB and for more than 2^31 - 1 MB.
bool ParseSizeMB(const std::string& strText, int* pMB);

// The commands that read or fill the results database rather than measure.
bool IsStoreCommand(ECommand nCommand);

struct CParseResult
{
    bool bOk = false;
    std::string strError; // one line, without the program's name
    CUlvoOptions options;
};

CParseResult ParseOptions(const std::vector<std::string>& args);

// The short usage (standard error on a usage error) and the full help, which
// help2man turns into the manual page.
std::string UsageText();
std::string HelpText();
std::string VersionText();

} // namespace cli
