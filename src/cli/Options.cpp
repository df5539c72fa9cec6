// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Options.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <getopt.h>
#include <optional>

#include "core/TapeVerdict.h"
#include "platform/DriveName.h"
#include "store/ResultStore.h"

#ifndef ULVO_VERSION
// Stands in when the build defines no ULVO_VERSION. Whatever the build passes must be a quoted
// string too, since VersionText appends it to a std::string.
#define ULVO_VERSION "0"
#endif

namespace cli
{

namespace
{

// The match is exact and takes case into account, so "Image" is no command. *pCommand is written
// only on a match: after a refusal the caller's value is what it was. Help and version have no
// word here, as they are reached through options alone.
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
        {"history", ECommand::kHistory},
        {"compare", ECommand::kCompare},
        {"import", ECommand::kImport},
        {"report", ECommand::kReport},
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
    // strtod by itself would also take a sign, leading blanks, an exponent, hexadecimal, "inf" and
    // "nan". Letting through digits and points only keeps those out before it is called.
    if (strValue.empty() || strValue.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(strValue.c_str(), &pEnd);
    // The end pointer catches what the character test lets pass: in "1.2.3" strtod stops at the
    // second point, and for "." it converts nothing and stays at the start. Written as a negated
    // range, the test would refuse a NaN as well. *pSeconds is left alone on failure.
    if (*pEnd != '\0' || !(d >= 0.1 && d <= 3600))
        return false;
    *pSeconds = d;
    return true;
}

// Works as ParseTimeout does, except that 0 is a valid answer here. That is why ParseOptions takes
// any value from 0 up as "given" and cannot use 0 to mean that the option is absent.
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

// Sets the message and nothing else. bOk is turned on only at the two places where ParseOptions
// succeeds, so a result built here must never have it set.
CParseResult Fail(std::string strError)
{
    CParseResult r;
    r.strError = std::move(strError);
    return r;
}

} // namespace

// Reads a whole number and an optional unit in any case, and gives megabytes: "512" is 512, "8G"
// is 8 * 1024 = 8192. Everything after the digits counts as the unit, so "1.5G" (unit ".5g") and
// "8 G" (unit " g") are refused. *pMB is written only on success.
bool ParseSizeMB(const std::string& strText, int* pMB)
{
    std::size_t i = 0;
    long long nValue = 0;
    // The bound on nValue ends the loop soon after the number passes INT_MAX, so a long row of
    // digits cannot overflow the long long. Digits left over fall into the unit, which then
    // matches none: "21474836480" stops before its last 0 and is refused for the unit "0".
    while (i < strText.size() && strText[i] >= '0' && strText[i] <= '9' && nValue <= INT_MAX)
        nValue = nValue * 10 + (strText[i++] - '0');
    // Without a leading digit there is no number: this refuses an empty text, a bare "G" and "-5".
    if (i == 0)
        return false;
    std::string strUnit;
    // The cast to unsigned char is needed because tolower is undefined for a negative value, which
    // a plain char holding a non-ASCII byte can be.
    for (; i < strText.size(); ++i)
        strUnit += static_cast<char>(std::tolower(static_cast<unsigned char>(strText[i])));
    long long nFactor = 0;
    if (strUnit.empty() || strUnit == "m" || strUnit == "mb" || strUnit == "mib")
        nFactor = 1;
    else if (strUnit == "g" || strUnit == "gb" || strUnit == "gib")
        nFactor = 1024;
    else if (strUnit == "t" || strUnit == "tb" || strUnit == "tib")
        nFactor = 1024 * 1024;
    // The zero test has to come first, as the last one divides by nFactor. Dividing the limit
    // instead of multiplying the value keeps the product within an int: for T the limit is INT_MAX
    // / 1048576 = 2047, so 2047T passes and 2048T is refused.
    if (nFactor == 0 || nValue < 1 || nValue > INT_MAX / nFactor)
        return false;
    *pMB = static_cast<int>(nValue * nFactor);
    return true;
}

namespace
{

// The long options, as getopt_long takes them: a unique abbreviation names
// one ("--network-t"), and a value follows as the next word or after "=".
enum EOptionId : int
{
    // Options that have a short form use its letter as their id, so -q and --quiet reach the same
    // case. The others start at 1000, above any character and so clear of the 1, '?' and ':' that
    // getopt_long returns itself. kOptNetwork needs its explicit 1001: without it the count would
    // go on from 'V' and run into the letters.
    kOptJson = 1000,
    kOptQuiet = 'q',
    kOptHelp = 'h',
    kOptVersion = 'V',
    kOptNetwork = 1001,
    kOptNetworkTimeout,
    kOptLog,
    kOptSize,
    kOptCompression,
    kOptChart,
    kOptStore,
    kOptNoStore,
    kOptCsv,
    kOptHost,
    kOptDrive,
    kOptMount,
    kOptTest,
    kOptSince,
    kOptUntil,
    kOptHtml,
    kOptStreams,
    kOptSampleSeconds,
};
// The null flag pointer makes getopt_long return the id in the last column. The row of zeros ends
// the table for getopt_long and for the loops in ValueError and RefusalOf, so it must stay last. A
// new option needs an id, a row here and a case in ParseOptions; lacking the case it is refused as
// unknown.
const option kLongOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {"quiet", no_argument, nullptr, kOptQuiet},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"network", no_argument, nullptr, kOptNetwork},
    {"network-timeout", required_argument, nullptr, kOptNetworkTimeout},
    {"log", required_argument, nullptr, kOptLog},
    {"size", required_argument, nullptr, kOptSize},
    {"compression", required_argument, nullptr, kOptCompression},
    {"chart", required_argument, nullptr, kOptChart},
    {"store", required_argument, nullptr, kOptStore},
    {"no-store", no_argument, nullptr, kOptNoStore},
    {"csv", no_argument, nullptr, kOptCsv},
    {"host", required_argument, nullptr, kOptHost},
    {"drive", required_argument, nullptr, kOptDrive},
    {"mount", required_argument, nullptr, kOptMount},
    {"test", required_argument, nullptr, kOptTest},
    {"since", required_argument, nullptr, kOptSince},
    {"until", required_argument, nullptr, kOptUntil},
    {"html", required_argument, nullptr, kOptHtml},
    {"streams", required_argument, nullptr, kOptStreams},
    {"sample-seconds", required_argument, nullptr, kOptSampleSeconds},
    {nullptr, 0, nullptr, 0},
};

