// SPDX-License-Identifier: GPL-3.0-or-later
// The real ulvo program, run as a new user would run it, on loop-device
// volumes: its reports against the window's formatters, its JSON against the
// schema, its refusals, its progress, Ctrl-C, and a machine without a display.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Completion.h"
#include "core/Drive.h"
#include "core/DriveSpace.h"
#include "core/Estimation.h"
#include "core/EventLog.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "platform/Volumes.h"
#include "support/core/AsNobody.h"
#include "support/core/CheckoutTag.h"
#include "support/core/FaultDisk.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;
using clitest::AsNobody;
using clitest::CProcessOptions;
using clitest::CProcessResult;
using clitest::Describe;
using clitest::DriveOf;
using clitest::RunOnVolume;
using clitest::RunUlvo;

namespace
{

QJsonObject ParseObject(const std::string& strText)
{
    QJsonParseError err{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(strText), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << strText;
    EXPECT_TRUE(d.isObject()) << strText;
    return d.object();
}

std::string Str(const QJsonValue& v)
{
    return v.toString().toStdString();
}

// Validates one JSON text against the repository's schema with the Debian
// python3-jsonschema, and reads it with jq; answers the complaints, empty
// when valid.
std::string SchemaComplaints(const std::string& strJson)
{
    testsupport::CTempTree tmp;
    if (!tmp.AddText("result.json", strJson))
        return "cannot write the JSON to check";
    const char* pszCheck =
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "errors = [e.message for e in "
        "jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2])))]\n"
        "print('\\n'.join(errors))\n"
        "sys.exit(1 if errors else 0)\n";
    const CProcessResult r = clitest::RunProcess(
        "/usr/bin/python3", {"-c", pszCheck, ULVO_SCHEMA, tmp.Path("result.json")});
    if (r.nExitCode != 0)
        return "schema check failed: " + r.strOut + r.strErr;
    // Operators read it with jq.
    const CProcessResult jq = clitest::RunProcess(
        "/usr/bin/jq", {"-e", ".layout == \"ulvo-result\"", tmp.Path("result.json")});
    if (jq.nExitCode != 0)
        return "jq does not take it: " + jq.strOut + jq.strErr;
    return {};
}

// The times and rates of a report, masked: the layout is what is compared.
std::string MaskTimes(const std::string& strText)
{
    static const std::regex time("[0-9]+min\\., [0-9]+sec\\.");
    static const std::regex rate("rate: [0-9]+\\.[0-9]{2}Mb/Sec");
    return std::regex_replace(std::regex_replace(strText, time, "Nmin., Nsec."), rate,
                              "rate: N.NNMb/Sec");
}

std::string PlainLineEnds(std::string s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

bool WriteFile(const std::string& strPath, std::uint64_t nBytes)
{
    fs::create_directories(fs::path(strPath).parent_path());
    std::ofstream out(strPath, std::ios::binary);
    const std::string data(nBytes, 'r');
    out << data;
    return static_cast<bool>(out);
}

class UlvoRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MAKE_LOOP_VOLUME_OR_SKIP(m_pVolume);
    }
    const testsupport::CLoopVolume& Volume() const { return *m_pVolume; }
    // ulvo real on the volume's drive with the arguments after it.
    CProcessResult RealOnVolume(const std::vector<std::string>& more, std::string* pDrive,
                                const CProcessOptions& options = {}) const
    {
        return RunOnVolume(
            Volume(),
            [&](const std::string& d)
            {
                std::vector<std::string> args{"real", d};
                args.insert(args.end(), more.begin(), more.end());
                return args;
            },
            pDrive, options);
    }

    testsupport::COwnVolumes m_ownVolumes; // for ulvo too
    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
};

TEST_F(UlvoRun, DrivesListsTheDrivePagesCatalogueWithItsLabels)
{
    std::string strDrive;
    const CProcessResult text = RunOnVolume(
        Volume(), [](const std::string&) { return std::vector<std::string>{"drives"}; }, &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_EQ(text.strErr, "");
    // The same letters as the catalogue the drive page fills from, taken
    // while no other volume came or went.
    auto catalogue = []
    {
        EnumerateDrives();
        std::vector<std::string> names;
        for (std::int32_t i = 0; const CDrive* p = FindDriveByPosition(i); ++i)
            if (p->m_driveType == platform::kDriveFixed)
                names.push_back(p->m_strDevicePath.substr(4, 2));
        return names;
    };
    CProcessResult json;
    std::vector<std::string> before, after;
    for (int nTry = 0; nTry < 5 && (nTry == 0 || before != after); ++nTry)
    {
        before = catalogue();
        json = RunUlvo({"drives", "--json"});
        after = catalogue();
    }
    strDrive = DriveOf(Volume());
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(Str(o["command"]), "drives");
    EXPECT_FALSE(o["network"].toBool());
    std::vector<std::string> listed;
    QJsonObject mine;
    for (const QJsonValue& v : o["drives"].toArray())
    {
        listed.push_back(Str(v.toObject()["drive"]));
        if (Str(v.toObject()["drive"]) == strDrive)
            mine = v.toObject();
    }
    EXPECT_EQ(listed, before);
    ASSERT_FALSE(mine.isEmpty()) << json.strOut;

    // The loop volume's line: the drive page's label from its real figures.
    struct statvfs st
    {
    };
    ASSERT_EQ(::statvfs(Volume().MountPoint().c_str(), &st), 0);
    const std::uint64_t nTotal = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    const std::uint64_t nFree = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    EXPECT_EQ(Str(mine["mount_point"]), Volume().MountPoint());
    EXPECT_EQ(Str(mine["device"]), Volume().Device());
    EXPECT_EQ(Str(mine["fs_type"]), "ext4");
    EXPECT_EQ(Str(mine["drive_type"]), "fixed");
    EXPECT_EQ(mine["capacity_bytes"].toDouble(), static_cast<double>(nTotal));
    EXPECT_EQ(mine["device_info"].toObject()["logical_sector_bytes"].toInt(), 512);
    const std::string strLabel =
        FormatDriveLabel(strDrive, nTotal, nFree, Volume().MountPoint(), Volume().Device(), "ext4");
    EXPECT_EQ(Str(mine["label"]), strLabel);
    EXPECT_NE(text.strOut.find("\n" + strLabel + "\n"), std::string::npos) << text.strOut;
}

TEST_F(UlvoRun, ImageReportIsTheWindowsBlockAndItsJsonFitsTheSchema)
{
    testsupport::CTempTree tmp;
    const std::string strLog = tmp.Path("ulvo-eventlog.txt");
    std::string strDrive;
    const CProcessResult json = RunOnVolume(
        Volume(),
        [&](const std::string& d)
        {
            fs::remove(strLog); // a retried run starts a fresh log
            return std::vector<std::string>{"image", d, "--json", "--log", strLog};
        },
        &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(clitest::WithoutShortRunNote(json.strErr), "");
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(Str(o["test"]), "Image Test");
    EXPECT_EQ(Str(o["drive"]), strDrive);
    EXPECT_EQ(Str(o["mount_point"]), Volume().MountPoint());
    EXPECT_EQ(Str(o["device"]), Volume().Device());
    EXPECT_TRUE(o["caches"].toObject()["bypassed"].toBool());

    // The window's formatter, given the run's own time and bytes, writes the
    // same block; the log holds it with the event log's line ends.
    const double dElapsed = o["elapsed_seconds"].toDouble();
    const auto nBytesRead = static_cast<std::uint64_t>(o["bytes_read"].toDouble());
    const std::string strBlock = FormatImageReport(strDrive, "512", dElapsed, nBytesRead);
    EXPECT_EQ(testsupport::ReadWholeFile(strLog), ToTextModeBytes(strBlock));
    EXPECT_EQ(Str(o["report"].toObject()["text"]), PlainLineEnds(strBlock));
    EXPECT_EQ(o["report"].toObject()["amount_mb"].toDouble(),
              static_cast<double>(nBytesRead) / 1048576.0);

    // The volume is smaller than 512 MB: the read stops one MB short of its
    // capacity, and the bytes say so.
    struct statvfs st
    {
    };
    ASSERT_EQ(::statvfs(Volume().MountPoint().c_str(), &st), 0);
    const double dCapacityMB =
        static_cast<double>((static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize) >> 20);
    EXPECT_EQ(o["bytes_read"].toDouble(), (dCapacityMB - 1) * 1048576.0);
    EXPECT_EQ(o["megabyte_bytes"].toInt(), 1048576);
    const double dRate = o["rate"].toObject()["bytes_per_second"].toDouble();
    EXPECT_DOUBLE_EQ(dRate, o["bytes_read"].toDouble() / std::max(dElapsed, kMinRateSeconds));
    EXPECT_DOUBLE_EQ(o["rate"].toObject()["mb_per_second"].toDouble(), dRate / 1048576.0);

    // The text: the same block with plain line ends, then the notes.
    const CProcessResult text = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d};
        },
        &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_EQ(clitest::WithoutShortRunNote(text.strErr), "") << "progress only goes to a terminal";
    const std::string strExpected =
        MaskTimes(PlainLineEnds(FormatImageReport(strDrive, "512", 1, nBytesRead)));
    EXPECT_EQ(MaskTimes(text.strOut).substr(0, strExpected.size()), strExpected) << text.strOut;
    EXPECT_NE(text.strOut.find("\nTape verdict: "), std::string::npos);
    EXPECT_EQ(text.strOut.find('\r'), std::string::npos);

    // --quiet: nothing but the block.
    const CProcessResult quiet = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d, "-q"};
        },
        &strDrive);
    ASSERT_EQ(quiet.nExitCode, 0) << Describe(quiet);
    EXPECT_EQ(MaskTimes(quiet.strOut), strExpected);
}

