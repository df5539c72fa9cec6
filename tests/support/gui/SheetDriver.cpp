// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/SheetDriver.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>

#include "gui/Bitmap.h"
#include "gui/DialogBuilder.h"
#include "gui/DrivePage.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

namespace testsupport
{

namespace
{

// Serves both as the check before a step and as the check after it; pszStep tells the two apart in
// the test log.
bool LandedOn(const CPropSheet& sheet, int nPage, const char* pszStep)
{
    if (sheet.GetActiveIndex() == nPage)
        return true;
    qWarning("%s: the sheet is on page %d, not %d", pszStep, sheet.GetActiveIndex(), nPage);
    return false;
}

// Returns the sheet still hidden, so that a caller can change shared state between the constructor
// and show().
std::unique_ptr<CPropSheet> NewSheet(int nFirstPage)
{
    auto pSheet =
        std::make_unique<CPropSheet>(QStringLiteral("Property Sheet"), nullptr, nFirstPage);
    pSheet->SetWizardMode();
    return pSheet;
}

} // namespace

std::unique_ptr<CPropSheet> OpenSheetOn(int nPage)
{
    auto pSheet = NewSheet(nPage);
    // Has to stay after NewSheet(), whose constructor resets the method, and before show(), so the
    // page finds its method when it appears. For other pages the method stays as the constructor
    // left it.
    if (nPage == kEstimationPage)
        g_nMethod = kMethodQuick;
    else if (nPage == kImagePage)
        g_nMethod = kMethodSequential;
    else if (nPage == kRealPage)
        g_nMethod = kMethodFull;
    pSheet->show();
    // Returning null also destroys the sheet, since pSheet still owns it.
    if (!LandedOn(*pSheet, nPage, "open"))
        return nullptr;
    return pSheet;
}

std::unique_ptr<CPropSheet> OpenSheetOnDrivePage()
{
    auto pSheet = NewSheet(0);
    pSheet->show();
    // Where this click led is not checked here; ChooseDrive() does that first, before it touches
    // the tree.
    pSheet->NextButton()->click();
    return pSheet;
}

bool ChooseDrive(CPropSheet& sheet, char cLetter)
{
    if (!LandedOn(sheet, kDrivePage, "choose a drive"))
        return false;
    QTreeView* pTree = sheet.m_page2->m_tree;
    // Looks at top-level rows only and matches the first character, case included: 'D' picks a row
    // whose text begins with "D". The click goes to the viewport because visualRect() gives
    // viewport coordinates. With no matching row nothing is clicked, and Next acts on the
    // selection already there.
    for (int i = 0; i < pTree->model()->rowCount(); ++i)
    {
        const QModelIndex index = pTree->model()->index(i, 0);
        if (index.data().toString().startsWith(QChar::fromLatin1(cLetter)))
            QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {},
                              pTree->visualRect(index).center());
    }
    sheet.NextButton()->click();
    return LandedOn(sheet, kMethodPage, "after the drive");
}

bool ChooseMethod(CPropSheet& sheet, int nRadioId)
{
    if (!LandedOn(sheet, kMethodPage, "choose a method"))
        return false;
    // Works out the expected page before clicking; an id other than quick or sequential is taken
    // to lead to kRealPage.
    const int nPage = nRadioId == res::IDC_RADIO_QUICK        ? kEstimationPage
                      : nRadioId == res::IDC_RADIO_SEQUENTIAL ? kImagePage
                                                              : kRealPage;
    QTest::mouseClick(sheet.GetActivePage()->ControlAs<QRadioButton>(nRadioId), Qt::LeftButton);
    sheet.NextButton()->click();
    return LandedOn(sheet, nPage, "after the method");
}

bool RunAndWait(CPropSheet& sheet, int nWaitMs)
{
    sheet.NextButton()->click();
    // qWaitFor keeps the event loop running, so the run can progress meanwhile. True means only
    // that no step is pending, not that the run succeeded; a caller checks the page or its text
    // for that.
    return QTest::qWaitFor([&] { return !sheet.IsStepPending(); }, nWaitMs);
}

void AddLeaveRows()
{
    // These numbers are the ones Leave() branches on, so a new row needs a branch there: any value
    // other than 0 or 1 closes the window.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

void Leave(CPropSheet& sheet, int nHow)
{
    if (nHow == 0)
        sheet.CancelButton()->click();
    else if (nHow == 1)
        QTest::keyClick(&sheet, Qt::Key_Escape);
    else
        sheet.close();
}

// Stops at the first mismatch and returns its description, so a test can compare the result with
// an empty string and print it on failure.
QString FailureShownOnStepFive(CPropSheet& sheet, const QString& strWhy)
{
    QWidget* pPage = sheet.GetPage(kResultsPage);
    if (sheet.GetActiveIndex() != kResultsPage || !pPage)
        return QStringLiteral("the sheet is on page %1, not Step 5").arg(sheet.GetActiveIndex());
    const auto* pSummary = ui::Control<QLabel>(pPage, res::IDC_SUMMARY);
    const auto* pNote = ui::Control<QLabel>(pPage, res::IDC_SKIPPED_NOTE);
    if (!pSummary || !pNote)
        return QStringLiteral("Step 5 has no summary or note");
    if (!pSummary->text().contains(QLatin1String("did not finish")))
        return QStringLiteral("the summary says: ") + pSummary->text();
    // isVisible() is true only if the parents are visible too, so the sheet must be on screen. The
    // note may go on after strWhy.
    if (!pNote->isVisible() || !pNote->text().startsWith(strWhy))
        return QStringLiteral("the note says: ") + pNote->text();
    for (const auto* pBitmap : pPage->findChildren<ui::CBitmapControl*>())
        if ((pBitmap->ImageId() == res::IDB_RESULTS_SENTENCE ||
             pBitmap->ImageId() == res::IDB_GREEN_LINE) &&
            pBitmap->isVisible())
            return QStringLiteral("bitmap %1 is shown").arg(pBitmap->ImageId());
    // Unlike the summary and the note, these controls may be missing: a null pointer counts as not
    // shown.
    for (const QWidget* p : {ui::Control<QWidget>(pPage, res::IDC_TAPE_VERDICT),
                             ui::Control<QWidget>(pPage, res::IDC_TAPE_COMPRESSION_LABEL)})
        if (p && p->isVisible())
            return p->objectName() + QStringLiteral(" is shown");
    // These two are found by object name, so renaming either widget would make this check pass
    // without looking at it.
    for (const QWidget* p : pPage->findChildren<QWidget*>())
        if ((p->objectName() == QLatin1String("tapeChart") ||
             p->objectName() == QLatin1String("tapeCompression")) &&
            p->isVisible())
            return p->objectName() + QStringLiteral(" is shown");
    return {};
}

} // namespace testsupport
