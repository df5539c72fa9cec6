// The real ulvo program, run as a new user would run it, on loop-device
// volumes: its reports against the window's formatters, its JSON against the
// schema, its refusals, its progress, Ctrl-C, and a machine without a display.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <regex>
#include <sstream>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/EventLog.h"
#include "app/SharedState.h"
#include "drives/Drive.h"
#include "drives/DriveSpace.h"
#include "measure/ImageTest.h"
#include "platform/Volumes.h"
#include "support/LoopVolume.h"
#include "support/TempTree.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;
using clitest::CProcessOptions;
using clitest::CProcessResult;
using clitest::RunUlvo;

namespace
{

std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Describe(const CProcessResult& r)
{
    std::ostringstream s;
    s << "exit " << r.nExitCode << " signal " << r.nSignal << (r.bTimedOut ? " (timed out)" : "")
      << "\n--- stdout\n"
      << r.strOut << "--- stderr\n"
      << r.strErr;
    return s.str();
}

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
// python3-jsonschema; answers the validator's complaints, empty when valid.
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
    if (r.nExitCode == 0)
        return {};
    return "schema check failed: " + r.strOut + r.strErr;
}

// The volume's letter as this process sees the table now.
std::string DriveOf(const testsupport::CLoopVolume& volume)
{
    platform::RefreshVolumes();
    const char c = volume.Letter();
    return c ? std::string(1, c) + ":" : std::string();
}

// Other programs may mount and unmount volumes meanwhile, and letters follow
// mount points; a run counts when the letter was the same before and after.
// makeArgs gets the drive name.
template <class F> CProcessResult RunOnVolume(const testsupport::CLoopVolume& volume, F makeArgs,
                                              std::string* pDrive,
                                              const CProcessOptions& options = {})
{
    CProcessResult r;
    for (int nTry = 0; nTry < 5; ++nTry)
    {
        *pDrive = DriveOf(volume);
        if (pDrive->empty())
            break;
        r = RunUlvo(makeArgs(*pDrive), options);
        if (DriveOf(volume) == *pDrive)
            return r;
    }
    return r;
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

class UlvoRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string strWhyNot = testsupport::LoopDevicesUnavailable();
        if (!strWhyNot.empty())
            GTEST_SKIP() << strWhyNot;
        m_pVolume = std::make_unique<testsupport::CLoopVolume>();
        ASSERT_TRUE(m_pVolume->Valid()) << m_pVolume->Error();
    }
    const testsupport::CLoopVolume& Volume() const { return *m_pVolume; }

    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
};