// What an option whose value is missing or wrong says.
std::string ValueError(int nId)
{
    // Serves both a missing value, where getopt_long leaves the id in optopt, and a value that its
    // parser refused. The limits in these texts are typed by hand and have to follow the parsers'
    // checks.
    switch (nId)
    {
    case kOptNetworkTimeout:
        return "option '--network-timeout' needs a number of seconds from 0.1 to 3600";
    case kOptLog:
        return "option '--log' needs a file name";
    case kOptSize:
        return "option '--size' needs an amount such as 512, 4096M or 8G (from 1 MB)";
    case kOptCompression:
        return "option '--compression' needs a ratio from 1 to 10, such as 2 or 2.5:1";
    case kOptChart:
        return "option '--chart' needs a file name";
    case kOptStreams:
        return "option '--streams' needs a number of readers from 1 to 16";
    case kOptSampleSeconds:
        return "option '--sample-seconds' needs a number of seconds from 0 to 3600";
    default:
        break;
    }
    // Options without a text of their own get their name from the table: kOptSince gives "option
    // '--since' needs a value".
    for (const option* p = kLongOptions; p->name; ++p)
        if (p->val == nId)
            return std::string("option '--") + p->name + "' needs a value";
    return "option needs a value";
}

// Why getopt_long refused the word strWord: an option it does not know, or
// an abbreviation that names more than one.
std::string RefusalOf(const std::string& strWord, int nShort)
{
    // rfind with position 0 looks at the start of the word only. A word that does not begin with
    // "--" is a group of short options, and nShort tells which of its letters was refused.
    if (strWord.rfind("--", 0) != 0)
        return std::string("unknown option '-") + static_cast<char>(nShort) + "'";
    // Cuts the name out from between "--" and "=": for "--foo=1" the "=" is at 5, so 3 characters
    // are taken. With no "=" the count is still huge and substr stops at the end of the word.
    const std::string strName = strWord.substr(2, strWord.find('=') - 2);
    std::string strMatches;
    int nMatches = 0;
    // Collects the long options that begin with the typed name, in table order. "--st" finds two
    // and is answered with "possibilities: '--store' '--streams'".
    for (const option* p = kLongOptions; p->name; ++p)
        if (std::string(p->name).rfind(strName, 0) == 0)
        {
            strMatches += std::string(nMatches ? " " : "") + "'--" + p->name + "'";
            ++nMatches;
        }
    // An empty name, as in "--=x", is a prefix of every option. It is reported as unknown instead
    // of listing the whole table.
    if (nMatches > 1 && !strName.empty())
        return "option '--" + strName + "' is ambiguous; possibilities: " + strMatches;
    return "unknown option '" + strWord + "'";
}

} // namespace

