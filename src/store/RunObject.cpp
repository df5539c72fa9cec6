// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/RunObject.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUuid>

namespace store
{

namespace
{

// Turns one line of JSON into a CStoredRun, and holds the helpers that go with stored objects:
// ids, compression and the flat list of figures. ParseRunObject first refuses what is not a run,
// then copies the plain members, then lets ReadBuckets and ReadTape fill the rest of the same
// CStoredRun. Str and Num give a default for a member that is missing or of another type, so past
// the first checks an odd object loses a column and is not refused. Nothing is kept between calls
// but the constant namespace in ContentRunId.
std::string Str(const QJsonValue& v)
{
    return v.isString() ? v.toString().toStdString() : std::string();
}

// The default of -1 keeps "not given" apart from a measured 0. Callers pass 0 where zero is the
// fitting reading, as for bucket counts and the exit status.
double Num(const QJsonValue& v, double dMissing = -1)
{
    return v.isDouble() ? v.toDouble() : dMissing;
}

// Joins the strings of an array with single spaces: ["A","B"] becomes "A B". Elements that are not
// strings are skipped, and anything but an array gives an empty string.
std::string Joined(const QJsonValue& v)
{
    std::string s;
    if (!v.isArray())
        return s;
    for (const QJsonValue& e : v.toArray())
    {
        if (!e.isString())
            continue;
        if (!s.empty())
            s += ' ';
        s += e.toString().toStdString();
    }
    return s;
}

// A generation's answer in whichever form the object gives it.
std::string AnswerOf(const QJsonObject& g)
{
    // A worded answer wins over the two booleans. An empty result means that none of the three
    // members has the expected type.
    if (g.value("answer").isString())
        return Str(g.value("answer"));
    if (g.value("keeps_streaming").isBool())
        return g.value("keeps_streaming").toBool() ? "keeps streaming" : "too slow";
    if (g.value("streams").isBool())
        return g.value("streams").toBool() ? "keeps streaming" : "too slow";
    return {};
}

double NativeOf(const QJsonObject& g)
{
    // The keys are tried in this order and the first that holds a number wins; a key with a value
    // of another type is passed over, not taken as 0.
    for (const char* pszKey : {"native_mb_per_second", "native", "native_rate"})
        if (g.value(pszKey).isDouble())
            return g.value(pszKey).toDouble();
    return -1;
}

// The lowest step of speed matching, by whichever name a layout gives it.
double LowestOf(const QJsonObject& g)
{
    // QJsonObject iterates in key order, so with several numeric "lowest..." members the first by
    // name is taken.
    for (auto it = g.begin(); it != g.end(); ++it)
        if (it.key().startsWith(QLatin1String("lowest")) && it.value().isDouble())
            return it.value().toDouble();
    return -1;
}

// Fills strKeeps, strTooSlow and the tape rows from up to three sources, in an order that matters:
// the top-level lists and generations first, then the verdict, which overrides answers by name,
// and last the lists derived from the rows if both are still empty.
void ReadTape(const QJsonValue& tapeValue, CStoredRun* pRun)
{
    if (!tapeValue.isObject())
        return;
    const QJsonObject tape = tapeValue.toObject();
    pRun->strKeeps = Joined(tape.value("keeps_streaming"));
    pRun->strTooSlow = Joined(tape.value("too_slow_for"));
    const QJsonValue gens = tape.value("generations");
    if (gens.isArray())
    {
        for (const QJsonValue& e : gens.toArray())
        {
            if (!e.isObject())
                continue;
            const QJsonObject g = e.toObject();
            CTapeAnswer a;
            a.strGeneration = Str(g.value("name"));
            // "name" is preferred; "generation" is read only when that gives nothing.
            if (a.strGeneration.empty())
                a.strGeneration = Str(g.value("generation"));
            a.strAnswer = AnswerOf(g);
            a.dNativeMBps = NativeOf(g);
            a.dLowestMBps = LowestOf(g);
            pRun->tape.push_back(std::move(a));
        }
    }
    else
    {
        // Only the two lists: one answer per name.
        for (const auto& [key, word] : {std::pair{"keeps_streaming", "keeps streaming"},
                                        std::pair{"too_slow_for", "too slow"}})
            for (const QJsonValue& e : tape.value(key).toArray())
                if (e.isString())
                    pRun->tape.push_back({e.toString().toStdString(), word, -1, -1});
    }
    // Layout 2: the answers stand in the verdict, by generation, as keys
    // ("full_speed", "streams", "stops_and_starts", "below_full_speed_unknown").
    const QJsonValue verdict = tape.value("verdict").toObject().value("generations");
    // A missing verdict turns into an empty array through the toObject and toArray defaults, so
    // objects without one pass over this loop.
    for (const QJsonValue& e : verdict.toArray())
    {
        const QJsonObject g = e.toObject();
        const std::string strName = Str(g.value("name"));
        const std::string strKey = Str(g.value("answer"));
        // Any key besides the three named here, a missing one included, reads as "below full
        // speed", and its generation goes to strTooSlow below.
        const std::string strWord = strKey == "full_speed"         ? "full speed"
                                    : strKey == "streams"          ? "streams by speed matching"
                                    : strKey == "stops_and_starts" ? "stops and starts"
                                                                   : "below full speed";
        auto it = std::find_if(pRun->tape.begin(), pRun->tape.end(),
                               [&](const CTapeAnswer& a) { return a.strGeneration == strName; });
        // A generation seen only in the verdict gets a row of its own with both rates unknown.
        // insert may move the vector's storage, so its returned iterator has to replace the old
        // one.
        if (it == pRun->tape.end())
            it = pRun->tape.insert(pRun->tape.end(), {strName, {}, -1, -1});
        it->strAnswer = strWord;
        std::string& strList =
            strKey == "full_speed" || strKey == "streams" ? pRun->strKeeps : pRun->strTooSlow;
        if (!strList.empty())
            strList += ' ';
        strList += strName;
    }
    // Lists missing but answers given: the lists from the answers.
    if (pRun->strKeeps.empty() && pRun->strTooSlow.empty())
        for (const CTapeAnswer& a : pRun->tape)
        {
            std::string& s = a.strAnswer == "keeps streaming" ? pRun->strKeeps : pRun->strTooSlow;
            if (!s.empty())
                s += ' ';
            s += a.strGeneration;
        }
}

// Appends one bucket for each array element, in the object's order. Missing members become 0, as
// in a fresh CStoredBucket, not the -1 that the run's own rates use.
void ReadBuckets(const QJsonValue& estimate, CStoredRun* pRun)
{
    for (const QJsonValue& e : estimate.toObject().value("buckets").toArray())
    {
        const QJsonObject b = e.toObject();
        CStoredBucket s;
        s.nLowerBound = static_cast<std::uint64_t>(Num(b.value("lower_bound_bytes"), 0));
        s.nFiles = static_cast<std::int64_t>(Num(b.value("files"), 0));
        s.dKilobytes = Num(b.value("kilobytes"), 0);
        s.nAverageBytes = static_cast<std::int64_t>(Num(b.value("average_bytes"), 0));
        s.nSamples = static_cast<std::int64_t>(Num(b.value("samples"), 0));
        s.dSeriesSeconds = Num(b.value("series_seconds"), 0);
        s.dTimeSeconds = Num(b.value("time_seconds"), 0);
        s.dRateMBps = Num(b.value("rate_mb_per_second"), 0);
        pRun->buckets.push_back(s);
    }
}

// The length of 36 admits only the dashed form without braces, the form NewRunId and ContentRunId
// write; fromString alone would take a braced id too. The null UUID is refused as well.
bool IsUuid(const std::string& s)
{
    return s.size() == 36 && !QUuid::fromString(QString::fromStdString(s)).isNull();
}

} // namespace

std::string ContentRunId(std::string_view line)
{
    // A fixed namespace of this program's own, so every machine derives the
    // same id from the same line.
    static const QUuid kNamespace("{4f2b9c1e-7a53-4d8e-9b61-0c7e5a3d2f18}");
    // Trailing line ends and spaces are dropped before hashing, so a line read with "\r\n" gets
    // the same id as with "\n". Any other difference in the bytes gives a different id.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    // Version 5 hashes the namespace together with the bytes. Changing the namespace would change
    // the id of each line that carries none, and an earlier import would no longer be recognised.
    return QUuid::createUuidV5(kNamespace,
                               QByteArray::fromRawData(line.data(), static_cast<int>(line.size())))
        .toString(QUuid::WithoutBraces)
        .toStdString();
}

namespace
{
// Walks the value depth first and adds one pair per number; strings, booleans and nulls add
// nothing. For {"estimate":{"buckets":[{"files":3}]}} the path grows from "estimate" to
// "estimate.buckets" to "estimate.buckets[0]", and the pair is "estimate.buckets[0].files" with 3.
void CollectFigures(const QJsonValue& v, const std::string& strPath,
                    std::vector<std::pair<std::string, double>>* pOut)
{
    if (v.isDouble())
        pOut->emplace_back(strPath, v.toDouble());
    else if (v.isObject())
    {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
        {
            const std::string strKey = it.key().toStdString();
            // The empty path restricts these exclusions to the top level; a nested member named
            // "run" is still collected.
            if (strPath.empty() && (strKey == "tape" || strKey == "layout_version" ||
                                    strKey == "run" || strKey == "megabyte_bytes"))
                continue;
            CollectFigures(it.value(), strPath.empty() ? strKey : strPath + "." + strKey, pOut);
        }
    }
    else if (v.isArray())
    {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            CollectFigures(a.at(i), strPath + "[" + std::to_string(i) + "]", pOut);
    }
}
} // namespace

std::vector<std::pair<std::string, double>> NumericFigures(std::string_view object)
{
    std::vector<std::pair<std::string, double>> out;
    // Text that does not parse gives a null document, whose object is empty, so the result is an
    // empty list and not an error.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(object.data(), static_cast<int>(object.size())));
    CollectFigures(doc.object(), {}, &out);
    return out;
}

std::string PackObject(const std::string& strObject)
{
    // Level 3 favours speed over size. qCompress puts the plain length in four bytes ahead of the
    // zlib data, so the result has to be read back with qUncompress, not as a bare zlib stream.
    const QByteArray packed = qCompress(
        QByteArray::fromRawData(strObject.data(), static_cast<int>(strObject.size())), 3);
    return std::string(packed.constData(), static_cast<std::size_t>(packed.size()));
}

std::string UnpackObject(std::string_view packed)
{
    // Data that cannot be unpacked gives an empty string, with no other sign of failure.
    const QByteArray plain =
        qUncompress(QByteArray::fromRawData(packed.data(), static_cast<int>(packed.size())));
    return std::string(plain.constData(), static_cast<std::size_t>(plain.size()));
}

std::string NewRunId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Each refusal writes *pWhy without a check, so pWhy must not be null. The run returned has nRow
// still 0 and strPacked empty.
std::optional<CStoredRun> ParseRunObject(std::string_view line, std::string* pWhy)
{
    // Done before parsing because the same view is hashed for the id and kept as strObject, which
    // must hold no line end.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(line.data(), static_cast<int>(line.size())), &error);
    if (error.error != QJsonParseError::NoError)
    {
        *pWhy = "not JSON: " + error.errorString().toStdString() + " at character " +
                std::to_string(error.offset);
        return std::nullopt;
    }
    if (!doc.isObject())
    {
        *pWhy = "not a JSON object";
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (Str(o.value("layout")) != "ulvo-result")
    {
        *pWhy = "not an ulvo result (no \"layout\": \"ulvo-result\")";
        return std::nullopt;
    }
    CStoredRun r;
    r.strCommand = Str(o.value("command"));
    // Tested ahead of host and time so that a drive list is refused for what it is, not for a
    // member it may lack.
    if (r.strCommand == "drives")
    {
        *pWhy = "a drive list, not a run";
        return std::nullopt;
    }
    r.strHost = Str(o.value("host"));
    r.strTime = Str(o.value("time"));
    if (r.strHost.empty() || r.strTime.empty())
    {
        *pWhy = r.strHost.empty() ? "no host" : "no time";
        return std::nullopt;
    }
    if (r.strCommand.empty())
    {
        *pWhy = "no command";
        return std::nullopt;
    }
    const QJsonObject run = o.value("run").toObject();
    r.strRunId = Str(run.value("id"));
    // An id that is missing or not a UUID is replaced by one derived from the line, so the same
    // line read again gets the same id.
    if (!IsUuid(r.strRunId))
        r.strRunId = ContentRunId(line);
    r.strUser = Str(run.value("user"));
    r.nExitStatus = static_cast<int>(Num(run.value("exit_status"), 0));
    r.strError = Str(o.value("error"));
    r.strVersion = Str(o.value("program").toObject().value("version"));
    r.strTest = Str(o.value("test"));
    r.strDrive = Str(o.value("drive"));
    r.strMountPoint = Str(o.value("mount_point"));
    r.strDevice = Str(o.value("device"));
    // A missing "rate" becomes an empty object, and both rates then fall to -1.
    const QJsonObject rate = o.value("rate").toObject();
    r.dMBps = Num(rate.value("mb_per_second"));
    r.dBytesPerSecond = Num(rate.value("bytes_per_second"));
    r.nBytesRead = static_cast<std::int64_t>(Num(o.value("bytes_read")));
    r.dElapsed = Num(o.value("elapsed_seconds"));
    ReadBuckets(o.value("estimate"), &r);
    ReadTape(o.value("tape"), &r);
    r.strObject.assign(line);
    return r;
}

} // namespace store