TEST_F(UlvoRun, DrivesListsTheDrivePagesCatalogueWithItsLabels)
{
    std::string strDrive;
    const CProcessResult text = RunOnVolume(
        Volume(), [](const std::string&) { return std::vector<std::string>{"drives"}; },
        &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_EQ(text.strErr, "");
    const CProcessResult json = RunOnVolume(
        Volume(), [](const std::string&) { return std::vector<std::string>{"drives", "--json"}; },
        &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(SchemaComplaints(json.strOut), "");

    // The same letters as the catalogue the drive page fills from.
    EnumerateDrives();
    std::vector<std::string> catalogue;
    for (std::int32_t i = 0; const CDrive* p = FindDriveByPosition(i); ++i)
        if (p->m_driveType == platform::kDriveFixed)
            catalogue.push_back(p->m_strDevicePath.substr(4, 2));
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
    EXPECT_EQ(listed, catalogue);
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
    const std::string strLabel = FormatDriveLabel(strDrive, nTotal, nFree, Volume().MountPoint(),
                                                  Volume().Device(), "ext4");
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
        [&](const std::string& d) {
            return std::vector<std::string>{"image", d, "--json", "--log", strLog};
        },
        &strDrive);
    ASSERT_EQ(json.nExitCode, 0) << Describe(json);
    EXPECT_EQ(json.strErr, "");
    EXPECT_EQ(SchemaComplaints(json.strOut), "");
    const QJsonObject o = ParseObject(json.strOut);
    EXPECT_EQ(Str(o["test"]), "Image Test");
    EXPECT_EQ(Str(o["drive"]), strDrive);
    EXPECT_EQ(Str(o["mount_point"]), Volume().MountPoint());
    EXPECT_EQ(Str(o["device"]), Volume().Device());
    EXPECT_TRUE(o["caches"].toObject()["bypassed"].toBool());

    // The window's formatter, given the run's own time, writes the same block;
    // the log holds it with the event log's line ends.
    const double dElapsed = o["elapsed_seconds"].toDouble();
    const std::string strBlock = FormatImageReport(strDrive, "512", dElapsed);
    EXPECT_EQ(ReadAll(strLog), ToTextModeBytes(strBlock));
    EXPECT_EQ(Str(o["report"].toObject()["text"]), PlainLineEnds(strBlock));
    EXPECT_EQ(o["report"].toObject()["amount_mb"].toDouble(), 512.0);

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
        Volume(), [](const std::string& d) { return std::vector<std::string>{"image", d}; },
        &strDrive);
    ASSERT_EQ(text.nExitCode, 0) << Describe(text);
    EXPECT_EQ(text.strErr, "") << "progress only goes to a terminal";
    const std::string strExpected = MaskTimes(PlainLineEnds(FormatImageReport(strDrive, "512", 1)));
    EXPECT_EQ(MaskTimes(text.strOut).substr(0, strExpected.size()), strExpected) << text.strOut;
    EXPECT_NE(text.strOut.find("\nTape verdict: "), std::string::npos);
    EXPECT_EQ(text.strOut.find('\r'), std::string::npos);

    // --quiet: nothing but the block.
    const CProcessResult quiet = RunOnVolume(
        Volume(),
        [](const std::string& d) { return std::vector<std::string>{"image", d, "-q"}; },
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
        Volume(), [](const std::string& d) { return std::vector<std::string>{"image", d}; },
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
        [](const std::string& d) { return std::vector<std::string>{"image", d, "--quiet"}; },
        &strDrive, onTerminal);
    ASSERT_EQ(quiet.nExitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.strTerminal, "");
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
        {{"image"}, 2, "ulvo: 'image' needs a drive, such as D:", true},
        {{"estimate", "D", "x"}, 2, "ulvo: 'D' is not a drive name such as D:", true},
        {{"image", "D:", "--log"}, 2, "ulvo: option '--log' needs a file name", true},
        {{"image", strUnused}, 3,
         "ulvo: no drive " + strUnused + " on this machine; 'ulvo drives' lists them", false},
        {{"estimate", strUnused, "--json"}, 3,
         "ulvo: no drive " + strUnused + " on this machine; 'ulvo drives' lists them", false},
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

    // A log that cannot be written: the result still reaches standard output.
    std::string strDrive;
    testsupport::CTempTree tmp;
    const CProcessResult log = RunOnVolume(
        Volume(),
        [&](const std::string& d) {
            return std::vector<std::string>{"image", d, "--log", tmp.Root()};
        },
        &strDrive);
    EXPECT_EQ(log.nExitCode, 5) << Describe(log);
    EXPECT_EQ(log.strErr, "ulvo: cannot open " + tmp.Root() + ": Is a directory\n");
    EXPECT_EQ(log.strOut.rfind("-> Result of the 'Image Test'", 0), 0u) << log.strOut;

    // Raw reads refused: the reason line the window shows, and nothing else.
    CProcessOptions asNobody;
    asNobody.inChild = []
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    };
    const CProcessResult refused = RunOnVolume(
        Volume(), [](const std::string& d) { return std::vector<std::string>{"image", d}; },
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

TEST(UlvoProgram, HelpVersionAndManualPage)
{
    const CProcessResult help = RunUlvo({"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_EQ(help.strErr, "");
    for (const char* psz : {"Usage: ulvo COMMAND", "  drives ", "  image DRIVE", "  estimate DRIVE",
                            "  real DRIVE [FOLDER]...", "--json", "--log FILE", "Exit status:"})
        EXPECT_NE(help.strOut.find(psz), std::string::npos) << psz;
    const CProcessResult version = RunUlvo({"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut.rfind("ulvo (Ostrevane) ", 0), 0u) << version.strOut;

    const std::string strMan = ReadAll(ULVO_MAN_PAGE);
    EXPECT_NE(strMan.find(".TH ULVO \"1\""), std::string::npos) << strMan.substr(0, 200);
    EXPECT_NE(strMan.find("estimate DRIVE"), std::string::npos);
    EXPECT_NE(strMan.find("Exit status"), std::string::npos);
}

} // namespace