// Works in two stages. First the words are split into options, a command and operands; then, with
// the command known, each option is checked against it and the operands get their meaning. The
// second stage has to wait because options may stand before the command. The first refusal ends
// the parse with its message. getopt_long keeps its state in globals, so two threads must not
// parse at once.
CParseResult ParseOptions(const std::vector<std::string>& args)
{
    CUlvoOptions o;
    bool bHelp = false, bVersion = false;
    std::string strCommandWord;
    std::vector<std::string> operands;
    // The first word that is no option is the command, and later ones are operands in the order
    // typed. An empty return means carry on; a filled one is the failure the caller has to return.
    // Both the option loop and the loop over the words after "--" use it, so a command is
    // recognised in either place.
    auto takeWord = [&](const std::string& a) -> std::optional<CParseResult>
    {
        if (strCommandWord.empty() && o.nCommand == ECommand::kNone)
        {
            // The typed word is kept beside the enum value because later refusals quote it.
            strCommandWord = a;
            if (!CommandOf(a, &o.nCommand))
                return Fail("unknown command '" + a + "'");
        }
        else
            operands.push_back(a);
        return std::nullopt;
    };

    // getopt_long works on a writable argv; its words stay ours.
    std::vector<std::string> words = {"ulvo"};
    // getopt_long takes index 0 for the program's name and starts at 1, hence the word put in
    // front.
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change from here on.
    // As the "-" mode does not reorder argv, an index from optind also names the same entry in
    // words.
    for (std::string& w : words)
        argv.push_back(w.data());
    // Closes argv as main's own is closed. argc is taken from words and does not count this entry.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // "-": every other word comes back in its place, as 1; ":": a missing
    // value comes back as ':'. Nothing is printed: the messages are ours.
    optind = 0;
    // Setting optind to 0, not 1, makes glibc start afresh and forget a position left inside a
    // word by an earlier parse, so ParseOptions can be called repeatedly.
    opterr = 0;
    for (;;)
    {
        // Remembers which word this call starts on, for the refusal below. On the first pass
        // optind is still 0 and getopt_long will move it to 1 itself, so 1 is the true start.
        const int nBefore = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), "-:qhV", kLongOptions, nullptr);
        if (c == -1)
            break;
        // optarg is null for an option without a value, and a std::string must not be built from
        // null. For a plain word (case 1) optarg is the word itself.
        const std::string strValue = optarg ? optarg : "";
        switch (c)
        {
        case 1:
            if (auto failed = takeWord(strValue))
                return *failed;
            break;
        case '?':
            // Finds the refused word. If optind moved, the word is used up and lies just before
            // it. If not, getopt_long is still inside a group: with "image -xq" the x is refused
            // while optind stays at 2, so words[2] is the one. A lone "-x" moves optind to 3, and
            // 3 - 1 names the same word.
            return Fail(RefusalOf(words[static_cast<std::size_t>(nBefore < optind ? optind - 1 : nBefore)],
                                  optopt));
        case ':':
            return Fail(ValueError(optopt));
        case kOptJson:
            o.bJson = true;
            break;
        case kOptQuiet:
            o.bQuiet = true;
            break;
        case kOptNetwork:
            o.bNetwork = true;
            break;
        case kOptHelp:
            bHelp = true;
            break;
        case kOptVersion:
            bVersion = true;
            break;
        case kOptNetworkTimeout:
            // The lower limit of 0.1 matters beyond the parse: the check for the history commands
            // below reads a timeout above 0 as "option given".
            if (!ParseTimeout(strValue, &o.dNetworkTimeout))
                return Fail(ValueError(c));
            break;
        case kOptSize:
            // ParseSizeMB never yields 0, which leaves 0 free to mean that no size was given. When
            // an option is repeated, the last value stays.
            if (!ParseSizeMB(strValue, &o.nImageMB))
                return Fail(ValueError(c));
            break;
        case kOptCompression:
            if (!ParseCompression(strValue, &o.dCompression))
                return Fail(ValueError(c));
            break;
        case kOptChart:
            o.strChartFile = strValue;
            // "--chart=" does come through with an empty value. It is refused here because an
            // empty name later stands for an option that was not given.
            if (o.strChartFile.empty())
                return Fail(ValueError(c));
            break;
        case kOptLog:
            o.strLogFile = strValue;
            if (o.strLogFile.empty())
                return Fail(ValueError(c));
            // Not standard output: the report goes there already.
            if (o.strLogFile == "-")
                return Fail("option '--log' takes a file, not '-' (the report goes to standard "
                            "output anyway); name a file called - as ./-");
            break;
        case kOptNoStore:
            o.bNoStore = true;
            break;
        case kOptSampleSeconds:
            if (!ParseSampleSeconds(strValue, &o.dSampleSeconds))
                return Fail(ValueError(c));
            break;
        case kOptStreams:
        {
            // At most two digits are let through, so stoi can neither throw nor overflow. Anything
            // else becomes 0 and falls to the range check: "08" gives 8, while "17", "x" and "100"
            // are refused.
            const bool bDigits = !strValue.empty() && strValue.size() <= 2 &&
                                 strValue.find_first_not_of("0123456789") == std::string::npos;
            o.nStreams = bDigits ? std::stoi(strValue) : 0;
            if (o.nStreams < 1 || o.nStreams > 16)
                return Fail(ValueError(c));
            break;
        }
        case kOptCsv:
            o.bCsv = true;
            break;
        case kOptStore:
        case kOptHost:
        case kOptDrive:
        case kOptMount:
        case kOptTest:
        case kOptSince:
        case kOptUntil:
        case kOptHtml:
        {
            // One field per option, apart from --drive and --mount, which share strFilterDrive; if
            // both are given, the later one counts.
            std::string* pValue = c == kOptStore  ? &o.strStore
                                  : c == kOptHost ? &o.strHost
                                  : c == kOptTest ? &o.strTest
                                  : c == kOptSince ? &o.strSince
                                  : c == kOptUntil ? &o.strUntil
                                  : c == kOptHtml  ? &o.strHtmlFile
                                                   : &o.strFilterDrive; // --drive, --mount
            // The checks after the loop tell "given" from "not given" by whether the string is
            // empty, so an empty value must not get that far.
            if (strValue.empty())
                return Fail(ValueError(c));
            *pValue = strValue;
            break;
        }
        default:
            return Fail("unknown option");
        }
    }
    // What follows "--" is no option.
    for (int i = optind; i < argc; ++i)
        if (auto failed = takeWord(words[static_cast<std::size_t>(i)]))
            return *failed;
    // Help and version win over everything else, as users expect.
    if (bHelp || bVersion)
    {
        // A fresh result carries the command alone, without the options collected so far.
        // Returning before the checks below lets "ulvo image --help" succeed although it names no
        // volume. With both flags set, help is chosen.
        CParseResult r;
        r.bOk = true;
        r.options.nCommand = bHelp ? ECommand::kHelp : ECommand::kVersion;
        return r;
    }
    // Reached when there were no words at all, or options only, as in "ulvo --json".
    if (o.nCommand == ECommand::kNone)
        return Fail("no command given");
    // From here on each option is held against the command, and its unset value tells whether it
    // was given; for the sample seconds that is a negative number, as 0 is a valid choice.
    if (o.nCommand != ECommand::kEstimate && o.dSampleSeconds >= 0)
        return Fail("option '--sample-seconds' applies to 'estimate' only");

    if (o.nImageMB != 0 && o.nCommand != ECommand::kImage)
        return Fail("option '--size' applies to 'image' only");
    // The five filter options are judged together, so one message covers whichever of them was
    // used. A new history filter has to be added here as well, or other commands would accept it
    // silently.
    const bool bFilters = !o.strHost.empty() || !o.strFilterDrive.empty() || !o.strTest.empty() ||
                          !o.strSince.empty() || !o.strUntil.empty();
    if (bFilters && o.nCommand != ECommand::kHistory)
        return Fail("options '--host', '--drive', '--mount', '--test', '--since' and '--until' "
                    "apply to 'history' only");
    if (o.bCsv && o.nCommand != ECommand::kHistory)
        return Fail("option '--csv' applies to 'history' only");
    if (!o.strHtmlFile.empty() && o.nCommand != ECommand::kReport)
        return Fail("option '--html' applies to 'report' only");
    // --store remains allowed for these commands, as they too need to know which database to use.
    if (o.bNoStore && IsStoreCommand(o.nCommand))
        return Fail("option '--no-store' applies to the tests only");
    // Runs after the filter check, so a bound that is present belongs to 'history'. An empty bound
    // means no limit on that side and is skipped.
    for (const std::string* p : {&o.strSince, &o.strUntil})
        if (!p->empty() && !store::IsTimeBound(*p))
            return Fail("'" + *p + "' is no date: give 2027-01-04 or 2027-01-04T10:30:00Z (UTC)");
    // The commands fall into three groups with rules of their own: those that work on the
    // database, 'drives', and the tests, which all need a volume.
    if (IsStoreCommand(o.nCommand))
    {
        if (!o.strLogFile.empty() || o.bNetwork || o.dNetworkTimeout > 0)
            return Fail("options '--log', '--network' and '--network-timeout' apply to the "
                        "measurements only");
        // Two output formats cannot both be printed. --csv has been limited to 'history' above, so
        // only that command can get here with both.
        if (o.bJson && o.bCsv)
            return Fail("options '--json' and '--csv' exclude each other");
        // Only the number of runs is checked here. The ids themselves are passed on as typed in
        // o.runs, while the files of 'import' go to o.files.
        if (o.nCommand == ECommand::kCompare && operands.size() != 2)
            return Fail("'compare' needs two runs: give their ids as 'ulvo history' shows them");
        if (o.nCommand == ECommand::kImport && operands.empty())
            return Fail("'import' needs a file of JSON lines ('-': standard input)");
        // With stray words refused here, the assignment at the end of this branch leaves o.files
        // empty for 'history' and 'report'.
        if ((o.nCommand == ECommand::kHistory || o.nCommand == ECommand::kReport) &&
            !operands.empty())
            return Fail("'" + strCommandWord + "' takes no arguments");
        if (o.bJson && o.nCommand != ECommand::kHistory)
            return Fail("option '--json' applies to 'history' and the measurements");
        (o.nCommand == ECommand::kCompare ? o.runs : o.files) = operands;
    }
    else if (o.nCommand == ECommand::kDrives)
    {
        if (!operands.empty())
            return Fail("'drives' takes no arguments");
        if (!o.strLogFile.empty())
            return Fail("option '--log' applies to the tests only");
        // The ratio counts as not given while it is 1.0.
        if (!o.strChartFile.empty() || o.dCompression != 1.0)
            return Fail("options '--chart' and '--compression' apply to the tests only");
        if (o.bNoStore || !o.strStore.empty())
            return Fail("options '--store' and '--no-store' apply to the tests and the "
                        "history commands");
    }
    else
    {
        if (o.bNetwork)
            return Fail("option '--network' applies to 'drives' only");
        // Everything below relies on there being a first operand: both operands[0] and the begin()
        // + 1 of the folder list.
        if (operands.empty())
            return Fail("'" + strCommandWord + "' needs a volume: " + kVolumeForms);
        // A letter names its drive here; a path or a device once the
        // volumes are read, and a drive path ("D:/a", a folder) for 'real'.
        o.strVolume = operands[0];
        // Sorts the name by its form alone. A typed letter settles strDrive and how the volume was
        // named at once. A word that starts with "/" or reads as a drive path is only kept in
        // strVolume, and strDrive is left unset. Anything else is refused. The test for an empty
        // word has to precede the look at its first character.
        if (const std::optional<platform::CDriveName> drive =
                platform::CDriveName::ParseTypedName(operands[0]))
        {
            o.strDrive = drive->Name();
            o.strNamedBy = kNamedByLetter;
        }
        else if (operands[0].empty() ||
                 (operands[0][0] != '/' && !platform::CDriveName::ParsePath(operands[0])))
            return Fail("'" + operands[0] + "' is not a volume: " + kVolumeForms);
        // One reader is the unset value, so "--streams 1" passes with the other tests, where it
        // changes nothing.
        if (o.nCommand != ECommand::kReal && o.nStreams != 1)
            return Fail("option '--streams' applies to 'real' only");
        // Further operands are folders, which only 'real' reads. For the other tests the list
        // assigned below is therefore empty.
        if (o.nCommand != ECommand::kReal && operands.size() > 1)
            return Fail("'" + strCommandWord + "' takes one volume");
        o.folders.assign(operands.begin() + 1, operands.end());
    }
    // Every check has passed. The options are moved out, so o must not be used after this.
    CParseResult r;
    r.bOk = true;
    r.options = std::move(o);
    return r;
}

