// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/HtmlReport.h"

#include <algorithm>
#include <cstdio>

#include "store/Svg.h"

namespace store
{

namespace
{

// Writes the results as one HTML page while the runs are read from the store. WriteHtmlReport
// prints the head, hands each run to CReportWriter::Row and prints the footer. Row collects the
// runs of one host into groups by mount point and command; when the host changes, FlushHost prints
// its summary and one table per volume, then drops the groups. This works because ForEachInOrder
// sorts by host, mount point, command and time. One more FlushHost after the last run prints the
// final host.
constexpr char kStyle[] =
    "body{font-family:'Liberation Sans',Arial,sans-serif;color:#1a1a1a;background:#fff;"
    "margin:24px;font-size:14px}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:24px 0 2px;"
    "border-bottom:2px solid #1f5fbf;padding-bottom:2px}h3{font-size:15px;margin:14px 0 4px}"
    "p.summary{margin:2px 0 8px;font-weight:bold;color:#12408a}"
    "table{border-collapse:collapse;margin:4px 0}td,th{border:1px solid #c8d0dc;"
    "padding:3px 6px;vertical-align:top;text-align:left}th{background:#e8eef7}"
    "td.num{text-align:right;white-space:nowrap}.failed{color:#a01818}"
    "section.host{page-break-inside:avoid;break-inside:avoid-page}"
    "@media print{body{margin:10mm}h2{break-after:avoid}}";

std::string Fixed(double d, int nPlaces)
{
    char sz[48];
    std::snprintf(sz, sizeof sz, "%.*f", nPlaces, d);
    return sz;
}

// "LTO-5 LTO-6" -> "LTO-5, LTO-6"
std::string Listed(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == ' ' ? std::string(", ") : std::string(1, c);
    return out;
}

// The runs of one host that share mount point and command, gathered into one table row.
struct CGroup
{
    std::string strMountPoint, strDrive, strDevice, strCommand, strTest;
    std::vector<CRatePoint> points; // measured runs, oldest first
    CStoredRun latest;              // the newest run, failed or not
    CStoredRun latestMeasured;
    // Says whether latestMeasured holds a run; while false, that member is still default-made and
    // carries no result.
    bool bMeasured = false;
    std::size_t nRuns = 0;
};

class CReportWriter
{
public:
    CReportWriter(CResultStore& store, std::FILE* out) : m_store(store), m_out(out) {}

    // Compares a run with the last group alone, so equal keys must arrive side by side and, within
    // a group, oldest first.
    void Row(const CStoredRun& r)
    {
        // Comes before m_strHost changes, since FlushHost prints the groups under the old name.
        if (r.strHost != m_strHost)
            FlushHost();
        m_strHost = r.strHost;
        if (m_groups.empty() || m_groups.back().strMountPoint != r.strMountPoint ||
            m_groups.back().strCommand != r.strCommand)
        {
            m_groups.emplace_back();
            m_groups.back().strMountPoint = r.strMountPoint;
            m_groups.back().strCommand = r.strCommand;
        }
        CGroup& g = m_groups.back();
        ++g.nRuns;
        // Time ascends within a group, so plain overwriting leaves the newest run here.
        g.latest = r;
        g.strDrive = r.strDrive;
        g.strDevice = r.strDevice;
        g.strTest = r.strTest.empty() ? r.strCommand : r.strTest;
        // A failed run, or one without a rate (-1), still counts in nRuns and latest but gives no
        // chart point.
        if (r.nExitStatus == 0 && r.dMBps >= 0)
        {
            g.points.push_back({r.strTime, r.dMBps});
            g.latestMeasured = r;
            g.bMeasured = true;
        }
        ++m_nRuns;
    }