TEST_F(UlvoRun, ProgressGoesToATerminalOnlyAndNeverToStandardOutput)
{
    CProcessOptions onTerminal;
    onTerminal.bStderrTerminal = true;
    std::string strDrive;
    const CProcessResult r = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d};
        },
        &strDrive, onTerminal);
    ASSERT_EQ(r.nExitCode, 0) << Describe(r);
    EXPECT_NE(r.strTerminal.find("Image test " + strDrive + "  reading ["), std::string::npos)
        << r.strTerminal;
    EXPECT_NE(r.strTerminal.find("%"), std::string::npos);
    EXPECT_EQ(r.strOut.rfind("-> Result of the 'Image Test' for the drive " + strDrive, 0), 0u)
        << r.strOut;
    EXPECT_EQ(r.strOut.find("reading"), std::string::npos);

    const CProcessResult quiet = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d, "--quiet"};
        },
        &strDrive, onTerminal);
    ASSERT_EQ(quiet.nExitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.strTerminal, "");

    // The other two tests draw their own lines; the result stays clean.
    // Enough to read that the clock's millisecond sees it.
    ASSERT_TRUE(WriteFile(Volume().MountPoint() + "/p/data.bin", 24 << 20));
    for (const auto& [pszCommand, pszHead, pszResult] :
         {std::tuple{"estimate", "Estimation ", "Estimation Test"},
          std::tuple{"real", "Real test ", "Real Test"}})
    {
        const CProcessResult t = RunOnVolume(
            Volume(),
            [&](const std::string& d) {
                return std::vector<std::string>{pszCommand, d};
            },
            &strDrive, onTerminal);
        ASSERT_EQ(t.nExitCode, 0) << Describe(t);
        EXPECT_NE(t.strTerminal.find(pszHead + strDrive + "  "), std::string::npos)
            << t.strTerminal;
        EXPECT_EQ(t.strOut.rfind("-> Result of the '" + std::string(pszResult) +
                                     "' for the drive " + strDrive,
                                 0),
                  0u)
            << t.strOut;
    }
}

// ulvo real of the fault disk's whole drive (*pDrive gets its letter in the
// test's own table), its standard error a terminal so progress is drawn.
CProcessResult RealOnTerminal(const testsupport::CFaultDisk& disk, std::string* pDrive)
{
    platform::RefreshVolumes();
    if (!disk.Letter())
        return CProcessResult();
    *pDrive = std::string{disk.Letter(), ':'};
    CProcessOptions onTerminal;
    onTerminal.bStderrTerminal = true;
    return RunUlvo({"real", *pDrive}, onTerminal);
}

// On a disk whose every request takes 20 ms, the terminal shows the bytes
// of the one big file while it is being read, against what the drive holds.
TEST(UlvoRealProgress, CountsTheBytesOfTheFileInHand)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const testsupport::COwnVolumes own; // for ulvo too
    testsupport::CFaultDisk disk;
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    ASSERT_TRUE(WriteFile(disk.MountPoint() + "/big.bin", 32 << 20));
    ::sync();
    ASSERT_TRUE(disk.SetLatency(20000));
    std::string strDrive;
    const CProcessResult r = RealOnTerminal(disk, &strDrive);
    ASSERT_EQ(r.nExitCode, 0) << Describe(r);
    EXPECT_NE(r.strOut.find("(32.00MB Processed)"), std::string::npos) << r.strOut;
    // Lines drawn while big.bin was read, neither before its first byte nor after its last.
    const std::regex line(
        "reading ([0-9]+\\.[0-9]{2}) MB of 32\\.00 MB \\(([0-9]+) %\\)[^\r]* left  big\\.bin");
    int nWithin = 0;
    for (auto it = std::sregex_iterator(r.strTerminal.begin(), r.strTerminal.end(), line);
         it != std::sregex_iterator(); ++it)
    {
        const int nPercent = std::stoi((*it)[2].str());
        nWithin += nPercent > 0 && nPercent < 100;
    }
    EXPECT_GT(nWithin, 0) << r.strTerminal;
}

