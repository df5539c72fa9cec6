// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of ulvo that need no volume: the command line, the tape verdict,
// the JSON strings, the progress arithmetic, the log file, and a share that
// does not answer.
#include <filesystem>
#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/LogFile.h"
#include "cli/Options.h"
#include "cli/Target.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "core/EventLog.h"
#include "core/TapeVerdict.h"
#include "LogBlock.h"
#include "platform/MemoryVolumes.h"
#include "platform/RawDevice.h"
#include "platform/Volumes.h"
#include "support/core/FreshRun.h"
#include "support/core/GatedShares.h"
#include "support/core/TempTree.h"

namespace fs = std::filesystem;

namespace
{

using cli::ECommand;

// Checks the parser alone: a row holds the words of one command line and the options they must
// yield. The volumes are not read here, so a first operand that is a path leaves the drive empty,
// while "d:" is a letter by its form and comes back as "D:".
TEST(UlvoOptions, AcceptedCommandLines)
{
    const struct
    {
        std::vector<std::string> args;
        ECommand nCommand;
        const char* pszDrive;
        std::vector<std::string> folders;
        bool bJson, bQuiet, bNetwork;
        const char* pszLog;
    } kCases[] = {
        {{"drives"}, ECommand::kDrives, "", {}, false, false, false, ""},
        {{"drives", "--network", "--json"}, ECommand::kDrives, "", {}, true, false, true, ""},
        {{"--json", "image", "d:"}, ECommand::kImage, "D:", {}, true, false, false, ""},
        {{"estimate", "E:", "-q", "--log", "out.txt"},
         ECommand::kEstimate,
         "E:",
         {},
         false,
         true,
         false,
         "out.txt"},
        {{"real", "D:", "D:/home/ann", "/srv", "--log=x.log"},
         ECommand::kReal,
         "D:",
         {"D:/home/ann", "/srv"},
         false,
         false,
         false,
         "x.log"},
        // Paths and drive paths name their drive once the volumes are read.
        {{"image", "/srv/data"}, ECommand::kImage, "", {}, false, false, false, ""},
        {{"real", "/home", "/home/ann"},
         ECommand::kReal,
         "",
         {"/home/ann"},
         false,
         false,
         false,
         ""},
        {{"real", "d:/home/ann"}, ECommand::kReal, "", {}, false, false, false, ""},
        // After "--" a name that starts with a dash is a folder.
        {{"real", "D:", "--", "--odd"}, ECommand::kReal, "D:", {"--odd"}, false, false, false, ""},
        {{"image", "D:", "--help"}, ECommand::kHelp, "", {}, false, false, false, ""},
        {{"--frob", "--version"}, ECommand::kNone, "", {}, false, false, false, ""},
        {{"-V"}, ECommand::kVersion, "", {}, false, false, false, ""},
    };
    for (const auto& c : kCases)
    {
        const cli::CParseResult r = cli::ParseOptions(c.args);
        // front() needs at least one word, so a row with no arguments must not go into this table;
        // the empty command line is tested among the refusals.
        SCOPED_TRACE(c.args.front());
        // In this table kNone marks a row that must be refused; its other columns are not looked
        // at.
        if (c.nCommand == ECommand::kNone)
        {
            // An unknown option is refused even beside --version.
            EXPECT_FALSE(r.bOk);
            continue;
        }
        // ASSERT leaves the test function, so a row refused by mistake also ends the rows after
        // it, whereas a failed EXPECT lets the loop go on.
        ASSERT_TRUE(r.bOk) << r.strError;
        EXPECT_EQ(r.options.nCommand, c.nCommand);
        // Help and version win over what else is on the line: "image D: --help" gives kHelp, not
        // kImage. The drive and the flags then carry no expectation.
        if (c.nCommand == ECommand::kHelp || c.nCommand == ECommand::kVersion)
            continue;
        EXPECT_EQ(r.options.strDrive, c.pszDrive);
        // The first operand names the volume and the later ones are the folders, with their
        // spelling kept: "/home /home/ann" leaves just "/home/ann" here. A single "d:/home/ann"
        // leaves the list empty at this stage; ResolveVolume puts such a folder in once it knows
        // the drive.
        EXPECT_EQ(r.options.folders, c.folders);
        EXPECT_EQ(r.options.bJson, c.bJson);
        EXPECT_EQ(r.options.bQuiet, c.bQuiet);
        EXPECT_EQ(r.options.bNetwork, c.bNetwork);
        EXPECT_EQ(r.options.strLogFile, c.pszLog);
    }
}

// The messages are compared whole, so their wording is part of what is tested. An empty word
// counts as a volume that was given and is wrong, not as a missing one, and "--log=" counts as an
// option without its value.
TEST(UlvoOptions, RefusedCommandLinesSayWhy)
{
    // The common tail of the messages about a missing or unusable volume; a change to the list of
    // accepted forms has to be made here as well.
    const std::string kForms = "a drive letter such as D:, a mount point such as /srv/data, or "
                               "a device such as /dev/sdb1";
    const struct
    {
        std::vector<std::string> args;
        std::string strError;
    } kCases[] = {
        {{}, "no command given"},
        {{"frob"}, "unknown command 'frob'"},
        {{"drives", "--frob"}, "unknown option '--frob'"},
        {{"drives", "D:"}, "'drives' takes no arguments"},
        {{"drives", "--log", "x"}, "option '--log' applies to the tests only"},
        {{"image"}, "'image' needs a volume: " + kForms},
        {{"image", "DD"}, "'DD' is not a volume: " + kForms},
        {{"image", "1:"}, "'1:' is not a volume: " + kForms},
        {{"real", "srv/data"}, "'srv/data' is not a volume: " + kForms},
        {{"real", ""}, "'' is not a volume: " + kForms},
        {{"estimate", "D:", "E:"}, "'estimate' takes one volume"},
        {{"image", "/srv", "/srv/a"}, "'image' takes one volume"},
        {{"image", "D:", "--network"}, "option '--network' applies to 'drives' only"},
        {{"image", "D:", "--log"}, "option '--log' needs a file name"},
        {{"image", "D:", "--log="}, "option '--log' needs a file name"},
        {{"real", "D:", "-x"}, "unknown option '-x'"},
    };
    // There is no trace per row, because the first row has no words and front() or back() on it
    // would be undefined.
    for (const auto& c : kCases)
    {
        const cli::CParseResult r = cli::ParseOptions(c.args);
        EXPECT_FALSE(r.bOk);
        // The parser's message is bare. The "ulvo: " in front and the line end belong to the
        // commands' error output, as the tests of RunDrives and ResolveVolume expect it.
        EXPECT_EQ(r.strError, c.strError);
    }
}

// As GNU tools take options: short ones bundled, long ones by any unique
// abbreviation, a value as the next word or after "=".
TEST(UlvoOptions, BundledShortOptionsAndUniqueAbbreviations)
{
    // The letters of a bundle are read one by one, and help needs no command word beside it.
    EXPECT_EQ(cli::ParseOptions({"-qh"}).options.nCommand, ECommand::kHelp);
    EXPECT_EQ(cli::ParseOptions({"image", "D:", "-qV"}).options.nCommand, ECommand::kVersion);
    // "--js", "--qui" and "--lo" are each the start of one option name only. "--network-t" is
    // longer than "--network", so just "--network-timeout" fits it, and it takes the next word, 2,
    // as its value.
    const cli::CParseResult r =
        cli::ParseOptions({"real", "D:", "--js", "--network-t", "2", "--qui", "--lo=run.log"});
    ASSERT_TRUE(r.bOk) << r.strError;
    EXPECT_TRUE(r.options.bJson);
    EXPECT_TRUE(r.options.bQuiet);
    EXPECT_EQ(r.options.dNetworkTimeout, 2.0);
    EXPECT_EQ(r.options.strLogFile, "run.log");
    // "--network" is also the beginning of "--network-timeout". A full match has to be tried
    // before the abbreviations, or this would be refused as ambiguous, as "--net" is below.
    EXPECT_TRUE(cli::ParseOptions({"drives", "--network"}).options.bNetwork) << "an exact name";
    // What follows "--" is no option.
    const cli::CParseResult folders = cli::ParseOptions({"real", "D:", "--", "--json"});
    ASSERT_TRUE(folders.bOk) << folders.strError;
    EXPECT_FALSE(folders.options.bJson);
    EXPECT_EQ(folders.options.folders, std::vector<std::string>{"--json"});
    // What the messages quote differs by case: from a bundle just the unknown letter ("-qx" gives
    // '-x'), for a value on an option that takes none the whole word, and for an abbreviation
    // without its value the full option name.
    const struct
    {
        std::vector<std::string> args;
        std::string strError;
    } kRefused[] = {
        {{"drives", "--net"},
         "option '--net' is ambiguous; possibilities: '--network' '--network-timeout'"},
        {{"real", "D:", "-qx"}, "unknown option '-x'"},
        {{"real", "D:", "--json=yes"}, "unknown option '--json=yes'"},
        {{"real", "D:", "--network-t"},
         "option '--network-timeout' needs a number of seconds from 0.1 to 3600"},
    };
    for (const auto& c : kRefused)
    {
        const cli::CParseResult refused = cli::ParseOptions(c.args);
        EXPECT_FALSE(refused.bOk) << c.args.back();
        EXPECT_EQ(refused.strError, c.strError);
    }
}

// Zero is a valid number of seconds here, so "not given" has to be a value outside the range 0 to
// 3600, which is -1. Both ends of the range are accepted; 3601 and -1 are refused.
TEST(UlvoOptions, SampleSecondsForTheEstimationOnly)
{
    const struct
    {
        std::vector<std::string> args;
        double dSeconds;       // as parsed; -1: not given
        const char* pszError; // nullptr: accepted
    } kCases[] = {
        {{"estimate", "D:"}, -1, nullptr},
        {{"estimate", "D:", "--sample-seconds", "10"}, 10, nullptr},
        {{"estimate", "D:", "--sample-seconds=0.5"}, 0.5, nullptr},
        {{"estimate", "D:", "--sample-seconds", "0"}, 0, nullptr},
        {{"estimate", "D:", "--sample-seconds", "3600"}, 3600, nullptr},
        {{"estimate", "D:", "--sample-seconds", "3601"}, -1,
         "option '--sample-seconds' needs a number of seconds from 0 to 3600"},
        {{"estimate", "D:", "--sample-seconds", "-1"}, -1,
         "option '--sample-seconds' needs a number of seconds from 0 to 3600"},
        {{"estimate", "D:", "--sample-seconds"}, -1,
         "option '--sample-seconds' needs a number of seconds from 0 to 3600"},
        {{"real", "D:", "--sample-seconds", "5"}, -1,
         "option '--sample-seconds' applies to 'estimate' only"},
        {{"drives", "--sample-seconds", "5"}, -1,
         "option '--sample-seconds' applies to 'estimate' only"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.back());
        const cli::CParseResult r = cli::ParseOptions(c.args);
        // Refused rows leave before the seconds are compared, so the -1 in them is only a filler.
        // In the first row -1 is a real expectation: the value when the option is absent.
        if (c.pszError)
        {
            EXPECT_FALSE(r.bOk);
            EXPECT_EQ(r.strError, c.pszError);
            continue;
        }
        ASSERT_TRUE(r.bOk) << r.strError;
        EXPECT_EQ(r.options.dSampleSeconds, c.dSeconds);
    }
}

// The number has to be plain decimal: "1e3" is refused although 1000 would be within the range.
// After "--network-timeout=" the value is taken as empty; the "5" in the next word does not fill
// it.
TEST(UlvoOptions, NetworkTimeoutTakesSecondsFromATenthToAnHour)
{
    const struct
    {
        std::vector<std::string> args;
        double dSeconds; // 0: refused
    } kCases[] = {
        {{"drives", "--network", "--network-timeout", "10"}, 10},
        {{"real", "D:", "--network-timeout=0.5"}, 0.5},
        {{"real", "D:", "--network-timeout", "3600"}, 3600},
        {{"drives", "--network-timeout", "0.05"}, 0},
        {{"drives", "--network-timeout", "3601"}, 0},
        {{"drives", "--network-timeout", "-1"}, 0},
        {{"drives", "--network-timeout", "1e3"}, 0},
        {{"drives", "--network-timeout=", "5"}, 0},
        {{"drives", "--network-timeout"}, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.back());
        const cli::CParseResult r = cli::ParseOptions(c.args);
        if (c.dSeconds == 0)
        {
            EXPECT_FALSE(r.bOk);
            EXPECT_EQ(r.strError,
                      "option '--network-timeout' needs a number of seconds from 0.1 to 3600");
            continue;
        }
        ASSERT_TRUE(r.bOk) << r.strError;
        EXPECT_EQ(r.options.dNetworkTimeout, c.dSeconds);
    }
    // Without the option the value is 0. As the smallest accepted timeout is 0.1, a 0 cannot have
    // come from the user.
    EXPECT_EQ(cli::ParseOptions({"drives"}).options.dNetworkTimeout, 0);
}

// One reader is the value without the option, which leaves 0 free to mark a refused row. The whole
// word must be a number, so "2x" is not read as 2. The last row has a good number but the wrong
// command, and so a different message.
TEST(UlvoOptions, StreamsTakeOneToSixteenReadersForRealOnly)
{
    const struct
    {
        std::vector<std::string> args;
        int nStreams; // 0: refused
        // Compared for refused rows only; the accepted ones leave it empty.
        const char* pszError;
    } kCases[] = {
        {{"real", "D:"}, 1, ""},
        {{"real", "D:", "--streams", "4"}, 4, ""},
        {{"real", "D:", "D:/a", "--streams=16"}, 16, ""},
        {{"real", "D:", "--streams", "0"},
         0,
         "option '--streams' needs a number of readers from 1 to 16"},
        {{"real", "D:", "--streams", "17"},
         0,
         "option '--streams' needs a number of readers from 1 to 16"},
        {{"real", "D:", "--streams", "-2"},
         0,
         "option '--streams' needs a number of readers from 1 to 16"},
        {{"real", "D:", "--streams=2x"},
         0,
         "option '--streams' needs a number of readers from 1 to 16"},
        {{"real", "D:", "--streams"},
         0,
         "option '--streams' needs a number of readers from 1 to 16"},
        {{"image", "D:", "--streams", "2"}, 0, "option '--streams' applies to 'real' only"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.back());
        const cli::CParseResult r = cli::ParseOptions(c.args);
        if (c.nStreams == 0)
        {
            EXPECT_FALSE(r.bOk);
            EXPECT_EQ(r.strError, c.pszError);
            continue;
        }
        ASSERT_TRUE(r.bOk) << r.strError;
        EXPECT_EQ(r.options.nStreams, c.nStreams);
    }
}

// The result is in MB of 1,048,576 bytes: a bare number is taken as it is, 8G is 8 * 1024 = 8192
// and 1T is 1024 * 1024 = 1048576. The unit may be in lower case and may end in "ib". Fractions
// and K are refused.
TEST(UlvoOptions, ImageSizeInMegabytesOrWithAUnit)
{
    const struct
    {
        std::vector<std::string> args;
        // The upper limit is that of a 32-bit int: 2048T would be 2048 * 1048576 = 2147483648 MB,
        // one more than it holds. The check has to come before the product is narrowed.
        int nMB; // 0: refused
    } kCases[] = {
        {{"image", "D:", "--size", "2048"}, 2048},
        {{"image", "D:", "--size=4096M"}, 4096},
        {{"image", "D:", "--size", "8G"}, 8192},
        {{"image", "D:", "--size", "8gib"}, 8192},
        {{"image", "D:", "--size", "1T"}, 1048576},
        {{"image", "D:", "--size", "1"}, 1},
        {{"image", "D:", "--size", "0"}, 0},
        {{"image", "D:", "--size", "-5"}, 0},
        {{"image", "D:", "--size", "1.5G"}, 0},
        {{"image", "D:", "--size", "12K"}, 0},
        {{"image", "D:", "--size", "2048T"}, 0}, // beyond 2^31 - 1 MB
        {{"image", "D:", "--size", "99999999999"}, 0},
        {{"image", "D:", "--size="}, 0},
        {{"image", "D:", "--size"}, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args.back());
        const cli::CParseResult r = cli::ParseOptions(c.args);
        if (c.nMB == 0)
        {
            // A missing, a malformed and an out-of-range amount share one message, so a single
            // text serves these rows.
            EXPECT_FALSE(r.bOk);
            EXPECT_EQ(r.strError,
                      "option '--size' needs an amount such as 512, 4096M or 8G (from 1 MB)");
            continue;
        }
        ASSERT_TRUE(r.bOk) << r.strError;
        EXPECT_EQ(r.options.nImageMB, c.nMB);
    }
    // "--size 0" is refused, so 0 can stand for an option that was not given.
    EXPECT_EQ(cli::ParseOptions({"image", "D:"}).options.nImageMB, 0) << "the standard 512 MB";
    for (const char* pszCommand : {"estimate", "real", "drives"})
    {
        std::vector<std::string> args = {pszCommand, "--size", "1G"};
        // estimate and real need a volume and drives takes no operand. With "D:" put in after the
        // command for the first two, the size option is the one thing wrong on the line, and no
        // other refusal can come before it.
        if (std::string(pszCommand) != "drives")
            args.insert(args.begin() + 1, "D:");
        const cli::CParseResult r = cli::ParseOptions(args);
        EXPECT_FALSE(r.bOk) << pszCommand;
        EXPECT_EQ(r.strError, "option '--size' applies to 'image' only");
    }
}

// --compression takes the ratios the verdict does, in either spelling, and
// only for the tests.
TEST(UlvoOptions, CompressionAndChart)
{
    const cli::CParseResult r =
        cli::ParseOptions({"real", "D:", "--compression", "2.5:1", "--chart=out.svg"});
    ASSERT_TRUE(r.bOk) << r.strError;
    // "2.5:1" and "2.5" mean the same ratio; without the option it is 1.0, which is also why 0.9
    // below lies outside the range.
    EXPECT_EQ(r.options.dCompression, 2.5);
    EXPECT_EQ(r.options.strChartFile, "out.svg");
    EXPECT_EQ(cli::ParseOptions({"image", "D:"}).options.dCompression, 1.0);
    EXPECT_EQ(cli::ParseOptions({"image", "D:", "--compression=2"}).options.dCompression, 2.0);
    // The first element spells out its type because the type of the list is deduced from it; the
    // bare braces after it are then converted to the same vector.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"image", "D:", "--compression", "0.9"},
          {"image", "D:", "--compression"},
          {"image", "D:", "--chart"},
          {"drives", "--chart", "x.svg"},
          {"drives", "--compression", "2"}})
        EXPECT_FALSE(cli::ParseOptions(args).bOk) << args.back();
}

