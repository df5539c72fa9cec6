// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RunHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

#include "core/TapeVerdict.h"
#include "core/Units.h"
#include "gui/SharedState.h"
#include "platform/Clock.h"
#include "platform/Volumes.h"
#include "store/ResultStore.h"
#include "store/StorePath.h"

namespace
{

// Turns each ended test into a JSON run object for the results database and one dated line for the
// log. NoteRunStart puts the time and drive in g_pending; RecordWindowRun or RecordWindowFailure
// then goes through Record, which uses up that pending start, stores the object and keeps the line
// in g_strLastLine. A report is recorded even with no start noted, a failure only while one is
// pending. The store's path and the recording switch are read from the settings at each run, so a
// change applies from the next one.
struct CPendingRun
{
    bool bOpen = false;
    std::string strTime;
    std::string strDrive;
};
CPendingRun g_pending;
std::string g_strLastLine;


std::string User()
{
    // getpwuid gives null for a user id without a passwd entry; the numeric id then stands in, so
    // the field is not left empty.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? pw->pw_name : std::to_string(::geteuid());
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

const char* TestOf(const std::string& strCommand)
{
    // Whatever is neither "image" nor "estimate" counts as the Real test.
    return strCommand == "image" ? "Image Test"
                                 : strCommand == "estimate" ? "Estimation Test" : "Real Test";
}

// The object of the result layout, as ulvo writes it (members of the
// window's run only), and the dated line.
std::string Record(const std::string& strCommand, const std::string& strReport,
                   double dBytesPerSecond, bool bFailed)
{
    // With a start noted, the run carries the time and drive it began with, even if another drive
    // has been selected since; otherwise the present ones serve.
    const std::string strTime = g_pending.bOpen ? g_pending.strTime : platform::UtcNow();
    const std::string strDrive = g_pending.bOpen ? g_pending.strDrive : g_selectedDrive;
    // Closes the pending start, so a failure reported after this adds no second record. The two
    // copies above must be taken first.
    g_pending = {};
    // Stays default-constructed when no drive is named or its volume is not found; the run is
    // still recorded. Only the first character of the drive is looked up, the C of "C:".
    platform::VolumeInfo volume;
    if (!strDrive.empty())
        if (const auto v = platform::FindVolume(strDrive[0]))
            volume = *v;
    const std::string strDevice = volume.strDevice.empty() ? volume.strSource : volume.strDevice;

    QJsonObject o;
    o["layout"] = "ulvo-result";
    o["layout_version"] = 1;
    o["program"] = QJsonObject{{"name", "ostrevane"}, {"version", OSTREVANE_VERSION}};
    o["host"] = Q(platform::HostName());
    o["time"] = Q(strTime);
    o["command"] = Q(strCommand);
    o["run"] = QJsonObject{{"id", Q(store::NewRunId())}, {"user", Q(User())},
                           {"exit_status", bFailed ? 1 : 0}};
    o["test"] = TestOf(strCommand);
    o["drive"] = Q(strDrive);
    o["mount_point"] = Q(volume.strMountPoint);
    o["device"] = Q(strDevice);
    o["fs_type"] = Q(volume.strFsType);
    // A failed run carries an error text and no rate, report or tape section, so the zero rate
    // passed in for it is not stored.
    if (bFailed)
        o["error"] = "the test did not complete: see the message the window showed";
    else
    {
        // This megabyte figure divides by kReportMB, while the tape section below uses decimal
        // megabytes: 150,000,000 bytes per second is 150 there.
        o["rate"] = QJsonObject{{"basis", strCommand == "estimate" ? "estimated" : "measured"},
                                {"bytes_per_second", dBytesPerSecond},
                                {"mb_per_second", dBytesPerSecond / static_cast<double>(kReportMB)}};
        QString text = Q(strReport);
        text.remove(QLatin1Char('\r'));
        o["report"] = QJsonObject{{"text", text}};
        // The tape answers as ulvo's JSON gives them, at the ratio chosen on
        // Step 5.
        const CTapeVerdict verdict = JudgeTape(dBytesPerSecond, g_dTapeCompression);
        QJsonArray stops, gens;
        for (const CTapeGeneration* g : verdict.stopsAndStarts)
            stops.append(g->pszName);
        // A generation without a positive lowest speed gets a JSON null rather than 0, which would
        // read as a real speed.
        for (const CTapeAnswer& a : verdict.answers)
            gens.append(QJsonObject{
                {"name", a.pGeneration->pszName},
                {"answer", TapeAnswerKey(a.nAnswer)},
                {"full_speed_mb_per_second", a.dFullSpeedMBps},
                {"streams_from_mb_per_second",
                 a.dLowestMBps > 0 ? QJsonValue(a.dLowestMBps) : QJsonValue()}});
        // The verdict's pointers may be null when no generation qualifies; they become JSON null.
        auto nameOf = [](const CTapeGeneration* g)
        { return g ? QJsonValue(QString::fromLatin1(g->pszName)) : QJsonValue(); };
        o["tape"] = QJsonObject{
            {"unit", "decimal MB/s (1 MB = 1,000,000 bytes)"},
            {"rate_mb_per_second", dBytesPerSecond / kDecimalMB},
            {"compression_ratio", verdict.dCompression},
            {"verdict", QJsonObject{{"compression_ratio", verdict.dCompression},
                                    {"fastest_full_speed", nameOf(verdict.pFastestFullSpeed)},
                                    {"fastest_streaming", nameOf(verdict.pFastestStreaming)},
                                    {"stops_and_starts", stops},
                                    {"generations", gens}}}};
    }
    // The object goes to the store as text and comes back through ParseRunObject, so what is added
    // is what the store's own reader accepts.
    const std::string strObject = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();

    // Collects why the run was not stored. None of these cases stops the function: the dated line
    // is produced either way.
    std::string strWhy;
    if (!WindowRecords())
        strWhy = "recording is turned off";
    else if (const std::string strPath = WindowStorePath(); strPath.empty())
        strWhy = "no HOME to keep the results database in";
    else if (const auto run = store::ParseRunObject(strObject, &strWhy))
    {
        store::CResultStore db;
        bool bNew = false;
        if (db.Open(strPath, true, &strWhy))
        {
            // Opening can succeed on a database that takes no additions; its notice then becomes
            // the reason.
            if (db.ReadOnly())
                strWhy = db.Notice();
            else
                db.Add(*run, &bNew, &strWhy);
        }
    }
    // Reads like "Run of <time> on <host>: drive C:, mount point /mnt/c, device /dev/sdb1"; the
    // last two parts are left out when unknown.
    std::string strLine = (bFailed ? "Failed run of " : "Run of ") + strTime + " on " + platform::HostName() +
                          ": drive " + strDrive;
    if (!volume.strMountPoint.empty())
        strLine += ", mount point " + volume.strMountPoint;
    if (!strDevice.empty())
        strLine += ", device " + strDevice;
    // With recording turned off the line makes no remark; other reasons are appended in brackets.
    if (!strWhy.empty() && WindowRecords())
        strLine += " (not recorded: " + strWhy + ")";
    // Kept for failed runs too, so LastRunLine may answer a "Failed run of" line.
    g_strLastLine = strLine + "\r\n";
    return g_strLastLine;
}

} // namespace

// Empty until a first run has gone through Record; the reference shows the new text after each
// later one.
const std::string& LastRunLine()
{
    return g_strLastLine;
}

// An empty setting counts as unset. The default can itself be empty, which Record reports as
// having no place for the database.
std::string WindowStorePath()
{
    const QString strSet = QSettings().value(QStringLiteral("History/StorePath")).toString();
    return strSet.isEmpty() ? store::DefaultStorePath() : strSet.toStdString();
}

bool WindowRecords()
{
    return QSettings().value(QStringLiteral("History/Record"), true).toBool();
}

// Always writes both settings; an empty strPath brings back the default place.
void SetWindowStore(const std::string& strPath, bool bRecord)
{
    QSettings settings;
    settings.setValue(QStringLiteral("History/StorePath"), Q(strPath));
    settings.setValue(QStringLiteral("History/Record"), bRecord);
}

// A later start overwrites one still pending, so only the latest can be recorded.
void NoteRunStart()
{
    g_pending.bOpen = true;
    g_pending.strTime = platform::UtcNow();
    g_pending.strDrive = g_selectedDrive;
}

std::string RecordWindowRun(const std::string& strCommand, const std::string& strReport,
                            double dBytesPerSecond)
{
    return Record(strCommand, strReport, dBytesPerSecond, false);
}

// Record closes the pending start, so a repeated call, or one after a published report, returns at
// once.
void RecordWindowFailure(const char* pszCommand)
{
    if (!g_pending.bOpen)
        return;
    // No block, so no line in the log: the failure box has said what happened.
    Record(pszCommand, {}, 0, true);
}
