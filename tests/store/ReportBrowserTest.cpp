// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML report in a real browser: Debian's chromium, headless, renders
// it at 100 % and 200 % with no console message and no request of the page
// beyond its own file; the screenshot has the size asked for and the
// charts' colours. A control page with a script error and a picture from
// the network shows that both checks see what they look for.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

#include "StoreFixtures.h"
#include "store/HtmlReport.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"

using namespace storetest;

namespace
{

std::string Chromium()
{
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

struct CRendering
{
    bool bRan = false;
    std::string strConsole;                 // the page's console lines
    std::vector<std::string> pageRequests;  // URLs the page asked for, its own file aside
    QImage shot;
};

std::string Quoted(const std::string& s)
{
    return "'" + s + "'";
}

CRendering Render(const testsupport::CTempTree& tree, const std::string& strPage, int nScale)
{
    CRendering r;
    const std::string strTag = std::to_string(nScale) + "-" + strPage.substr(strPage.rfind('/') + 1);
    const std::string strShot = tree.Path("shot-" + strTag + ".png");
    const std::string strNet = tree.Path("net-" + strTag + ".json");
    const std::string strLog = tree.Path("log-" + strTag + ".txt");
    const std::string strProfile = tree.Path("profile-" + strTag);
    std::string cmd = Quoted(Chromium()) +
                      " --headless --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --hide-scrollbars --window-size=900,1200"
                      // Nothing the browser itself asks for leaves the machine.
                      " --host-resolver-rules='MAP * ~NOTFOUND'"
                      " --enable-logging=stderr --v=0"
                      " --force-device-scale-factor=" + std::to_string(nScale) +
                      " --user-data-dir=" + Quoted(strProfile) + " --log-net-log=" + Quoted(strNet) +
                      " --screenshot=" + Quoted(strShot);
    if (::geteuid() == 0)
        cmd += " --no-sandbox"; // chromium's sandbox refuses to run as root
    cmd += " " + Quoted("file://" + strPage);
    r.bRan = testsupport::RunShell("(timeout 90 " + cmd + " >" + Quoted(strLog) + " 2>&1)");
    const std::string strLogText = testsupport::ReadWholeFile(strLog);
    std::size_t b = 0;
    while (b < strLogText.size())
    {
        std::size_t e = strLogText.find('\n', b);
        if (e == std::string::npos)
            e = strLogText.size();
        const std::string strLine = strLogText.substr(b, e - b);
        if (strLine.find(":CONSOLE") != std::string::npos)
            r.strConsole += strLine + "\n";
        b = e + 1;
    }
    // A request of the page carries its origin as initiator ("null" for a
    // file); the browser's own carry "not an origin".
    QFile net(QString::fromStdString(strNet));
    if (net.open(QIODevice::ReadOnly))
    {
        const QJsonObject log = QJsonDocument::fromJson(net.readAll()).object();
        const int nStart = log.value("constants").toObject().value("logEventTypes").toObject()
                               .value("URL_REQUEST_START_JOB").toInt(-1);
        for (const QJsonValue& ev : log.value("events").toArray())
        {
            const QJsonObject e = ev.toObject();
            const QJsonObject p = e.value("params").toObject();
            if (e.value("type").toInt() != nStart || !p.contains("url"))
                continue;
            const std::string strUrl = p.value("url").toString().toStdString();
            if (p.value("initiator").toString() != "not an origin" && strUrl.rfind("file://", 0) != 0)
                r.pageRequests.push_back(strUrl);
        }
    }
    r.shot.load(QString::fromStdString(strShot));
    return r;
}

// Pixels near a colour.
int CountNear(const QImage& image, QRgb colour)
{
    int n = 0;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (std::abs(qRed(line[x]) - qRed(colour)) < 24 && std::abs(qGreen(line[x]) - qGreen(colour)) < 24 &&
                std::abs(qBlue(line[x]) - qBlue(colour)) < 24)
                ++n;
    }
    return n;
}

} // namespace