// Two checks per row: the quoted text must match byte for byte, and Qt's parser must accept it. A
// byte that cannot be part of valid UTF-8 becomes one U+FFFD (EF BF BD) of its own, so the cut
// sequence E2 82 gives two of them and the surrogate ED A0 80 three.
TEST(UlvoJson, StringsAlwaysParseAndKeepTheirText)
{
    const struct
    {
        // A std::string, because one row holds a NUL: its length of 5 is passed along, as a plain
        // literal would end after "nul".
        std::string raw;
        // A hex escape in a literal takes in as many hex digits as follow it. That is why the row
        // with the C1 control is split before "2Jb": joined, "\x9b2" would be read as one number.
        const char* pszQuoted;
    } kCases[] = {
        {"/mnt/plain", "\"/mnt/plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\r\nend\t", "\"line\\r\\nend\\t\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[0m", "\"\\u001b[0m\""},
        // C1 controls, DEL and what turns the text around: escaped, so a
        // terminal showing the JSON takes no command and the name stays whole.
        {"a\xc2\x9b"
         "2Jb\x7f",
         "\"a\\u009b2Jb\\u007f\""},
        {"x\xe2\x80\xaetxt.exe\xe2\x81\xa9", "\"x\\u202etxt.exe\\u2069\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe\""},
        // Bytes that are not UTF-8: a lone Latin-1 byte, a cut sequence, an
        // overlong slash, a surrogate.
        {"caf\xe9", "\"caf\xef\xbf\xbd\""},
        {"x\xe2\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : kCases)
    {
        const std::string q = cli::JsonQuote(c.raw);
        EXPECT_EQ(q, c.pszQuoted);
        // Wrapped in an object, since QJsonDocument takes an object or an array as a document and
        // not a lone string.
        const std::string doc = "{\"k\":" + q + "}";
        QJsonParseError err{};
        const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(doc), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << doc;
    }
}

TEST(UlvoJson, NumbersReadBackExactly)
{
    // The calls are chained and the writer sets the commas. Inside the array the name is passed as
    // {}, and the elements come out without a key.
    cli::CJsonWriter w;
    w.BeginObject()
        .Number("a", 0.1 + 0.2)
        .Number("b", 1.0 / 0.0)
        .Unsigned("c", 18446744073709551615ull)
        .Number("d", 512)
        .BeginArray("e")
        .Bool({}, true)
        .Null({})
        .EndArray()
        .EndObject();
    // 0.1 + 0.2 needs its 17 digits: written as 0.3 it would read back as another double. JSON has
    // no infinity, so 1.0 / 0.0 becomes null. 18446744073709551615 is 2^64 - 1, more than a double
    // can hold exactly, so it must be written as an integer.
    EXPECT_EQ(w.Text(), "{\"a\":0.30000000000000004,\"b\":null,\"c\":18446744073709551615,"
                        "\"d\":512,\"e\":[true,null]}");
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(w.Text())).object();
    EXPECT_EQ(o.value("a").toDouble(), 0.1 + 0.2);
}

TEST(UlvoProgress, PercentOfTheBar)
{
    CAtomicProgress p;
    p.SetRange(0, 0);
    // With equal bounds the percentage would be a division by zero; the answer has to be 0.
    EXPECT_EQ(cli::ProgressPercent(p), 0); // an empty range
    p.SetRange(0, 192780);
    p.SetPos(3780);
    // The percentage is cut off, not rounded: 3780 / 192780 is 1.96 % and shows as 1. After the
    // step below the position is 100170, which is 51.96 % and shows as 51.
    EXPECT_EQ(cli::ProgressPercent(p), 1);
    p.DeltaPos(96390);
    EXPECT_EQ(cli::ProgressPercent(p), 51);
    p.SetRange(50, 150);
    p.SetPos(100);
    // The lower bound counts: (100 - 50) / (150 - 50) is 50 %, where 100 / 150 would give 66.
    EXPECT_EQ(cli::ProgressPercent(p), 50);
    EXPECT_EQ(cli::FormatBar(0, 10), "[..........]");
    // Cells are cut off too: 55 % of 10 cells is 5.5, and five are filled.
    EXPECT_EQ(cli::FormatBar(55, 10), "[#####.....]");
    EXPECT_EQ(cli::FormatBar(100, 10), "[##########]");
}

TEST(UlvoLog, AppendsTheEventLogsBytesAfterWhatWasThere)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    const std::string strLog = tree.Path("ulvo.txt");
    std::string strWhy;
    ASSERT_TRUE(cli::AppendLogBlock(strLog, kBlock, &strWhy)) << strWhy;
    // The second call must add to what the first one wrote; the comparison below allows exactly
    // two blocks and nothing between them.
    ASSERT_TRUE(cli::AppendLogBlock(strLog, kBlock, &strWhy)) << strWhy;
    // Each line ends in 13, 13, 10, as the window's saved log.
    EXPECT_EQ(testsupport::ReadWholeFile(strLog),
              ToTextModeBytes(kBlock) + ToTextModeBytes(kBlock));
    // A check on literal bytes, because both sides of the comparison above depend on
    // ToTextModeBytes or on code meant to match it. The blank after "D:" has to survive as well.
    EXPECT_NE(testsupport::ReadWholeFile(strLog).find("D: \r\r\n"), std::string::npos);

    // Through a symbolic link the target grows and the link stays a link.
    const std::string strLink = tree.Path("link.txt");
    ASSERT_EQ(::symlink(strLog.c_str(), strLink.c_str()), 0);
    ASSERT_TRUE(cli::AppendLogBlock(strLink, kBlock, &strWhy)) << strWhy;
    // is_symlink looks at the link itself. Writing a new file and renaming it over the path would
    // pass the size check on neither file and would turn the link into a plain file.
    EXPECT_TRUE(fs::is_symlink(strLink));
    EXPECT_EQ(testsupport::ReadWholeFile(strLog).size(), 3 * ToTextModeBytes(kBlock).size());

    // A folder cannot be opened for writing, and the reason has to name the path. In the next case
    // the missing parent folders are not created; the reason carries the system's own text.
    EXPECT_FALSE(cli::AppendLogBlock(tree.Root(), kBlock, &strWhy));
    EXPECT_NE(strWhy.find(tree.Root()), std::string::npos);
    EXPECT_FALSE(cli::AppendLogBlock(tree.Path("no/such/folder/log.txt"), kBlock, &strWhy));
    EXPECT_NE(strWhy.find("No such file or directory"), std::string::npos);
}

} // namespace

