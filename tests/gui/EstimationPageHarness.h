#pragma once
// What the Estimation page's tests share: the pages' indexes, the shared state
// every case starts from, and the leak check after it.
#include <QObject>
#include <QtTest>

#include "core/Drive.h"
#include "core/SharedState.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"

inline constexpr int kPage4 = testsupport::kEstimationPage;
inline constexpr int kPage5 = testsupport::kResultsPage;
inline constexpr int kWaitMs = 120000;

class CEstimationPageHarness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
};

inline void CEstimationPageHarness::initTestCase()
{
    QVERIFY(AllocateReadBuffer());
}

inline void CEstimationPageHarness::init()
{
    g_nMethod = kMethodQuick;
    g_bAbort = 0;
    g_bCancel = false;
    g_strSummary.clear();
    g_strEventLog = "earlier entry\r\n";
    g_strLogAppend.clear();
    g_strDetails.clear();
}

inline void CEstimationPageHarness::cleanup()
{
    testsupport::VerifyNoWindowLeft();
    g_driveList.Clear();
}
