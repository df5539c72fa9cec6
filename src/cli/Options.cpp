#include "cli/Options.h"

#include <cstdlib>
#include <optional>

#include "platform/DriveName.h"

#ifndef ULVO_VERSION
#define ULVO_VERSION "0"
#endif

namespace cli
{

namespace
{

bool CommandOf(const std::string& strWord, ECommand* pCommand)
{
    static const struct
    {
        const char* pszWord;
        ECommand nCommand;
    } kCommands[] = {
        {"drives", ECommand::kDrives},
        {"image", ECommand::kImage},
        {"estimate", ECommand::kEstimate},
        {"real", ECommand::kReal},
    };
    for (const auto& c : kCommands)
        if (strWord == c.pszWord)
        {
            *pCommand = c.nCommand;
            return true;
        }
    return false;
}

// The forms a volume is named in, for the refusals.
const std::string kVolumeForms =
    "a drive letter such as D:, a mount point such as /srv/data, or a device such as /dev/sdb1";
// A number of seconds, 0.1 to an hour, written plainly ("2", "0.5").
bool ParseTimeout(const std::string& strValue, double* pSeconds)
{
    if (strValue.empty() || strValue.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(strValue.c_str(), &pEnd);
    if (*pEnd != '\0' || !(d >= 0.1 && d <= 3600))
        return false;
    *pSeconds = d;
    return true;
}

bool ParseSampleSeconds(const std::string& strValue, double* pSeconds)
{
    if (strValue.empty() || strValue.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(strValue.c_str(), &pEnd);
    if (*pEnd != '\0' || !(d >= 0 && d <= 3600))
        return false;
    *pSeconds = d;
    return true;
}

CParseResult Fail(std::string strError)
{
    CParseResult r;
    r.strError = std::move(strError);
    return r;
}

} // namespace

CParseResult ParseOptions(const std::vector<std::string>& args)
{
    CUlvoOptions o;
    bool bHelp = false, bVersion = false, bOptionsEnded = false;
    std::string strCommandWord;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (bOptionsEnded || a.empty() || a[0] != '-' || a == "-")
        {
            if (strCommandWord.empty() && o.nCommand == ECommand::kNone)
            {
                strCommandWord = a;
                if (!CommandOf(a, &o.nCommand))
                    return Fail("unknown command '" + a + "'");
            }
            else
                operands.push_back(a);
            continue;
        }
        if (a == "--")
            bOptionsEnded = true;
        else if (a == "--json")
            o.bJson = true;
        else if (a == "-q" || a == "--quiet")
            o.bQuiet = true;
        else if (a == "--network")
            o.bNetwork = true;
        else if (a == "-h" || a == "--help")
            bHelp = true;
        else if (a == "-V" || a == "--version")
            bVersion = true;
        else if (a == "--network-timeout" || a.rfind("--network-timeout=", 0) == 0)
        {
            std::string strValue;
            if (a != "--network-timeout")
                strValue = a.substr(a.find('=') + 1);
            else if (i + 1 < args.size())
                strValue = args[++i];
            if (!ParseTimeout(strValue, &o.dNetworkTimeout))
                return Fail("option '--network-timeout' needs a number of seconds from 0.1 "
                            "to 3600");
        }
        else if (a == "--sample-seconds" || a.rfind("--sample-seconds=", 0) == 0)
        {
            std::string strValue;
            if (a != "--sample-seconds")
                strValue = a.substr(a.find('=') + 1);
            else if (i + 1 < args.size())
                strValue = args[++i];
            if (!ParseSampleSeconds(strValue, &o.dSampleSeconds))
                return Fail("option '--sample-seconds' needs a number of seconds from 0 to 3600");
        }
        else if (a == "--log" || a.rfind("--log=", 0) == 0)
        {
            if (a == "--log")
            {
                if (i + 1 >= args.size())
                    return Fail("option '--log' needs a file name");
                o.strLogFile = args[++i];
            }
            else
                o.strLogFile = a.substr(6);
            if (o.strLogFile.empty())
                return Fail("option '--log' needs a file name");
        }
        else
            return Fail("unknown option '" + a + "'");
    }
    // Help and version win over everything else, as users expect.
    if (bHelp || bVersion)
    {
        CParseResult r;
        r.bOk = true;
        r.options.nCommand = bHelp ? ECommand::kHelp : ECommand::kVersion;
        return r;
    }
    if (o.nCommand == ECommand::kNone)
        return Fail("no command given");
    if (o.nCommand != ECommand::kEstimate && o.dSampleSeconds >= 0)
        return Fail("option '--sample-seconds' applies to 'estimate' only");

    if (o.nCommand == ECommand::kDrives)
    {
        if (!operands.empty())
            return Fail("'drives' takes no arguments");
        if (!o.strLogFile.empty())
            return Fail("option '--log' applies to the tests only");
    }
    else
    {
        if (o.bNetwork)
            return Fail("option '--network' applies to 'drives' only");
        if (operands.empty())
            return Fail("'" + strCommandWord + "' needs a volume: " + kVolumeForms);
        // A letter names its drive here; a path or a device once the
        // volumes are read, and a drive path ("D:/a", a folder) for 'real'.
        o.strVolume = operands[0];
        if (const std::optional<platform::CDriveName> drive =
                platform::CDriveName::ParseTypedName(operands[0]))
        {
            o.strDrive = drive->Name();
            o.strNamedBy = kNamedByLetter;
        }
        else if (operands[0].empty() ||
                 (operands[0][0] != '/' && !platform::CDriveName::ParsePath(operands[0])))
            return Fail("'" + operands[0] + "' is not a volume: " + kVolumeForms);
        if (o.nCommand != ECommand::kReal && operands.size() > 1)
            return Fail("'" + strCommandWord + "' takes one volume");
        o.folders.assign(operands.begin() + 1, operands.end());
    }
    CParseResult r;
    r.bOk = true;
    r.options = std::move(o);
    return r;
}

std::string UsageText()
{
    return "Usage: ulvo drives [--network] [--network-timeout SECONDS] [--json]\n"
           "       ulvo image VOLUME [--json] [--log FILE] [--quiet]\n"
           "       ulvo estimate VOLUME [--json] [--log FILE] [--quiet]\n"
           "                 [--sample-seconds SECONDS]\n"
           "       ulvo real VOLUME [FOLDER]... [--json] [--log FILE] [--quiet]\n"
           "                 [--network-timeout SECONDS]\n"
           "Try 'ulvo --help' for more information.\n";
}

std::string HelpText()
{
    return "Usage: ulvo COMMAND [OPTION]... [VOLUME [FOLDER]...]\n"
           "Measure how fast this machine's disks can feed a backup, without a display:\n"
           "the tests of the Ostrevane window, with the same report blocks.\n"
           "\n"
           "Commands:\n"
           "  drives              list the testable drives: letter, capacity, free space,\n"
           "                      mount point, device and file-system type\n"
           "  image VOLUME        Image test: read 512 MB straight off the volume's raw\n"
           "                      device, block by block, as an image backup reads\n"
           "  estimate VOLUME     Estimation: sort the volume's files by size, time random\n"
           "                      raw reads per size class and estimate how long a\n"
           "                      file-by-file backup of the volume takes\n"
           "  real VOLUME [FOLDER]...\n"
           "                      Real test: read every file of the volume, or of each\n"
           "                      FOLDER and every folder below it, through the file system\n"
           "\n"
           "A VOLUME is named by its drive letter as 'ulvo drives' shows it (D:; C: is\n"
           "the volume mounted at /), by its mount point (/srv/data) or by its device\n"
           "(/dev/sdb1, or a link to it such as /dev/disk/by-uuid/...). Letters follow\n"
           "the mount points and can move as volumes come and go; a mount point or a\n"
           "device stays. A device that is not mounted has no letter and is refused, as\n"
           "is a mount without one (tmpfs, proc). image and estimate read a whole\n"
           "volume, so a folder below a mount point is refused there; for real, a first\n"
           "name that is a folder (/home/ann, D:/home/ann) names the volume that holds\n"
           "it and is read itself. A FOLDER is named from its drive (D:/home/ann) or by\n"
           "its path on this machine (/srv/home/ann), and must lie on the volume. The\n"
           "notes after the report name the drive's mount point and device; the JSON\n"
           "has them, and how the volume was named.\n"
           "\n"
           "Options:\n"
           "      --json          print one JSON object (layout \"ulvo-result\", version 1)\n"
           "                      instead of the text\n"
           "      --log FILE      append the report block to FILE with the event log's\n"
           "                      line ends, as the window saves its log; a failed write\n"
           "                      leaves FILE as it was, or absent if it was new. FILE\n"
           "                      must be a regular file (a FIFO, device or folder is\n"
           "                      refused unopened); a FILE whose file system does not\n"
           "                      answer within 15 seconds is given up\n"
           "      --network       with 'drives': also list the network drives\n"
           "      --network-timeout SECONDS\n"
           "                      give a network drive that does not answer up after\n"
           "                      SECONDS (default: 3 for its open and space, 15 without\n"
           "                      progress in the Real test); its calls run in a helper\n"
           "                      process that is abandoned, so ulvo never waits for it\n"
           "      --sample-seconds SECONDS\n"
           "                      with 'estimate': read a random sample of the volume's\n"
           "                      folders for at most SECONDS (default 60, and never\n"
           "                      more than a tenth of the time it predicts) and give a\n"
           "                      second, sampled prediction under the report; 0: none\n"
           "  -q, --quiet         no progress, and no notes after the report block\n"
           "  -h, --help          display this help and exit\n"
           "  -V, --version       output version information and exit\n"
           "\n"
           "The report goes to standard output with plain line ends; progress goes to\n"
           "standard error, only when that is a terminal. Rates are in MB per second\n"
           "with 1 MB = 1,048,576 bytes, as in the window's reports. After the report a\n"
           "tape verdict says which LTO generations the measured rate keeps streaming\n"
           "at their native rate, which the tape makers state in decimal MB/s\n"
           "(1 MB = 1,000,000 bytes). The raw tests (image, estimate) need root or\n"
           "membership of the disk group; Ctrl-C stops a test within about a second.\n"
           "\n"
           "Exit status:\n"
           "  0    the command worked\n"
           "  1    the test ran and failed (a read error, nothing to measure)\n"
           "  2    usage error: unknown command or option, missing or extra argument,\n"
           "       a name that is no volume\n"
           "  3    unknown drive, a mount point or device without a drive letter, or a\n"
           "       folder that is not on the drive\n"
           "  4    the drive's raw device cannot be read (no access, network drive)\n"
           "  5    the report could not be appended to the --log file\n"
           "  6    the result could not be written to standard output (a full disk, a\n"
           "       closed standard output): \"ulvo: write error: REASON\" says why\n"
           "  130  interrupted by SIGINT; 143 terminated by SIGTERM (nothing printed)\n"
           "When the reader of standard output has gone (a closed pipe), ulvo ends\n"
           "quietly by SIGPIPE, as other tools do; a shell shows status 141.\n"
           "\n"
           "Examples:\n"
           "  ulvo drives --network\n"
           "                      the drives, network drives included\n"
           "  sudo ulvo image D:\n"
           "                      the Image test of drive D:\n"
           "  sudo ulvo image /srv/data\n"
           "                      the Image test of the volume mounted at /srv/data\n"
           "  sudo ulvo estimate C: --json | jq .rate.mb_per_second\n"
           "                      the Estimation's rate, read from its JSON\n"
           "  ulvo real D: D:/home/ann /srv/data --log ulvo-eventlog.txt\n"
           "                      the Real test of two folders, its report appended to a log\n"
           "  ulvo real /home/ann\n"
           "                      the Real test of one folder, on the volume that holds it\n";
}

std::string VersionText()
{
    return std::string("ulvo (Ostrevane) ") + ULVO_VERSION + "\n";
}

} // namespace cli