// A share whose server does not answer is named on standard error and in the
// listing, and by a test of it, while the rest of the listing stands.
TEST(UlvoDrives, AShareThatDoesNotAnswerIsNamedAndLeftOut)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    const std::string x = tree.Root();
    // Lines in the form of /proc/self/mountinfo. By the expectations below, the root becomes C:,
    // the share at /a becomes D: and the one at /b, which does not answer, becomes E:.
    const platform::CMemoryVolumes volumes("20 1 8:1 / / rw - ext4 /dev/ostrevane-root rw\n"
                                           "21 20 0:90 / " +
                                           x + "/a rw - nfs4 filer:/a rw\n" + "22 20 0:91 / " + x +
                                           "/b rw - nfs4 filer:/b rw\n");
    {
        testsupport::CGatedShares device;
        // Declared after the device, so it is destroyed first, while the device it refers to still
        // exists.
        const platform::CScopedDeviceBackend scope(device);

        cli::CUlvoOptions options;
        options.nCommand = cli::ECommand::kDrives;
        options.bNetwork = true;
        cli::CCommandOutput drives;
        const CRunContextPtr pRun = testsupport::FreshRun();
        // A silent share is no failure of the listing: the exit code stays kExitOk and the warning
        // goes to standard error.
        EXPECT_EQ(cli::RunDrives(options, pRun, &drives), cli::kExitOk);
        EXPECT_EQ(drives.strErr, "ulvo: network drive E: (" + x +
                                     "/b) does not answer and was left out; check its server\n");
        EXPECT_NE(drives.strOut.find("C:"), std::string::npos) << drives.strOut;
        EXPECT_NE(drives.strOut.find("D:"), std::string::npos) << drives.strOut;
        // Listed as not answering, never as an empty drive.
        EXPECT_NE(drives.strOut.find("E:    (does not answer)    " + x + "/b"), std::string::npos)
            << drives.strOut;

        // Its open is still stuck: a test of it is refused at once, naming why.
        options.nCommand = cli::ECommand::kReal;
        options.strDrive = "E:";
        cli::CCommandOutput real;
        EXPECT_EQ(cli::RunReal(options, pRun, &real), cli::kExitNoSuchTarget);
        // The test of the drive must give the very sentence the listing gave, so the two commands
        // need to keep one wording.
        EXPECT_EQ(real.strErr, drives.strErr);

        // Must come before the end of this block: an open still held in the device has to finish
        // before the device is destroyed.
        EXPECT_TRUE(device.ReleaseAndWaitForStuckOpens());
        // The drive list is global, so the drives of this made-up table would otherwise be there
        // for the next test.
        g_driveList.Clear();
    }
}