// Names that hold terminal controls: the progress line shows the file in
// hand with '?' for a C1 control (one byte or UTF-8), a right-to-left
// override and an isolate, and so does an error line naming a folder.
TEST(UlvoRealProgress, ControlsInNamesNeverReachTheTerminal)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const testsupport::COwnVolumes own; // for ulvo too
    testsupport::CFaultDisk disk;
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    const std::string strName = "a\x9b"
                                "2J\xc2\x9b"
                                "31m\xe2\x80\xaenib\xe2\x81\xa6.big";
    ASSERT_TRUE(WriteFile(disk.MountPoint() + "/" + strName, 8 << 20));
    ::sync();
    ASSERT_TRUE(disk.SetLatency(20000));
    std::string strDrive;
    const CProcessResult r = RealOnTerminal(disk, &strDrive);
    ASSERT_EQ(r.nExitCode, 0) << Describe(r);
    EXPECT_NE(r.strTerminal.find("left  a?2J?31m?nib?.big"), std::string::npos) << r.strTerminal;
    for (const char* pszRaw : {"\x9b", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"})
        EXPECT_EQ(r.strTerminal.find(pszRaw), std::string::npos) << r.strTerminal;
    ASSERT_TRUE(disk.SetLatency(0));

    const CProcessResult missing =
        RunUlvo({"real", strDrive, strDrive + "/\xe2\x80\xaemissing\xc2\x85"});
    EXPECT_EQ(missing.nExitCode, 3) << Describe(missing);
    EXPECT_EQ(missing.strErr,
              "ulvo: no folder " + strDrive + "/?missing? on drive " + strDrive + "\n");
}

// A file listed at 1 KB whose reads never end, on a FUSE file system mounted
// as a disk's: the run ends, reads it to 1 KB and 1 MiB more, says so after
// the report and in the JSON beside "skipped", and its progress never shows
// more read than there is to read (each request of the disk is slowed, so
// the terminal gets lines while the endless file is read).
TEST(UlvoRealEndless, AFileWhoseReadsNeverEndIsReadToItsBound)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const testsupport::COwnVolumes own; // for ulvo too
    testsupport::FaultDiskOptions options;
    options.nSizeBytes = 1 << 20;
    options.bFuseVolume = true;
    testsupport::CFaultDisk disk(options);
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    ASSERT_TRUE(disk.SetEndless(1024));
    ASSERT_TRUE(disk.SetLatency(10000)); // so the terminal shows the endless file's reads
    const std::string strNote = "ulvo: 1 file changed while it was read: it was read to its listed "
                                "size and as much again (at least 1 MiB more), and no further.\n";

    std::string strDrive;
    const CProcessResult text = RealOnTerminal(disk, &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_NE(text.strTerminal.find(strNote.substr(0, strNote.size() - 1)), std::string::npos)
        << text.strTerminal;
    const std::regex line("reading ([0-9]+\\.[0-9]{2}) MB of ([0-9]+\\.[0-9]{2}) MB");
    int nLines = 0;
    for (auto it = std::sregex_iterator(text.strTerminal.begin(), text.strTerminal.end(), line);
         it != std::sregex_iterator(); ++it, ++nLines)
        EXPECT_LE(std::stod((*it)[1].str()), std::stod((*it)[2].str())) << (*it)[0].str();
    EXPECT_GT(nLines, 0) << text.strTerminal;
    ASSERT_TRUE(disk.SetLatency(0));

    const CProcessResult json = RunUlvo({"real", strDrive, "--json"});
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(clitest::WithoutShortRunNote(json.strErr), strNote);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    const QJsonObject changed = o["changed"].toObject();
    EXPECT_EQ(changed["files"].toDouble(), 1.0);
    ASSERT_EQ(changed["first_names"].toArray().size(), 1);
    EXPECT_EQ(Str(changed["first_names"].toArray()[0]), strDrive + "/endless");
    EXPECT_EQ(o["skipped"].toObject()["files"].toDouble(), 0.0);
    // The image, the counts of /control, and the endless file to its bound.
    const double dBound = double((1 << 20) + (1 << 20) + 1024);
    EXPECT_GE(o["bytes_read"].toDouble(), dBound);
    EXPECT_LT(o["bytes_read"].toDouble(), dBound + 4096);
}

// An unused letter, for the unknown drive.
std::string UnusedDrive()
{
    platform::RefreshVolumes();
    for (char c = 'Z'; c >= 'D'; --c)
        if (!platform::FindVolume(c))
            return std::string(1, c) + ":";
    return "Z:";
}

const std::string kUsageStart = "Usage: ulvo drives";

TEST_F(UlvoRun, BadInputsSayWhatIsWrongWithTheirExitCodes)
{
    const std::string kForms = "a drive letter such as D:, a mount point such as /srv/data, or "
                               "a device such as /dev/sdb1";
    const std::string strUnused = UnusedDrive();
    const struct
    {
        std::vector<std::string> args;
        int nExit;
        std::string strError; // the first line of standard error
        bool bUsage;          // the usage follows
    } kCases[] = {
        {{}, 2, "ulvo: no command given", true},
        {{"frob"}, 2, "ulvo: unknown command 'frob'", true},
        {{"image", "D:", "--frob"}, 2, "ulvo: unknown option '--frob'", true},
        {{"image"}, 2, "ulvo: 'image' needs a volume: " + kForms, true},
        {{"estimate", "D", "x"}, 2, "ulvo: 'D' is not a volume: " + kForms, true},
        {{"image", "D:", "--log"}, 2, "ulvo: option '--log' needs a file name", true},
        {{"image", strUnused},
         3,
         "ulvo: no drive " + strUnused + " on this machine; 'ulvo drives' lists them",
         false},
        {{"estimate", strUnused, "--json"},
         3,
         "ulvo: no drive " + strUnused + " on this machine; 'ulvo drives' lists them",
         false},
    };
    for (const auto& c : kCases)
    {
        const CProcessResult r = RunUlvo(c.args);
        SCOPED_TRACE(c.strError);
        EXPECT_EQ(r.nExitCode, c.nExit) << Describe(r);
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(r.strErr.substr(0, r.strErr.find('\n')), c.strError);
        EXPECT_EQ(r.strErr.find(kUsageStart) != std::string::npos, c.bUsage) << r.strErr;
    }

    // A volume without files: nothing to time, said once and plainly.
    std::string strDrive;
    const CProcessResult empty = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"estimate", d};
        },
        &strDrive);
    EXPECT_EQ(empty.nExitCode, 1) << Describe(empty);
    EXPECT_EQ(empty.strOut, "");
    EXPECT_EQ(empty.strErr,
              "ulvo: the survey met no file on " + strDrive + ", so there is nothing to time\n");

    // A log that cannot take the report is refused before the test runs.
    testsupport::CTempTree tmp;
    const CProcessResult log = RunOnVolume(
        Volume(),
        [&](const std::string& d) {
            return std::vector<std::string>{"image", d, "--log", tmp.Root()};
        },
        &strDrive);
    EXPECT_EQ(log.nExitCode, 5) << Describe(log);
    EXPECT_EQ(clitest::WithoutShortRunNote(log.strErr),
              "ulvo: cannot append to " + tmp.Root() + ": it is a folder, not a regular file\n");
    EXPECT_EQ(log.strOut, "") << "the test ran before its log was checked";
    // '-' is no file name: the report goes to standard output anyway. Run in
    // tmp, where a file '-' would appear.
    CProcessOptions inTmp;
    inTmp.inChild = [strDir = tmp.Root()]
    {
        if (::chdir(strDir.c_str()) != 0)
            ::_exit(126);
    };
    const CProcessResult dash = RunOnVolume(
        Volume(),
        [&](const std::string& d) {
            return std::vector<std::string>{"image", d, "--log", "-"};
        },
        &strDrive, inTmp);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path("-")));
    EXPECT_EQ(dash.nExitCode, 2) << Describe(dash);
    EXPECT_EQ(dash.strErr.substr(0, dash.strErr.find('\n')),
              "ulvo: option '--log' takes a file, not '-' (the report goes to standard output "
              "anyway); name a file called - as ./-");
    EXPECT_EQ(dash.strOut, "");

    // Raw reads refused: the reason line the window shows, and nothing else.
    // nobody runs a copy it can reach, wherever the build lies.
    const testsupport::CNobodyCopy ulvoCopy(clitest::UlvoPath());
    ASSERT_FALSE(ulvoCopy.Path().empty()) << "no copy of ulvo that nobody can run";
    const CProcessOptions asNobody = AsNobody(ulvoCopy);
    const CProcessResult refused = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d, "--no-store"}; // nobody has no database here
        },
        &strDrive, asNobody);
    CReadFailure why;
    why.nStage = CReadFailure::kOpen;
    why.nErrno = EACCES;
    why.strDevice = Volume().Device();
    EXPECT_EQ(refused.nExitCode, 4) << Describe(refused);
    EXPECT_EQ(refused.strOut, "");
    EXPECT_EQ(refused.strErr,
              "ulvo: Problem during the sequential test\nulvo: " + DescribeReadFailure(why) + "\n");
}

// The event log's bytes back to the report's own line ends.
std::string FromTextMode(const std::string& strBytes)
{
    std::string out;
    for (std::size_t i = 0; i < strBytes.size(); ++i)
        if (!(strBytes[i] == '\r' && i + 1 < strBytes.size() && strBytes[i + 1] == '\r'))
            out += strBytes[i];
    return out;
}

// Files in every bucket but the 5k-10k one, so the plan has an empty bucket
// between full ones, and one file above 1 MB (15 samples).
bool FillForEstimation(const std::string& strRoot)
{
    const struct
    {
        const char* pszFolder;
        int nCount;
        std::uint64_t nSize;
    } kFiles[] = {
        {"small", 12, 300},          {"small/deeper", 5, 900}, {"docs", 6, 3000},
        {"docs/a", 4, 20000},        {"media", 3, 120000},     {"media/big", 2, 600000},
        {"media/big/x", 1, 6000000},
    };
    for (const auto& f : kFiles)
    {
        fs::create_directories(fs::path(strRoot) / f.pszFolder);
        for (int i = 0; i < f.nCount; ++i)
        {
            std::ofstream out(fs::path(strRoot) / f.pszFolder / ("f" + std::to_string(i)),
                              std::ios::binary);
            const std::string data(f.nSize, 'e');
            out << data;
            if (!out)
                return false;
        }
    }
    ::sync();
    return true;
}