    void FlushHost()
    {
        // True at the very first run and for an empty store, which then add no host to the count.
        if (m_groups.empty())
            return;
        ++m_nHosts;
        // The slowest of the latest measured runs decides the host's line.
        const CGroup* pSlowest = nullptr;
        // The strict comparison keeps the earlier group on a tie. pSlowest points into m_groups,
        // which stays unchanged until the clear at the end.
        for (const CGroup& g : m_groups)
            if (g.bMeasured && g.latestMeasured.dBytesPerSecond >= 0 &&
                (!pSlowest ||
                 g.latestMeasured.dBytesPerSecond < pSlowest->latestMeasured.dBytesPerSecond))
                pSlowest = &g;
        std::string s = "<section class=\"host\"><h2>" + Escaped(m_strHost) + "</h2>";
        if (pSlowest)
        {
            CHostSummaryInput in;
            in.dBytesPerSecond = pSlowest->latestMeasured.dBytesPerSecond;
            in.tape = m_store.TapeOf(pSlowest->latestMeasured.nRow);
            s += "<p class=\"summary\">" + Escaped(m_strHost) + " " + Escaped(HostSummary(in)) +
                 " (slowest: " + Escaped(pSlowest->strTest) + " of " +
                 Escaped(pSlowest->strMountPoint) + ", " +
                 Fixed(pSlowest->latestMeasured.dMBps, 2) + " MB/s)</p>";
        }
        else
            s += "<p class=\"summary failed\">" + Escaped(m_strHost) + ": no measured run</p>";
        std::fputs(s.c_str(), m_out);
        // Groups of one mount point are neighbours, so each volume is a half-open range: mount
        // points X, X, Y give WriteVolume(0, 2) and WriteVolume(2, 3).
        for (std::size_t i = 0; i < m_groups.size();)
        {
            std::size_t j = i;
            while (j < m_groups.size() && m_groups[j].strMountPoint == m_groups[i].strMountPoint)
                ++j;
            WriteVolume(i, j);
            i = j;
        }
        std::fputs("</section>\n", m_out);
        // The next host starts with no groups; the counters run on for the footer.
        m_groups.clear();
    }

    // Needs b < e, since the heading is taken from group b. Prints one row per group, then at most
    // one tape chart for the volume.
    void WriteVolume(std::size_t b, std::size_t e)
    {
        const CGroup& first = m_groups[b];
        std::string s = "<h3>" + Escaped(first.strMountPoint.empty() ? "(no mount point)"
                                                                      : first.strMountPoint) +
                        " &mdash; drive " + Escaped(first.strDrive) + ", " +
                        Escaped(first.strDevice) + "</h3>";
        s += "<table><tr><th>Test</th><th>Latest run (UTC)</th><th>MB/s</th><th>Bytes read</th>"
             "<th>Seconds</th><th>Keeps streaming</th><th>Too slow for</th><th>Runs</th>"
             "<th>Rate over time</th></tr>";
        const CGroup* pNewest = nullptr;
        for (std::size_t i = b; i < e; ++i)
        {
            const CGroup& g = m_groups[i];
            const CStoredRun& r = g.latest;
            s += "<tr><td>" + Escaped(g.strTest) + "</td><td>" + Escaped(r.strTime) + "</td>";
            // The failure text spans the five cells from MB/s to Too slow for, so the row still
            // fills nine columns: 2 + 5 + 2.
            if (r.nExitStatus != 0 || r.dMBps < 0)
                s += "<td class=\"failed\" colspan=\"5\">failed (exit status " +
                     std::to_string(r.nExitStatus) + ")" +
                     (r.strError.empty() ? "" : ": " + Escaped(r.strError)) + "</td>";
            else
                s += "<td class=\"num\">" + Fixed(r.dMBps, 2) + "</td><td class=\"num\">" +
                     std::to_string(r.nBytesRead) + "</td><td class=\"num\">" +
                     Fixed(r.dElapsed, 2) + "</td><td>" + Escaped(Listed(r.strKeeps)) + "</td><td>" +
                     Escaped(Listed(r.strTooSlow)) + "</td>";
            s += "<td class=\"num\">" + std::to_string(g.nRuns) + "</td><td>" +
                 RateChartSvg(g.points) + "</td></tr>";
            // Times of the form 2027-01-04T10:30:00Z sort as text in time order, so comparing
            // strings finds the newest measured run.
            if (g.bMeasured && (!pNewest || g.latestMeasured.strTime > pNewest->latestMeasured.strTime))
                pNewest = &g;
        }
        s += "</table>";
        if (pNewest)
        {
            // The tape chart is this file's own small one (store/Svg.h); a
            // fuller chart of the core can take its place here.
            s += "<p>Tape chart of the latest run (" + Escaped(pNewest->strTest) + ", " +
                 Escaped(pNewest->latestMeasured.strTime) + "):</p>" +
                 TapeChartSvg(pNewest->latestMeasured.dBytesPerSecond,
                              m_store.TapeOf(pNewest->latestMeasured.nRow));
        }
        std::fputs(s.c_str(), m_out);
    }