// The volume a test is run on, named every way, on a table of the test's own
// whose second volume is mounted on a real folder: the drive it resolves to,
// the folders the Real test then reads, and the refusals with their codes.
TEST(UlvoVolumeNames, EachNameResolvesToItsDriveOrIsRefused)
{
    testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid() && tree.AddFolder("vol/ann/b") && tree.AddFolder("mem"));
    // The mount table and the expected messages are built from the resolved path, so a symbolic
    // link on the way to the temporary folder cannot give one folder two spellings.
    const std::string x = fs::canonical(tree.Root()).string();
    const std::string v = x + "/vol";
    // Three mounts but two letters: C: for the root and D: for the volume, while the tmpfs gets
    // none. Not const, because a mount is added to it at the end of the test.
    platform::CMemoryVolumes volumes("1 0 8:1 / / rw - ext4 /dev/ostrevane-root rw\n"
                                     "2 1 8:2 / " +
                                     v + " rw - ext4 /dev/ostrevane-vol rw\n" + "3 1 0:30 / " + x +
                                     "/mem rw - tmpfs tmpfs rw\n");
    platform::RefreshVolumes();
    // The rows below are written for D:, so the test stops here if the volume has another letter.
    ASSERT_EQ(platform::LetterForMountPoint(v), 'D');
    const std::string strList = "; 'ulvo drives' lists the drives\n";
    const struct
    {
        std::vector<std::string> args;
        // In these rows 2 goes with a name that is no volume for the command or is not found at
        // all, and 3 with one that is recognized but has no drive letter.
        int nExit;
        std::string strDrive;
        std::string strNamedBy;
        std::vector<std::string> folders;
        std::string strError;
    } kCases[] = {
        {{"image", "d:"}, 0, "D:", "letter", {}, ""},
        {{"image", v + "/"}, 0, "D:", "mount_point", {}, ""},
        {{"estimate", "/dev/ostrevane-vol"}, 0, "D:", "device", {}, ""},
        {{"real", v, v + "/ann"}, 0, "D:", "mount_point", {v + "/ann"}, ""},
        // For the Real test a folder names the volume that holds it, and is read.
        {{"real", v + "/ann", "D:/ann/b"}, 0, "D:", "folder", {v + "/ann", "D:/ann/b"}, ""},
        {{"real", "D:/ann"}, 0, "D:", "folder", {"D:/ann"}, ""},
        // The raw tests read whole volumes: a folder is not one.
        {{"image", v + "/ann"},
         2,
         "",
         "",
         {},
         "ulvo: " + v + "/ann is not a volume but lies on drive D: (mounted at " + v +
             "); 'image' reads a whole volume: name it D: or " + v + "\n"},
        {{"estimate", "D:/ann"},
         2,
         "",
         "",
         {},
         "ulvo: D:/ann is not a volume but lies on drive D:; 'estimate' reads a whole volume: "
         "name it D:\n"},
        {{"image", v + "/nothing"},
         2,
         "",
         "",
         {},
         "ulvo: " + v + "/nothing is no mount point, device or folder on this machine\n"},
        // Volumes without a drive letter.
        {{"image", "/dev/ostrevane-unmounted"},
         3,
         "",
         "",
         {},
         "ulvo: /dev/ostrevane-unmounted is not mounted, so it has no drive letter: mount it "
         "first" +
             strList},
        {{"image", x + "/mem"},
         3,
         "",
         "",
         {},
         "ulvo: " + x + "/mem is a tmpfs mount, which gets no drive letter" + strList},
        {{"real", x + "/mem/y"},
         3,
         "",
         "",
         {},
         "ulvo: " + x + "/mem/y lies on " + x + "/mem (tmpfs), which gets no drive letter" +
             strList},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.args[1]);
        const cli::CParseResult parsed = cli::ParseOptions(c.args);
        // The parser has to accept these lines, including the ones refused later: whether a path
        // is a volume shows only when ResolveVolume looks at the mounts.
        ASSERT_TRUE(parsed.bOk) << parsed.strError;
        cli::CUlvoOptions resolved;
        cli::CCommandOutput out;
        EXPECT_EQ(cli::ResolveVolume(parsed.options, &resolved, &out), c.nExit);
        EXPECT_EQ(out.strErr, c.strError);
        if (c.nExit != 0)
            continue;
        EXPECT_EQ(resolved.strDrive, c.strDrive);
        EXPECT_EQ(resolved.strNamedBy, c.strNamedBy);
        // A folder that named the volume comes first in the list, before the folders given after
        // it. A mount point is not added: "real" with the volume and its "ann" reads just "ann".
        // The spelling stays as typed, so "D:/ann/b" is not turned into a path.
        EXPECT_EQ(resolved.folders, c.folders);
    }

    // A volume mounted between the name and the run moves the letter: the
    // run stops rather than test another volume.
    cli::CUlvoOptions resolved;
    cli::CCommandOutput out;
    ASSERT_EQ(cli::ResolveVolume(cli::ParseOptions({"image", v}).options, &resolved, &out), 0);
    ASSERT_EQ(resolved.strDrive, "D:");
    // Added after resolved has taken D: for the volume and before RunImage uses it, so RunImage
    // has to look at the letters again instead of relying on the earlier answer.
    volumes.AddMountInfo("4 1 8:4 / /a rw - ext4 /dev/ostrevane-a rw\n");
    EXPECT_EQ(cli::RunImage(resolved, testsupport::FreshRun(), &out), cli::kExitNoSuchTarget);
    EXPECT_EQ(out.strErr, "ulvo: drive letters moved while ulvo started: " + v +
                              " is no longer drive D:; "
                              "run it again\n");
    // The run has to stop before it prints a result.
    EXPECT_EQ(out.strOut, "");
    g_driveList.Clear();
}
