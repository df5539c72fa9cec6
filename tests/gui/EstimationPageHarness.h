// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Estimation page's tests share: the pages' indexes, the shared state
// every case starts from, and the leak check after it.
#include <optional>
#include <QObject>
#include <QtTest>

#include "core/Drive.h"
#include "gui/SharedState.h"
#include "support/core/OwnVolumes.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"

inline constexpr int kPage4 = testsupport::kEstimationPage;
inline constexpr int kPage5 = testsupport::kResultsPage;
inline constexpr int kWaitMs = 120000;

class CEstimationPageHarness : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // The case's volume table: the root and what the case mounts.
    std::optional<testsupport::COwnVolumes> m_volumes;
};

inline void CEstimationPageHarness::init()
{
    m_volumes.emplace();
    testsupport::ResetSharedState();
    g_nMethod = kMethodQuick;
    g_strEventLog = "earlier entry\r\n";
}

inline void CEstimationPageHarness::cleanup()
{
    testsupport::VerifyNoWindowLeft();
    g_driveList.Clear();
    m_volumes.reset();
}