TEST_F(UlvoRun, EstimationReportIsTheWindowsSummaryAndNarrowTable)
{
    ASSERT_TRUE(FillForEstimation(Volume().MountPoint()));
    testsupport::CTempTree tmp;
    const std::string strLog = tmp.Path("json.txt");
    std::string strDrive;
    const CProcessResult json = RunOnVolume(
        Volume(),
        [&](const std::string& d)
        {
            fs::remove(strLog);
            return std::vector<std::string>{"estimate", d, "--json", "--log", strLog};
        },
        &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(Str(o["test"]), "Estimation Test");
    EXPECT_EQ(Str(o["rate"].toObject()["basis"]), "estimated");

    // The window's plan, computation and formatter, given the survey's
    // buckets and the series times of this run, write the same block.
    BucketArray<std::int32_t> nFiles{};
    BucketArray<double> dKB{}, dSeries{};
    const QJsonArray buckets = o["estimate"].toObject()["buckets"].toArray();
    ASSERT_EQ(buckets.size(), kEstimationBuckets);
    std::uint64_t nPlannedBytes = 0;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        const QJsonObject b = buckets[i].toObject();
        nFiles[i] = b["files"].toInt();
        dKB[i] = b["kilobytes"].toDouble();
        dSeries[i] = b["series_seconds"].toDouble();
        nPlannedBytes += static_cast<std::uint64_t>(b["samples"].toInt()) *
                         static_cast<std::uint64_t>(b["average_bytes"].toDouble());
    }
    EXPECT_EQ(nFiles[0], 17);
    EXPECT_EQ(nFiles[2], 0);
    EXPECT_EQ(buckets[6].toObject()["samples"].toInt(), 15);
    const CEstimationPlan plan = PlanEstimation(nFiles, dKB);
    const CEstimation estimation = ComputeEstimation(plan, dSeries);
    const CEstimationReport report = FormatEstimationReport(strDrive, plan, estimation);
    const std::string strBlock = report.strSummary + report.strNarrowTable;
    EXPECT_EQ(testsupport::ReadWholeFile(strLog), ToTextModeBytes(strBlock));
    EXPECT_EQ(Str(o["report"].toObject()["text"]), PlainLineEnds(strBlock));
    EXPECT_EQ(o["rate"].toObject()["bytes_per_second"].toDouble(), estimation.dRateMB * 1048576.0);
    EXPECT_EQ(o["estimate"].toObject()["seconds"].toDouble(), estimation.dTotalSeconds);
    // Each sample reads whole sectors of its request, so the bytes read are
    // at least what the plan asks for below one sector per sample.
    EXPECT_GT(o["bytes_read"].toDouble(), 0.0);
    EXPECT_LE(o["bytes_read"].toDouble(), static_cast<double>(nPlannedBytes) + 210.0 * 7 * 512);
    // The sampled prediction beside it, outside the block: what it read of
    // the files the survey counted, and its interval around it.
    const QJsonObject p = o["estimate"].toObject()["prediction"].toObject();
    ASSERT_FALSE(p.isEmpty()) << json.strOut;
    EXPECT_EQ(Str(p["method"]), "sampled");
    const QJsonObject interval = p["interval_90"].toObject();
    EXPECT_GT(p["seconds"].toDouble(), 0.0);
    EXPECT_LE(interval["low_seconds"].toDouble(), p["seconds"].toDouble());
    EXPECT_GE(interval["high_seconds"].toDouble(), p["seconds"].toDouble());
    const QJsonObject sample = p["sample"].toObject();
    int nSurveyed = 0;
    for (int i = 0; i < kEstimationBuckets; ++i)
        nSurveyed += nFiles[i];
    EXPECT_GT(sample["files"].toInt(), 0);
    EXPECT_LE(sample["files"].toInt(), nSurveyed);
    EXPECT_GT(sample["folders"].toInt(), 0);
    EXPECT_EQ(Str(p["text"]).rfind("Predicted backup time (sampled): ", 0), 0u) << Str(p["text"]);
    EXPECT_EQ(Str(o["report"].toObject()["text"]).find("sampled"), std::string::npos)
        << "the prediction went into the block";

    // The text of a run is the block of its own log with plain line ends.
    const std::string strTextLog = tmp.Path("text.txt");
    const CProcessResult text = RunOnVolume(
        Volume(),
        [&](const std::string& d)
        {
            fs::remove(strTextLog);
            return std::vector<std::string>{"estimate", d, "--log", strTextLog};
        },
        &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    const std::string strOwnBlock =
        PlainLineEnds(FromTextMode(testsupport::ReadWholeFile(strTextLog)));
    ASSERT_FALSE(strOwnBlock.empty());
    EXPECT_EQ(text.strOut.substr(0, strOwnBlock.size()), strOwnBlock);
    EXPECT_NE(text.strOut.find("Details:"), std::string::npos);
    EXPECT_NE(text.strOut.find("\nTape verdict: "), std::string::npos);
    // The sampled prediction's line comes first after the block.
    EXPECT_EQ(text.strOut.find("Predicted backup time (sampled): "), strOwnBlock.size())
        << text.strOut;

    // --sample-seconds 0: none, in the text or the JSON.
    const CProcessResult none = RunOnVolume(
        Volume(),
        [&](const std::string& d)
        { return std::vector<std::string>{"estimate", d, "--json", "--sample-seconds", "0"}; },
        &strDrive);
    ASSERT_EQ(none.nExitCode, 0) << Describe(none);
    EXPECT_FALSE(ParseObject(none.strOut)["estimate"].toObject().contains("prediction"));
}

// Links and a FIFO are no files: the survey keeps them out of its buckets
// and counts them apart, and the Real test neither reads them nor calls them
// unreadable. A sparse file larger than the 10 GiB cap gives bucket 6 both
// its kilobytes: capped, as the reads take them, and as listed.
TEST_F(UlvoRun, LinksAndFifosAreNoFilesAndBucketSixStatesBothKilobytes)
{
    const std::string strRoot = Volume().MountPoint();
    fs::create_directories(strRoot + "/odd");
    for (int i = 0; i < 5; ++i)
    {
        std::ofstream out(strRoot + "/odd/f" + std::to_string(i), std::ios::binary);
        out << std::string(300, 'o');
        ASSERT_TRUE(out);
    }
    std::error_code ec;
    fs::create_symlink("f0", strRoot + "/odd/link", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_symlink("/nowhere", strRoot + "/odd/dangling", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(::mkfifo((strRoot + "/odd/pipe").c_str(), 0600), 0);
    const std::uint64_t nHuge = 11ull << 30; // sparse: no block of it is written
    {
        const int fd = ::open((strRoot + "/huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(nHuge)), 0);
        ::close(fd);
    }
    ::sync();
    std::string strDrive;
    const CProcessResult json = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"estimate", d, "--json"};
        },
        &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(o["not_files"].toInt(), 3);
    const QJsonObject skipped = o["skipped"].toObject();
    EXPECT_EQ(skipped["files"].toInt(), 0);
    EXPECT_EQ(skipped["folders"].toInt(), 0);
    EXPECT_TRUE(skipped["first_names"].toArray().isEmpty());
    const QJsonArray buckets = o["estimate"].toObject()["buckets"].toArray();
    ASSERT_EQ(buckets.size(), kEstimationBuckets);
    EXPECT_EQ(buckets[0].toObject()["files"].toInt(), 5) << "the five files, no link, no FIFO";
    const QJsonObject six = buckets[6].toObject();
    EXPECT_EQ(six["files"].toInt(), 1);
    EXPECT_EQ(six["kilobytes"].toDouble(), 10485760.0);
    EXPECT_EQ(six["capped_kilobytes"].toDouble(), 10485760.0);
    EXPECT_EQ(six["listed_kilobytes"].toDouble(), static_cast<double>(nHuge) / 1024);
    for (int i = 0; i < 6; ++i)
    {
        const QJsonObject b = buckets[i].toObject();
        EXPECT_EQ(b["capped_kilobytes"].toDouble(), b["kilobytes"].toDouble()) << i;
        EXPECT_EQ(b["listed_kilobytes"].toDouble(), b["kilobytes"].toDouble()) << i;
    }
    EXPECT_DOUBLE_EQ(o["estimate"].toObject()["megabytes"].toDouble(),
                     (static_cast<double>(nHuge) + 5 * 300) / 1048576);
    EXPECT_NE(json.strErr.find("ulvo: 3 entries are no files (links, FIFOs, sockets or devices) "
                               "and were not counted.\n"),
              std::string::npos)
        << json.strErr;

    // Enough data for the Real test's millisecond clock to see the read take time.
    constexpr std::uint64_t kTimed = 8u << 20;
    {
        std::ofstream out(strRoot + "/odd/timed", std::ios::binary);
        out << std::string(kTimed, 't');
        ASSERT_TRUE(out);
    }
    ::sync();
    const CProcessResult real = RealOnVolume({strDrive + "/odd", "--json"}, &strDrive);
    ASSERT_EQ(real.nExitCode, 0) << Describe(real);
    EXPECT_EQ(SchemaComplaints(real.strOut), "");
    const QJsonObject r = ParseObject(real.strOut);
    EXPECT_EQ(r["bytes_read"].toInt(), static_cast<int>(5 * 300 + kTimed));
    EXPECT_EQ(r["not_files"].toInt(), 3);
    EXPECT_EQ(r["skipped"].toObject()["files"].toInt(), 0) << "links are not unreadable files";
    EXPECT_TRUE(r["skipped"].toObject()["first_names"].toArray().isEmpty());
    EXPECT_EQ(real.strErr.find("could not be read"), std::string::npos) << real.strErr;
}

// A blkio control group that holds the child's reads of one device to a
// trickle, so a run is certainly still reading when the signal comes.
class CSlowReads
{
public:
    explicit CSlowReads(const std::string& strDevice)
    {
        struct stat st
        {
        };
        const std::string strBase = "/sys/fs/cgroup/blkio";
        if (::stat(strDevice.c_str(), &st) != 0 || ::access(strBase.c_str(), W_OK) != 0)
            return;
        m_strDir = strBase + "/" + testsupport::TaggedPrefix("ulvo") + std::to_string(::getpid());
        if (::mkdir(m_strDir.c_str(), 0755) != 0 && errno != EEXIST)
        {
            m_strDir.clear();
            return;
        }
        const std::string strNumbers =
            std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        if (!Write("blkio.throttle.read_bps_device", strNumbers + " 1048576") ||
            !Write("blkio.throttle.read_iops_device", strNumbers + " 20"))
            return;
        m_strProcs = m_strDir + "/cgroup.procs";
        m_bReady = true;
    }
    ~CSlowReads()
    {
        if (!m_strDir.empty())
            ::rmdir(m_strDir.c_str());
    }
    bool Ready() const { return m_bReady; }
    // For the child, between fork and exec: join the group.
    std::function<void()> Joiner() const
    {
        const char* pszProcs = m_strProcs.c_str();
        return [pszProcs]
        {
            const int fd = ::open(pszProcs, O_WRONLY);
            if (fd < 0 || ::write(fd, "0", 1) != 1)
                ::_exit(125);
            ::close(fd);
        };
    }
    // Bytes the group has read so far.
    std::uint64_t BytesRead() const
    {
        std::ifstream in(m_strDir + "/blkio.throttle.io_service_bytes");
        std::string strDev, strOp;
        std::uint64_t n = 0, nTotal = 0;
        while (in >> strDev >> strOp >> n)
            if (strOp == "Read")
                nTotal += n;
        return nTotal;
    }

private:
    bool Write(const std::string& strFile, const std::string& strText) const
    {
        std::ofstream out(m_strDir + "/" + strFile);
        out << strText;
        out.close();
        return static_cast<bool>(out);
    }
    std::string m_strDir, m_strProcs;
    bool m_bReady = false;
};

TEST_F(UlvoRun, CtrlCAndSigtermStopARunThatPrintsNothing)
{
    ASSERT_TRUE(FillForEstimation(Volume().MountPoint()));
    CSlowReads slow(Volume().Device());
    if (!slow.Ready())
        GTEST_SKIP() << "no writable blkio control group to slow the reads down";
    const struct
    {
        const char* pszCommand;
        int nSignal;
        const char* pszMessage;
    } kCases[] = {
        {"image", SIGINT, "ulvo: interrupted\n"},
        {"estimate", SIGTERM, "ulvo: terminated\n"},
        {"estimate", SIGINT, "ulvo: interrupted\n"},
        {"real", SIGINT, "ulvo: interrupted\n"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCommand);
        const std::string strDrive = DriveOf(Volume());
        ASSERT_FALSE(strDrive.empty());
        testsupport::CTempTree tmp;
        CProcessOptions options;
        options.inChild = slow.Joiner();
        options.nDeadlineSeconds = 60; // a run that ignored the signal would take minutes
        const std::uint64_t nBefore = slow.BytesRead();
        clitest::CChildProcess child(
            clitest::UlvoPath(), {c.pszCommand, strDrive, "--json", "--log", tmp.Path("log.txt")},
            options);
        // Wait until the raw reads have begun.
        for (int i = 0; i < 600 && slow.BytesRead() == nBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GT(slow.BytesRead(), nBefore) << "the run never started reading";
        ::kill(child.Pid(), c.nSignal);
        const CProcessResult r = child.Wait();
        EXPECT_FALSE(r.bTimedOut);
        EXPECT_EQ(r.nExitCode, 128 + c.nSignal) << Describe(r);
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(r.strErr, c.pszMessage);
        EXPECT_FALSE(fs::exists(tmp.Path("log.txt")));
    }
    // The next run is a whole one.
    std::string strDrive;
    const CProcessResult again = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d, "--json"};
        },
        &strDrive);
    EXPECT_EQ(again.nExitCode, 0) << Describe(again);
    EXPECT_EQ(SchemaComplaints(again.strOut), "");
}

TEST_F(UlvoRun, RunsWithoutADisplayOrAWindowToolkitPlugin)
{
    CProcessOptions headless;
    headless.bOwnEnvironment = true;
    headless.environment = clitest::HeadlessEnvironment();
    std::string strDrive;
    const CProcessResult drives = RunOnVolume(
        Volume(), [](const std::string&) { return std::vector<std::string>{"drives"}; }, &strDrive,
        headless);
    EXPECT_EQ(drives.nExitCode, 0) << Describe(drives);
    EXPECT_NE(drives.strOut.find(strDrive + "    (Capacity:"), std::string::npos) << drives.strOut;
    EXPECT_EQ(drives.strErr, "");
    const CProcessResult image = RunOnVolume(
        Volume(),
        [](const std::string& d) {
            return std::vector<std::string>{"image", d};
        },
        &strDrive, headless);
    EXPECT_EQ(image.nExitCode, 0) << Describe(image);
    EXPECT_EQ(image.strOut.rfind("-> Result of the 'Image Test' for the drive " + strDrive, 0), 0u);
    EXPECT_EQ(clitest::WithoutShortRunNote(image.strErr), "");

    // Nothing of the window toolkit beyond Qt Core is even loaded.
    const CProcessResult needed =
        clitest::RunProcess("/usr/bin/readelf", {"-d", clitest::UlvoPath()});
    ASSERT_EQ(needed.nExitCode, 0) << Describe(needed);
    EXPECT_NE(needed.strOut.find("libQt6Core"), std::string::npos);
    for (const char* pszLib : {"libQt6Gui", "libQt6Widgets", "libQt6PrintSupport", "libQt6Svg",
                               "libGL", "libX11", "libxcb"})
        EXPECT_EQ(needed.strOut.find(pszLib), std::string::npos) << pszLib;
}

TEST_F(UlvoRun, RealTestReadsEachFolderWithTheFoldersBelowIt)
{
    const std::string& m = Volume().MountPoint();
    ASSERT_TRUE(WriteFile(m + "/top.bin", 1 << 20));
    ASSERT_TRUE(WriteFile(m + "/a/a.bin", 8 << 20));
    ASSERT_TRUE(WriteFile(m + "/a/b/b.bin", 6 << 20));
    ASSERT_TRUE(WriteFile(m + "/a/b/odd", 5000)); // not a whole kilobyte
    ASSERT_TRUE(WriteFile(m + "/c/c.bin", 12 << 20));
    ::sync();
    testsupport::CTempTree tmp;
    const std::string strLog = tmp.Path("log.txt");
    const struct
    {
        const char* pszName;
        std::vector<std::string> folders; // "@" stands for the drive, "/" for the mount point
        std::vector<std::string> expected;
        std::uint64_t nBytes;
    } kCases[] = {
        {"one folder and the one below it", {"@/a"}, {"@/a"}, (14u << 20) + 5000},
        {"a path on this machine, trailing slash", {"/c/"}, {"@/c"}, 12u << 20},
        {"two folders, one of them deep", {"@/c", "@/a/b"}, {"@/c", "@/a/b"}, (18u << 20) + 5000},
        {"the whole drive", {}, {"@"}, (27u << 20) + 5000},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        auto expand = [&](const std::string& s, const std::string& d)
        { return s[0] == '@' ? d + s.substr(1) : m + s; };
        std::string strDrive;
        const CProcessResult r = RunOnVolume(
            Volume(),
            [&](const std::string& d)
            {
                fs::remove(strLog);
                std::vector<std::string> args{"real", d};
                for (const std::string& f : c.folders)
                    args.push_back(expand(f, d));
                args.insert(args.end(), {"--json", "--log", strLog});
                return args;
            },
            &strDrive);
        ASSERT_EQ(r.nExitCode, 0) << Describe(r);
        EXPECT_EQ(SchemaComplaints(r.strOut), "");
        const QJsonObject o = ParseObject(r.strOut);
        std::vector<std::string> folders;
        for (const QJsonValue& v : o["folders"].toArray())
            folders.push_back(Str(v));
        std::vector<std::string> expected;
        for (const std::string& f : c.expected)
            expected.push_back(strDrive + f.substr(1));
        EXPECT_EQ(folders, expected);
        // One amount and one rate: the report's are the bytes read and the
        // rate the tape verdict judges.
        const QJsonObject report = o["report"].toObject();
        EXPECT_EQ(report["amount_mb"].toDouble() * 1048576, static_cast<double>(c.nBytes));
        EXPECT_EQ(o["bytes_read"].toDouble(), static_cast<double>(c.nBytes));
        EXPECT_EQ(report["rate_mb_per_second"].toDouble(),
                  o["rate"].toObject()["mb_per_second"].toDouble());
        EXPECT_EQ(o["skipped"].toObject()["files"].toDouble(), 0.0);
        EXPECT_EQ(o["skipped"].toObject()["folders"].toDouble(), 0.0);
        EXPECT_TRUE(o["caches"].toObject()["dropped"].toBool());
        // The window's formatter with this run's amount and time.
        const std::string strBlock =
            FormatRealReport(strDrive, c.nBytes, o["elapsed_seconds"].toDouble());
        EXPECT_EQ(testsupport::ReadWholeFile(strLog), ToTextModeBytes(strBlock));
    }

    // The text of a run is its own log's block with plain line ends.
    std::string strDrive;
    const CProcessResult text = RunOnVolume(
        Volume(),
        [&](const std::string& d)
        {
            fs::remove(strLog);
            return std::vector<std::string>{"real", d, d + "/a", "--log", strLog};
        },
        &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    const std::string strOwnBlock = PlainLineEnds(FromTextMode(testsupport::ReadWholeFile(strLog)));
    ASSERT_EQ(strOwnBlock.rfind("-> Result of the 'Real Test' for the drive " + strDrive, 0), 0u);
    EXPECT_EQ(text.strOut.substr(0, strOwnBlock.size()), strOwnBlock);
    EXPECT_NE(text.strOut.find("(14.00MB Processed)"), std::string::npos) << text.strOut;

    // Folders that are not there, or not on this drive.
    const std::string strOther = UnusedDrive();
    const struct
    {
        std::string strFolder; // "@" the drive, "/" the mount point
        std::string strError;  // "@" the drive
    } kBad[] = {
        {"@/nope", "ulvo: no folder @/nope on drive @\n"},
        {"@/a/nope", "ulvo: no folder @/a/nope on drive @\n"},
        {strOther + "/a",
         "ulvo: folder " + strOther + "/a is not on drive @ (mounted at " + m + ")\n"},
        {"/etc", ""},
        {"/../a", ""},
        {"relative/a", ""},
    };
    for (const auto& c : kBad)
    {
        SCOPED_TRACE(c.strFolder);
        std::string strArg;
        const CProcessResult r = RunOnVolume(
            Volume(),
            [&](const std::string& d)
            {
                strArg = c.strFolder[0] == '@'   ? d + c.strFolder.substr(1)
                         : c.strFolder == "/etc" ? c.strFolder
                         : c.strFolder[0] == '/' ? m + c.strFolder
                                                 : c.strFolder;
                return std::vector<std::string>{"real", d, d + "/a", strArg};
            },
            &strDrive);
        std::string strExpected =
            c.strError.empty()
                ? "ulvo: folder " + strArg + " is not on drive @ (mounted at " + m + ")\n"
                : c.strError;
        for (std::size_t p; (p = strExpected.find('@')) != std::string::npos;)
            strExpected.replace(p, 1, strDrive);
        EXPECT_EQ(r.nExitCode, 3) << Describe(r);
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(r.strErr, strExpected);
    }
}

// The volume named by its mount point, its device, or a link to the device
// gives the run of its letter: the same report block, notes that name the
// mount point and the device, and JSON that says how it was named. A device
// that is not mounted has no letter and is refused.
TEST_F(UlvoRun, AVolumeIsNamedByItsMountPointOrItsDevice)
{
    const std::string& m = Volume().MountPoint();
    const std::string& dev = Volume().Device();
    // Enough to read that the clock's millisecond sees it.
    ASSERT_TRUE(WriteFile(m + "/a/a.bin", 24 << 20));
    ::sync();
    testsupport::CTempTree tmp;
    ASSERT_EQ(::symlink(dev.c_str(), tmp.Path("disk-link").c_str()), 0);
    const struct
    {
        std::vector<std::string> args;
        std::string strNamedAs, strNamedBy;
        std::vector<std::string> folders; // real: "@" the drive
    } kCases[] = {
        {{"image", m}, m, "mount_point", {}},
        {{"image", dev}, dev, "device", {}},
        {{"image", tmp.Path("disk-link")}, tmp.Path("disk-link"), "device", {}},
        {{"real", m + "/"}, m + "/", "mount_point", {"@"}},
        {{"real", dev, m + "/a"}, dev, "device", {"@/a"}},
        {{"real", m + "/a"}, m + "/a", "folder", {"@/a"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strNamedAs);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        std::string strDrive;
        const CProcessResult r = RunOnVolume(
            Volume(), [&](const std::string&) { return args; }, &strDrive);
        ASSERT_EQ(r.nExitCode, 0) << Describe(r);
        EXPECT_EQ(SchemaComplaints(r.strOut), "");
        const QJsonObject o = ParseObject(r.strOut);
        EXPECT_EQ(Str(o["drive"]), strDrive);
        EXPECT_EQ(Str(o["mount_point"]), m);
        EXPECT_EQ(Str(o["device"]), dev);
        EXPECT_EQ(Str(o["named"].toObject()["as"]), c.strNamedAs);
        EXPECT_EQ(Str(o["named"].toObject()["by"]), c.strNamedBy);
        EXPECT_EQ(
            Str(o["report"].toObject()["text"])
                .rfind("-> Result of the '" + Str(o["test"]) + "' for the drive " + strDrive, 0),
            0u);
        std::vector<std::string> folders, expected;
        for (const QJsonValue& f : o["folders"].toArray())
            folders.push_back(Str(f));
        for (const std::string& f : c.folders)
            expected.push_back(strDrive + f.substr(1));
        EXPECT_EQ(folders, expected);
    }

    // The text: the window's block as it is, then a note with the mount
    // point and the device before the tape verdict. The same with a letter.
    for (const bool bByLetter : {false, true})
    {
        std::string strDrive;
        const CProcessResult r = RunOnVolume(
            Volume(),
            [&](const std::string& d) {
                return std::vector<std::string>{"real", bByLetter ? d : m};
            },
            &strDrive);
        ASSERT_EQ(r.nExitCode, 0) << Describe(r);
        const std::string strOut = MaskTimes(r.strOut);
        const std::string strBlock = MaskTimes(PlainLineEnds(FormatRealReport(strDrive, 24 << 20, 1)));
        EXPECT_EQ(strOut.substr(0, strBlock.size()), strBlock);
        EXPECT_EQ(strOut.substr(strBlock.size())
                      .rfind("Drive " + strDrive + " (mounted at " + m + " from " + dev +
                                 ", ext4)\nTape verdict: ",
                             0),
                  0u)
            << r.strOut;
    }

    // Bash completion offers the mount point.
    EXPECT_EQ(clitest::Completions({"ulvo", "image", m.substr(0, m.size() - 2)}), m);

    // A loop device with a file system but no mount, and a name that is none.
    testsupport::LoopOptions unmounted;
    unmounted.bMount = false;
    const testsupport::CLoopVolume bare(unmounted);
    ASSERT_TRUE(bare.Valid()) << bare.Error();
    const CProcessResult refused = RunUlvo({"image", bare.Device(), "--json"});
    EXPECT_EQ(refused.nExitCode, 3) << Describe(refused);
    EXPECT_EQ(refused.strOut, "");
    EXPECT_EQ(refused.strErr, "ulvo: " + bare.Device() +
                                  " is not mounted, so it has no drive letter: mount it first; "
                                  "'ulvo drives' lists the drives\n");
    const CProcessResult folder = RunUlvo({"estimate", m + "/a"});
    EXPECT_EQ(folder.nExitCode, 2) << Describe(folder);
    EXPECT_EQ(folder.strErr, "ulvo: " + m + "/a is not a volume but lies on drive " +
                                 DriveOf(Volume()) + " (mounted at " + m +
                                 "); 'estimate' reads a whole volume: name it " +
                                 DriveOf(Volume()) + " or " + m + "\n");
    const CProcessResult none = RunUlvo({"image", "data"});
    EXPECT_EQ(none.nExitCode, 2) << Describe(none);
    EXPECT_EQ(none.strErr.rfind("ulvo: 'data' is not a volume: a drive letter such as D:", 0), 0u)
        << none.strErr;
}

// Files that are not whole kilobytes count as what they hold: 2,000 of 800
// bytes are 1.53 MB, and the block, the tape verdict under it and the JSON
// give one rate.
TEST_F(UlvoRun, RealTestCountsTheBytesItRead)
{
    const std::string& m = Volume().MountPoint();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(WriteFile(m + "/small/f" + std::to_string(i), 800));
    ::sync();
    std::string strDrive;
    const CProcessResult text = RealOnVolume({}, &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_NE(text.strOut.find("(1.53MB Processed)"), std::string::npos) << text.strOut;
    const std::smatch rate = [&]
    {
        std::smatch match;
        std::regex_search(text.strOut, match,
                          std::regex("Transfer rate: ([0-9]+\\.[0-9]{2})Mb/Sec"));
        return match;
    }();
    ASSERT_EQ(rate.size(), 2u) << text.strOut;
    EXPECT_NE(text.strOut.find("Tape verdict: " + rate[1].str() +
                               " Mb/Sec of the report (MB of 1,048,576 bytes)"),
              std::string::npos)
        << text.strOut;

    const CProcessResult json = RealOnVolume({"--json"}, &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(o["bytes_read"].toDouble(), 2000.0 * 800);
    EXPECT_EQ(o["report"].toObject()["amount_mb"].toDouble(), 2000.0 * 800 / 1048576);
    EXPECT_EQ(o["report"].toObject()["rate_mb_per_second"].toDouble(),
              o["rate"].toObject()["mb_per_second"].toDouble());
    EXPECT_NE(Str(o["report"].toObject()["text"]).find("(1.53MB Processed)"), std::string::npos);
}

// How compressible the data read was: text well over 2:1, random bytes about
// 1:1, and the verdict at the estimate changes with it; the chart of the run
// opens in a renderer browsers share, and --compression moves the verdict.
TEST_F(UlvoRun, RealTestEstimatesHowCompressibleTheDataIs)
{
    const std::string& m = Volume().MountPoint();
    auto fill = [&](bool bText)
    {
        std::mt19937_64 rng(5);
        static const char* kWords[] = {"backup ", "tape ",   "drive ", "streams ", "volume ",
                                       "report\n", "the ",   "of ",    "rate ",    "files "};
        for (int f = 0; f < 4; ++f)
        {
            std::string data;
            while (data.size() < (4u << 20))
            {
                if (bText)
                    data += kWords[rng() % 10];
                else
                    for (int i = 0; i < 8; ++i)
                        data += static_cast<char>(rng() >> (i * 8));
            }
            std::ofstream(m + "/data/f" + std::to_string(f), std::ios::binary) << data;
        }
        ::sync();
    };
    fs::create_directories(m + "/data");
    struct CSeen
    {
        double dRatio;
        QJsonValue atEstimate;
        std::string strText;
    };
    auto run = [&](const std::vector<std::string>& more)
    {
        std::string strDrive;
        const CProcessResult json = RealOnVolume(more, &strDrive);
        EXPECT_EQ(json.nExitCode, 0) << Describe(json);
        EXPECT_EQ(SchemaComplaints(json.strOut), "");
        const QJsonObject tape = ParseObject(json.strOut)["tape"].toObject();
        return CSeen{tape["compression_estimate"].toObject()["ratio"].toDouble(),
                     tape["verdict_at_estimate"], ""};
    };

    fill(true);
    const CSeen text = run({"--json"});
    EXPECT_GT(text.dRatio, 2.0);
    ASSERT_TRUE(text.atEstimate.isObject());
    EXPECT_EQ(text.atEstimate.toObject()["compression_ratio"].toDouble(), text.dRatio);
    std::string strDrive;
    const CProcessResult textLines = RealOnVolume({}, &strDrive);
    EXPECT_NE(textLines.strOut.find(" estimated (LZ4 on 1 in 64 read requests"), std::string::npos)
        << textLines.strOut;
    EXPECT_NE(textLines.strOut.find("compression (the estimate), MB/s of 1,000,000 bytes:"),
              std::string::npos);

    // The Image test samples its blocks too, free space included, and says so.
    const CProcessResult image = RunOnVolume(
        Volume(), [](const std::string& d) { return std::vector<std::string>{"image", d, "--json"}; },
        &strDrive);
    ASSERT_EQ(image.nExitCode, 0) << Describe(image);
    EXPECT_EQ(SchemaComplaints(image.strOut), "");
    const QJsonObject imageEstimate =
        ParseObject(image.strOut)["tape"].toObject()["compression_estimate"].toObject();
    EXPECT_GT(imageEstimate["ratio"].toDouble(), 2.0);
    EXPECT_NE(Str(imageEstimate["note"]).find("free space included"), std::string::npos);

    // Asked for 2:1, the verdict is judged there.
    testsupport::CTempTree out;
    const CProcessResult chosen =
        RealOnVolume({"--json", "--compression", "2", "--chart", out.Path("chart.svg")}, &strDrive);
    ASSERT_EQ(chosen.nExitCode, 0) << Describe(chosen);
    const QJsonObject verdict = ParseObject(chosen.strOut)["tape"].toObject()["verdict"].toObject();
    EXPECT_EQ(verdict["compression_ratio"].toDouble(), 2.0);
    EXPECT_EQ(verdict["generations"].toArray()[0].toObject()["full_speed_mb_per_second"].toDouble(),
              280.0);
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0)
    {
        const CProcessResult png = clitest::RunProcess(
            "/usr/bin/rsvg-convert", {"-o", out.Path("chart.png"), out.Path("chart.svg")});
        EXPECT_EQ(png.nExitCode, 0) << png.strErr;
        EXPECT_GT(fs::file_size(out.Path("chart.png")), 1000u);
    }
    // A chart that cannot be written: exit 7, the result still printed.
    const CProcessResult unwritable =
        RealOnVolume({"--chart", out.Path("no/such/folder/chart.svg")}, &strDrive);
    EXPECT_EQ(unwritable.nExitCode, 7) << Describe(unwritable);
    EXPECT_NE(unwritable.strErr.find("ulvo: cannot write the chart to "), std::string::npos);
    EXPECT_NE(unwritable.strOut.find("Tape verdict: "), std::string::npos);

    fill(false);
    const CSeen random = run({"--json"});
    EXPECT_GT(random.dRatio, 0.95);
    EXPECT_LT(random.dRatio, 1.05);
    // About 1:1 is the chosen ratio: no second verdict.
    EXPECT_TRUE(random.atEstimate.isNull());
}

// Several readers: the volume's top folders dealt to them; the block states
// every byte over the whole time, as one reader's would, and under it (not in
// the block, nor in the log) the readers' rates.
TEST_F(UlvoRun, RealTestWithSeveralStreamsReportsTheWholeRun)
{
    const std::string& m = Volume().MountPoint();
    ASSERT_TRUE(WriteFile(m + "/top.bin", 1 << 20));
    ASSERT_TRUE(WriteFile(m + "/a/a.bin", 8 << 20));
    ASSERT_TRUE(WriteFile(m + "/a/b/b.bin", 6 << 20));
    ASSERT_TRUE(WriteFile(m + "/c/c.bin", 12 << 20));
    ASSERT_TRUE(WriteFile(m + "/d/d.bin", 3 << 20));
    ::sync();
    testsupport::CTempTree tmp;
    const std::string strLog = tmp.Path("log.txt");
    std::string strDrive;
    const CProcessResult r = RealOnVolume({"--streams", "3", "--log", strLog}, &strDrive);
    ASSERT_EQ(r.nExitCode, 0) << Describe(r);
    EXPECT_NE(r.strOut.find("(30.00MB Processed)"), std::string::npos) << r.strOut;
    const std::size_t nBlockEnd = r.strOut.find("\n \n");
    const std::size_t nStreams = r.strOut.find("Streams: 3, together ");
    ASSERT_NE(nStreams, std::string::npos) << r.strOut;
    EXPECT_GT(nStreams, nBlockEnd) << "under the block";
    for (const char* psz : {"  Stream 1: ", "  Stream 2: ", "  Stream 3: "})
        EXPECT_NE(r.strOut.find(psz, nStreams), std::string::npos) << psz << r.strOut;
    EXPECT_EQ(r.strOut.find("  Stream 4: "), std::string::npos);
    std::ifstream log(strLog, std::ios::binary);
    const std::string strLogged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(strLogged.find("(30.00MB Processed)"), std::string::npos);
    EXPECT_EQ(strLogged.find("Stream"), std::string::npos) << "the log has the block alone";

    // Each reader's share in the JSON: together every byte and file once; one
    // reader's is the whole run. The drive's units: its own file, a, c, d and
    // lost+found.
    for (const int nStreams : {1, 2, 3})
    {
        SCOPED_TRACE(nStreams);
        const CProcessResult json =
            RealOnVolume({"--streams=" + std::to_string(nStreams), "--json"}, &strDrive);
        ASSERT_EQ(json.nExitCode, 0) << Describe(json);
        EXPECT_EQ(SchemaComplaints(json.strOut), "");
        const QJsonObject o = ParseObject(json.strOut);
        EXPECT_EQ(o["bytes_read"].toDouble(), 30.0 * 1048576);
        const QJsonArray streams = o["streams"].toArray();
        ASSERT_EQ(streams.size(), nStreams) << json.strOut;
        double dBytes = 0, dFiles = 0, dFolders = 0, dLongest = 0;
        for (const QJsonValue& v : streams)
        {
            const QJsonObject st = v.toObject();
            dBytes += st["bytes"].toDouble();
            dFiles += st["files"].toDouble();
            dFolders += st["folders"].toDouble();
            const double dSeconds = st["seconds"].toDouble();
            dLongest = std::max(dLongest, dSeconds);
            if (dSeconds > 0)
            {
                EXPECT_NEAR(st["mb_per_second"].toDouble(),
                            st["bytes"].toDouble() / 1048576 / dSeconds,
                            1e-6 * st["mb_per_second"].toDouble());
            }
        }
        EXPECT_EQ(dBytes, 30.0 * 1048576);
        EXPECT_EQ(dFiles, 5);
        EXPECT_EQ(dFolders, 5);
        EXPECT_LE(dLongest, o["elapsed_seconds"].toDouble()) << "no reader outlasts the run";
        if (nStreams == 1)
        {
            EXPECT_EQ(streams[0].toObject()["seconds"].toDouble(),
                      o["elapsed_seconds"].toDouble());
        }
    }
}

// As a user without rights to some of the drive: a 0600 file and a 0700
// folder are left out of the amount and said on standard error, after the
// report, and in the JSON with their names.
TEST_F(UlvoRun, RealTestSaysWhatItCouldNotRead)
{
    const std::string& m = Volume().MountPoint();
    // Enough to read that the clock's millisecond sees it.
    ASSERT_TRUE(WriteFile(m + "/open/data.bin", 40 << 20));
    ASSERT_TRUE(WriteFile(m + "/secret.bin", 5 << 20));
    ASSERT_TRUE(WriteFile(m + "/locked/inside.bin", 2 << 20));
    ASSERT_EQ(::chmod((m + "/secret.bin").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((m + "/locked").c_str(), 0700), 0);
    ASSERT_EQ(::rmdir((m + "/lost+found").c_str()), 0); // root's own, closed to nobody too
    ::sync();
    const testsupport::CNobodyCopy ulvoCopy(clitest::UlvoPath());
    ASSERT_FALSE(ulvoCopy.Path().empty()) << "no copy of ulvo that nobody can run";
    const CProcessOptions asNobody = AsNobody(ulvoCopy);
    const std::string strNote = "ulvo: 1 file (5,242,880 bytes) and 1 folder could not be read.\n";
    std::string strDrive;
    const CProcessResult json = RealOnVolume({"--json", "--no-store"}, &strDrive, asNobody);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(clitest::WithoutShortRunNote(json.strErr), strNote);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(o["bytes_read"].toDouble(), double(40 << 20));
    const QJsonObject skipped = o["skipped"].toObject();
    EXPECT_EQ(skipped["files"].toDouble(), 1.0);
    EXPECT_EQ(skipped["bytes"].toDouble(), double(5 << 20));
    EXPECT_EQ(skipped["folders"].toDouble(), 1.0);
    std::set<std::string> names;
    for (const QJsonValue& v : skipped["first_names"].toArray())
        names.insert(Str(v));
    EXPECT_EQ(names, (std::set<std::string>{strDrive + "/secret.bin", strDrive + "/locked/"}));

    // The text: the report block as ever, the note after it on standard error.
    const CProcessResult text = RealOnVolume({"--no-store"}, &strDrive, asNobody);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_EQ(text.strOut.rfind("-> Result of the 'Real Test' for the drive " + strDrive, 0), 0u);
    EXPECT_NE(text.strOut.find("(40.00MB Processed)"), std::string::npos) << text.strOut;
    EXPECT_EQ(text.strOut.find("could not be read"), std::string::npos);
    EXPECT_EQ(clitest::WithoutShortRunNote(text.strErr), strNote);
}

} // namespace