TEST(ReportInBrowser, RendersWholeOfflineAtBothScales)
{
    if (Chromium().empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    testsupport::CTempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    store::CResultStore db;
    std::string strWhy;
    ASSERT_TRUE(db.Open(tree.Path("results.sqlite"), true, &strWhy)) << strWhy;
    // Two hosts: one fast enough for some generations, measured over days,
    // one too slow for all and with a failed run.
    int nId = 0;
    for (int day = 1; day <= 5; ++day)
        for (const char* pszCommand : {"image", "estimate"})
        {
            CRunFacts s;
            s.strHost = "alpha";
            s.strCommand = pszCommand;
            s.strTime = "2027-01-0" + std::to_string(day) + "T10:00:00Z";
            s.dMBps = 200 + 20 * day;
            s.strId = IdOf(++nId);
            bool bNew = false;
            ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
        }
    for (int i = 0; i < 3; ++i)
    {
        CRunFacts s;
        s.strHost = "beta <&>";
        s.strMount = "/";
        s.strDrive = "C:";
        s.strTime = "2027-01-0" + std::to_string(i + 1) + "T08:00:00Z";
        s.dMBps = 60 + i;
        s.strId = IdOf(++nId);
        if (i == 2)
            s.strError = "cannot open /dev/sda2: Permission denied", s.nExit = 4;
        bool bNew = false;
        ASSERT_TRUE(db.Add(ParsedRun(s), &bNew, &strWhy)) << strWhy;
    }
    const std::string strPage = tree.Path("report.html");
    std::FILE* f = std::fopen(strPage.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(store::WriteHtmlReport(db, f, "Fleet report", &strWhy)) << strWhy;
    std::fclose(f);
    const std::string strHtml = testsupport::ReadWholeFile(strPage);
    // Self-contained: nothing to fetch, no script at all.
    for (const char* pszOutside : {"<script", "<link", "src=", "href=", "@import", "url("})
        EXPECT_EQ(strHtml.find(pszOutside), std::string::npos) << pszOutside;
    EXPECT_NE(strHtml.find("alpha keeps LTO-5, LTO-6, LTO-7 streaming; stops and starts an LTO-8 below 360 MB/s"),
              std::string::npos);
    EXPECT_NE(strHtml.find("<h2>beta &lt;&amp;&gt;</h2>"), std::string::npos) << "names escaped";
    EXPECT_NE(strHtml.find("failed (exit status 4): cannot open /dev/sda2"), std::string::npos);
    EXPECT_NE(strHtml.find("@media print"), std::string::npos);

    for (int nScale : {1, 2})
    {
        SCOPED_TRACE("scale " + std::to_string(nScale));
        const CRendering r = Render(tree, strPage, nScale);
        ASSERT_TRUE(r.bRan);
        EXPECT_EQ(r.strConsole, "");
        EXPECT_TRUE(r.pageRequests.empty()) << r.pageRequests.front();
        ASSERT_FALSE(r.shot.isNull());
        EXPECT_EQ(r.shot.width(), 900 * nScale);
        EXPECT_EQ(r.shot.height(), 1200 * nScale);
        // The charts drawn: the rate line, the bars of the generations kept
        // and starved; the page mostly white.
        const int nArea = r.shot.width() * r.shot.height();
        EXPECT_GT(CountNear(r.shot, qRgb(0x1f, 0x5f, 0xbf)), 200 * nScale * nScale);
        EXPECT_GT(CountNear(r.shot, qRgb(0x2e, 0x8b, 0x3e)), 400 * nScale * nScale);
        EXPECT_GT(CountNear(r.shot, qRgb(0xc0, 0x39, 0x2b)), 400 * nScale * nScale);
        EXPECT_GT(CountNear(r.shot, qRgb(0xff, 0xff, 0xff)), nArea / 2);
    }

    // The control: the same checks see a script error and a request.
    const std::string strControl = tree.Path("control.html");
    ASSERT_TRUE(tree.AddText("control.html",
                             "<!DOCTYPE html><html><body><p>control</p><script>nosuch();</script>"
                             "<img src=\"http://127.0.0.1:9/x.png\"></body></html>"));
    const CRendering c = Render(tree, strControl, 1);
    EXPECT_NE(c.strConsole.find("nosuch is not defined"), std::string::npos) << c.strConsole;
    ASSERT_EQ(c.pageRequests.size(), 1u);
    EXPECT_EQ(c.pageRequests[0], "http://127.0.0.1:9/x.png");
}