// Decides which set of rules ParseOptions applies. A new command that is neither named here nor
// kDrives is treated as a test: it must be given a volume and may take --no-store.
bool IsStoreCommand(ECommand nCommand)
{
    return nCommand == ECommand::kHistory || nCommand == ECommand::kCompare ||
           nCommand == ECommand::kImport || nCommand == ECommand::kReport;
}

// The short form, one entry per command. It is written by hand, so a change to the option table or
// to what a command accepts has to be repeated here.
std::string UsageText()
{
    return "Usage: ulvo drives [--network] [--network-timeout SECONDS] [--json]\n"
           "       ulvo image VOLUME [--size SIZE] [--json] [--log FILE] [--quiet]\n"
           "       ulvo estimate VOLUME [--json] [--log FILE] [--quiet]\n"
           "                 [--sample-seconds SECONDS]\n"
           "       ulvo real VOLUME [FOLDER]... [--streams N] [--json] [--log FILE] [--quiet]\n"
           "                 [--compression RATIO] [--chart FILE.svg]\n"
           "                 [--network-timeout SECONDS]\n"
           "       ulvo history [--host HOST] [--drive VOLUME] [--test TEST] [--since DATE]\n"
           "                    [--until DATE] [--json | --csv]\n"
           "       ulvo compare RUN RUN\n"
           "       ulvo import FILE...\n"
           "       ulvo report [--html FILE]\n"
           "Try 'ulvo --help' for more information.\n";
}