    // Counts flushed hosts, so the figure is complete after the last FlushHost.
    std::size_t Hosts() const { return m_nHosts; }
    std::size_t Runs() const { return m_nRuns; }

private:
    CResultStore& m_store;
    std::FILE* m_out;
    std::string m_strHost;
    std::vector<CGroup> m_groups;
    std::size_t m_nHosts = 0, m_nRuns = 0;
};

} // namespace

std::string HostSummary(const CHostSummaryInput& in)
{
    std::vector<const CTapeAnswer*> keeps, slow;
    // Any answer other than "keeps streaming" lands in slow. The pointers refer to in.tape and are
    // used within this call alone.
    for (const CTapeAnswer& a : in.tape)
        (a.strAnswer == "keeps streaming" ? keeps : slow).push_back(&a);
    std::string s;
    if (keeps.empty())
        s = "keeps no tape generation streaming";
    else
    {
        s = "keeps ";
        for (std::size_t i = 0; i < keeps.size(); ++i)
            s += (i ? ", " : "") + keeps[i]->strGeneration;
        s += " streaming";
    }
    if (!slow.empty())
    {
        // Below its lowest step (speed matching) where the object says it,
        // otherwise below its native rate.
        const CTapeAnswer& a = *slow.front();
        s += "; stops and starts an " + a.strGeneration;
        // Negative means not given. A lowest step of 100 with a native rate of 300 prints "below
        // 100 MB/s"; without the step it prints 300, and without both no figure.
        if (a.dLowestMBps >= 0)
            s += " below " + Fixed(a.dLowestMBps, 0) + " MB/s (decimal)";
        else if (a.dNativeMBps >= 0)
            s += " below " + Fixed(a.dNativeMBps, 0) + " MB/s (decimal)";
    }
    return s;
}

bool WriteHtmlReport(CResultStore& store, std::FILE* out, const std::string& strTitle,
                     std::string* pWhy)
{
    std::fprintf(out,
                 "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                 "<meta name=\"viewport\" content=\"width=device-width\">"
                 "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n",
                 Escaped(strTitle).c_str(), kStyle, Escaped(strTitle).c_str());
    std::fputs("<p>Rates in MB per second of 1,048,576 bytes, as the reports state them; tape "
               "native rates in decimal MB/s (1,000,000 bytes), as the tape makers state "
               "them. Times are UTC.</p>\n",
               out);
    CReportWriter writer(store, out);
    const bool bOk = store.ForEachInOrder([&](const CStoredRun& r) { writer.Row(r); }, pWhy);
    // No later run announces the end of the last host, so it is flushed here, also when the read
    // stopped early.
    writer.FlushHost();
    std::fprintf(out, "<p class=\"footer\">%zu runs of %zu hosts, from %s.</p>\n</body></html>\n",
                 writer.Runs(), writer.Hosts(), Escaped(store.Path()).c_str());
    // The stream's error flag stays set once a write has failed, so one test at the end is enough
    // to notice it. out is left open for the caller.
    if (std::ferror(out))
    {
        *pWhy = "cannot write the report";
        return false;
    }
    return bOk;
}

} // namespace store
