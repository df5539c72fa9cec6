// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the wizard sheet as the operator does, for the page tests: open it,
// choose a drive and a method, run a measurement page and wait for the run's
// end. A step that does not land where it leads answers false (null for an
// open), with a warning saying where the sheet is.
//
//   auto pSheet = OpenSheetOnDrivePage();
//   QVERIFY(ChooseDrive(*pSheet, volume.Letter()));
//   QVERIFY(ChooseMethod(*pSheet, res::IDC_RADIO_SEQUENTIAL)); // on the Image-test page
//   QVERIFY(RunAndWait(*pSheet, kWaitMs));                     // on Step 5

#include <memory>

#include <QString>

class CPropSheet;

namespace testsupport
{

// The sheet's pages by index.
inline constexpr int kDrivePage = 1;
inline constexpr int kMethodPage = 2;
inline constexpr int kEstimationPage = 3;
inline constexpr int kImagePage = 4;
inline constexpr int kRealPage = 5;
inline constexpr int kResultsPage = 6;

// A new wizard sheet, shown on page nPage as its first page, without the pages
// before it. Building the sheet resets the method, so a measurement page gets
// its own method back first, as if Step 3 had chosen it.
std::unique_ptr<CPropSheet> OpenSheetOn(int nPage);
// A new wizard sheet, shown on Step 1, then Next: on the drive page unless
// that page turned the operator back.
std::unique_ptr<CPropSheet> OpenSheetOnDrivePage();
// On the drive page: clicks the row of drive cLetter, then Next, to Step 3.
bool ChooseDrive(CPropSheet& sheet, char cLetter);
// On Step 3: clicks the method's radio button, then Next, to its page.
bool ChooseMethod(CPropSheet& sheet, int nRadioId);
// On a measurement page: Next, then waits up to nWaitMs until its run is over.
bool RunAndWait(CPropSheet& sheet, int nWaitMs);

// On Step 5 after a failed test: empty when the page says the test did not
// finish, gives strWhy (the failure box's text) and shows nothing that looks
// like a result (the sentence inviting a comparison, the line under the
// summary, the chart, its compression); otherwise what is wrong.
QString FailureShownOnStepFive(CPropSheet& sheet, const QString& strWhy);

// The three ways the operator leaves the sheet: its Cancel button, the Escape
// key and the window's close box. AddLeaveRows() adds one row each to a Qt
// test's data function, in an int column "how"; Leave() leaves that way.
void AddLeaveRows();
void Leave(CPropSheet& sheet, int nHow);

} // namespace testsupport
