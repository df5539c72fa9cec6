// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Result objects for the store's tests, in the layout ulvo writes, and a
// temporary database path.

#include <cstdio>
#include <string>

#include "store/ResultStore.h"

namespace storetest
{

// RunLine turns these values into one result line. The strings go into the JSON unescaped, so they
// must hold no quote or backslash. dMBps counts megabytes of 1,048,576 bytes and must not be 0, as
// the elapsed time is divided by it. nExit is written only together with strId, inside the run
// member.
struct CRunFacts
{
    std::string strHost = "alpha";
    std::string strTime = "2027-01-02T10:00:00Z";
    std::string strCommand = "image";
    std::string strDrive = "D:";
    std::string strMount = "/srv/data";
    double dMBps = 200;
    std::string strId; // empty: no run member
    int nExit = 0;
    std::string strError;
};

// A command other than "image" or "estimate" is given the name of the Real Test.
inline std::string TestName(const std::string& strCommand)
{
    return strCommand == "image" ? "Image Test"
                                 : strCommand == "estimate" ? "Estimation Test" : "Real Test";
}

// One line of JSON, no line end; the tape answers as ulvo gives them for the rate.
inline std::string RunLine(const CRunFacts& s)
{
    static const struct
    {
        const char* pszName;
        double dNative;
    } kGens[] = {{"LTO-5", 140}, {"LTO-6", 160}, {"LTO-7", 300},
                 {"LTO-8", 360}, {"LTO-9", 400}, {"LTO-10", 400}};
    // Drive speeds are decimal megabytes, so both sides are compared in bytes per second: 200
    // becomes 209,715,200, which keeps LTO-5 and LTO-6 (160,000,000) but not LTO-7 (300,000,000).
    const double dBytes = s.dMBps * 1048576.0;
    std::string keeps, slow, gens;
    for (const auto& g : kGens)
    {
        const bool bKeeps = dBytes >= g.dNative * 1e6;
        std::string& list = bKeeps ? keeps : slow;
        list += std::string(list.empty() ? "" : ",") + "\"" + g.pszName + "\"";
        char sz[320];
        std::snprintf(sz, sizeof sz, "%s{\"name\":\"%s\",\"native_mb_per_second\":%g,\"keeps_streaming\":%s}",
                      gens.empty() ? "" : ",", g.pszName, g.dNative, bKeeps ? "true" : "false");
        gens += sz;
    }
    char szRate[320];
    // Seventeen significant digits let the doubles come back unchanged when the line is parsed.
    std::snprintf(szRate, sizeof szRate,
                  "\"bytes_read\":536870912,\"elapsed_seconds\":%g,\"rate\":{\"basis\":\"measured\","
                  "\"bytes_per_second\":%.17g,\"mb_per_second\":%.17g}",
                  512 / s.dMBps, dBytes, s.dMBps);
    std::string line = "{\"layout\":\"ulvo-result\",\"layout_version\":1,\"program\":{\"name\":"
                       "\"ulvo\",\"version\":\"1.1\"},\"host\":\"" +
                       s.strHost + "\",\"time\":\"" + s.strTime + "\",\"command\":\"" +
                       s.strCommand + "\",";
    if (!s.strId.empty())
        line += "\"run\":{\"id\":\"" + s.strId + "\",\"user\":\"ann\",\"exit_status\":" +
                std::to_string(s.nExit) + "},";
    line += "\"test\":\"" + TestName(s.strCommand) + "\",\"drive\":\"" + s.strDrive +
            "\",\"mount_point\":\"" + s.strMount + "\",\"device\":\"/dev/sdb1\",";
    // A failed run ends here, with no rate, estimate or tape member, whatever the loop above
    // gathered.
    if (!s.strError.empty())
        return line + "\"error\":\"" + s.strError + "\"}";
    line += szRate;
    if (s.strCommand == "estimate")
        line += ",\"estimate\":{\"seconds\":30,\"megabytes\":900,\"buckets\":["
                "{\"lower_bound_bytes\":0,\"files\":10,\"kilobytes\":4,\"average_bytes\":400,"
                "\"samples\":10,\"series_seconds\":0.5,\"time_seconds\":1,\"rate_mb_per_second\":3},"
                "{\"lower_bound_bytes\":4096,\"files\":5,\"kilobytes\":40,\"average_bytes\":8000,"
                "\"samples\":5,\"series_seconds\":0.25,\"time_seconds\":2,\"rate_mb_per_second\":20}]}";
    return line + ",\"tape\":{\"keeps_streaming\":[" + keeps + "],\"too_slow_for\":[" + slow +
           "],\"generations\":[" + gens + "]}}";
}

// A line that cannot be parsed yields a default CStoredRun and its reason is dropped, so a mistake
// in RunLine shows up later as wrong fields in a test.
inline store::CStoredRun ParsedRun(const CRunFacts& s)
{
    std::string strWhy;
    auto r = store::ParseRunObject(RunLine(s), &strWhy);
    return r ? *r : store::CStoredRun{};
}

// A UUID of a small number, for runs the test names.
inline std::string IdOf(int n)
{
    // The text is 36 characters plus the terminator: IdOf(7) ends in 000000000007. The first eight
    // digits are zeros for each number, which the test of Find with a short prefix relies on.
    char sz[40];
    std::snprintf(sz, sizeof sz, "00000000-0000-4000-8000-%012d", n);
    return sz;
}

} // namespace storetest