// One string joined from adjacent literals, each ending its own line with \n. Its figures are
// copies: the 1 to 16 readers, the 3600-second and size rules and the 15 seconds for a log
// (kLogGiveUp) are enforced elsewhere and must be changed together with this text.
std::string HelpText()
{
    return "Usage: ulvo COMMAND [OPTION]... [VOLUME [FOLDER]...]\n"
           "Measure how fast this machine's disks can feed a backup, without a display:\n"
           "the tests of the Ostrevane window, with the same report blocks.\n"
           "\n"
           "Commands:\n"
           "  drives              list the testable drives: letter, capacity, free space,\n"
           "                      mount point, device and file-system type\n"
           "  image VOLUME        Image test: read 512 MB (or --size) straight off the\n"
           "                      volume's raw device, block by block, as an image\n"
           "                      backup reads\n"
           "  estimate VOLUME     Estimation: sort the volume's files by size, time random\n"
           "                      raw reads per size class and estimate how long a\n"
           "                      file-by-file backup of the volume takes\n"
           "  real VOLUME [FOLDER]...\n"
           "                      Real test: read every file of the volume, or of each\n"
           "                      FOLDER and every folder below it, through the file system\n"
           "  history             the recorded runs, newest first: a table, --json (the\n"
           "                      result objects, one a line) or --csv (a header row);\n"
           "                      --host, --drive (or --mount: a letter, mount point or\n"
           "                      device), --test (image, estimate, real), --since and\n"
           "                      --until (2027-01-04 or 2027-01-04T10:30:00Z, UTC) filter\n"
           "  compare RUN RUN     two recorded runs side by side: each figure, its ratio,\n"
           "                      and each run's tape answers (a RUN is its id or the\n"
           "                      start of it)\n"
           "  import FILE...      add the JSON lines of FILE ('-': standard input), as\n"
           "                      --json or the Ansible and parallel-ssh recipes collect\n"
           "                      them, to the database; each run is kept once\n"
           "  report [--html FILE]\n"
           "                      one self-contained HTML page of the recorded runs per\n"
           "                      host and volume, with charts (standard output without\n"
           "                      --html)\n"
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
           "      --chart FILE.svg\n"
           "                      write the tape verdict as an SVG chart to FILE.svg\n"
           "      --compression RATIO\n"
           "                      judge the tape drives at this compression ratio of the\n"
           "                      data, 1 to 10 (2 or 2.5:1); default 1:1, which holds\n"
           "                      for any data\n"
           "      --json          print one JSON object (layout \"ulvo-result\", version 2)\n"
           "                      instead of the text\n"
           "      --log FILE      append the report block to FILE with the event log's\n"
           "                      line ends, as the window saves its log; a failed write\n"
           "                      leaves FILE as it was, or absent if it was new. FILE\n"
           "                      is checked before the test runs and must be a regular\n"
           "                      file (a FIFO, device or folder is refused unopened, and\n"
           "                      so is a file in /proc, /sys or the like); '-' is\n"
           "                      refused, as the report goes to standard output anyway\n"
           "                      (./- names a file called -). A symbolic link is followed\n"
           "                      only where the kernel's protected_symlinks rule would:\n"
           "                      it is yours, or its folder is not sticky and writable by\n"
           "                      all, or it is that folder's owner's. A FILE whose file\n"
           "                      system does not answer within 15 seconds is given up\n"
           "      --network       with 'drives': also list the network drives\n"
           "      --network-timeout SECONDS\n"
           "                      give a network drive that does not answer up after\n"
           "                      SECONDS (default: 3 for its open and space, 15 without\n"
           "                      progress in the Real test); its calls run in a helper\n"
           "                      process that is abandoned, so ulvo never waits for it\n"
           "      --size SIZE     with 'image': read SIZE instead of 512 MB, up to the\n"
           "                      volume: MB, or with a unit (4096M, 8G); a read that\n"
           "                      takes under 2 seconds says after the report that it\n"
           "                      was too short to trust and suggests a size\n"
           "      --sample-seconds SECONDS\n"
           "                      with 'estimate': read a random sample of the volume's\n"
           "                      folders for at most SECONDS (default 60, and never\n"
           "                      more than a tenth of the time it predicts) and give a\n"
           "                      second, sampled prediction under the report; 0: none\n"
           "  -q, --quiet         no progress, and no notes after the report block\n"
           "      --store PATH    the results database (default:\n"
           "                      $XDG_DATA_HOME/ostrevane/results.sqlite); every test run,\n"
           "                      failed ones with their reason, is recorded there. A run\n"
           "                      that cannot be recorded still prints its result and\n"
           "                      exit status, and says why on standard error\n"
           "      --no-store      record nothing\n"
           "      --streams N     with 'real': read with N readers at once (1 to 16), as a\n"
           "                      backup feeds a tape drive from several jobs: the folders\n"
           "                      (or the volume's top folders) go to the readers largest\n"
           "                      first, each taking the next when free; the report states\n"
           "                      the whole run, the notes each reader's rate\n"
           "  -h, --help          display this help and exit\n"
           "  -V, --version       output version information and exit\n"
           "\n"
           "The report goes to standard output with plain line ends; progress goes to\n"
           "standard error, only when that is a terminal. Rates are in MB per second\n"
           "with 1 MB = 1,048,576 bytes, as in the window's reports. After the report a\n"
           "tape verdict gives each LTO generation one of three answers at a\n"
           "compression ratio C: full speed (rate >= native x C), streams by speed\n"
           "matching (rate >= the lowest speed-matching step x C, the drive slowing to\n"
           "the host), or stops and starts (below that: it stops, rewinds and starts\n"
           "again). The makers' figures are decimal MB/s (1 MB = 1,000,000 bytes); where\n"
           "no maker publishes a lowest step the verdict says so. The Real and Image\n"
           "tests also estimate how compressible the data read is (LZ4 on one read\n"
           "request in 64; the Image test's blocks include free space) and give the\n"
           "verdict at that ratio too: an estimate of what a drive's compression might\n"
           "reach, not the drive's figure. Ctrl-C stops a test within about a second.\n"
           "\n"
           "The raw tests (image, estimate) read the volume's block device, by one of\n"
           "three routes: as root; with read access to the device, by the disk group\n"
           "or a read-only ACL on that one device; or by authorization through udisks,\n"
           "where polkit decides (on a terminal ulvo starts pkttyagent for its prompt;\n"
           "without a terminal it asks nothing). real needs only read access to the\n"
           "files.\n"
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
           "  7    the --chart file could not be written\n"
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

// Starting from a std::string is what makes the + valid, as two string literals cannot be added to
// each other.
std::string VersionText()
{
    return std::string("ulvo (Ostrevane) ") + ULVO_VERSION +
           "\n"
           "Copyright (C) 2026-2027 Ostrevane developers.\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace cli
