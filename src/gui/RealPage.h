// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 4 of the full analysis: the Real test's page with its folder tree.
// Each activation rebuilds the tree from the drive on a worker (the page shows
// how many folders it has met meanwhile, Back and Cancel stay usable); Next
// runs the Real test on the measurement runner over the ticked folders,
// showing the file in hand and, under it, the bytes read of what the ticked
// folders hold, the rate and the time left.

#include <memory>
#include <QString>

#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/RealRun.h"
#include "gui/MeasureRunner.h"
#include "gui/PropertyPage.h"

class CFolderTreeDelegate;
class CFolderTreeModel;
class QLabel;
class QProgressBar;
class QSpinBox;
class QTreeView;

class CperfPage43 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage43(QWidget* pParent = nullptr);
    ~CperfPage43() override;

    void OnInitDialog() override;
    // Shown only for the full analysis: posts Back and Next, empties the tree
    // and starts filling it.
    bool OnSetActive() override;
    long OnWizardNext() override;
    long OnWizardBack() override;

    // Rebuilds the tree from the drive on a worker; the tree shows once the
    // walk is over (FillDone).
    void FillFolderTree();
    // Starts the Real test outside a wizard step (the hidden Start button).
    // False while a fill or a test runs.
    bool RunRealTest();
    bool IsFilling() const { return m_bFilling; }
    bool IsTesting() const { return m_bTesting; }

    // Which part of the tree's row at pos (viewport coordinates) a click hits,
    // and the item there (kNone: no row).
    std::int32_t HitTest(const QPoint& pos, FolderHit* pHit) const;
    // Where a part of an item's row lies on the viewport (empty when the row
    // is not laid out or the part does not exist).
    QRect HitRect(std::int32_t nItem, FolderHit hit) const;

    CFolderTree& Folders() { return *m_pFolderTree; }
    CFolderTreeModel* Model() const { return m_pModel; }

    QProgressBar* m_progress = nullptr;
    QTreeView* m_tree = nullptr;
    QLabel* m_pFileLabel = nullptr;    // the file being read (IDC_FILE_LABEL)
    QLabel* m_pReadProgress = nullptr; // under it: bytes read of the total, rate, time left
    // Readers at once (1 to kMaxRealStreams, 1 at first), right of the text
    // above the tree; the page's own control, not the template's.
    QSpinBox* m_pStreams = nullptr;
    bool m_bFolderChecked = false;

signals:
    void FillDone(bool bComplete);
    // After a run has been finished on this thread (report or message shown).
    void RealTestDone(bool bOk);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    CMeasureRunner::CRun FillRun();
    CMeasureRunner::CRun RealRun();
    void OnRunnerFinished(bool bCancelled);
    void OnFillFinished();
    long OnRealFinished();
    void RestoreAfterRun();
    // A run that RealRun prepared but that did not start.
    void AbandonRun();
    // The run's drive, as the page stands now: the tree is always the drive's.
    void PrepareOptions();
    void ShowFolderCount();
    void ShowFileName();
    void ShowReadProgress();
    void OnClick(const QPoint& pos);
    // Tells the view which boxes of nItem's subtree may have changed.
    void NotifyChecks(std::int32_t nItem);
    void OnExpandedOrCollapsed(const QModelIndex& index);
    // Waits, servicing timers, until the runner has ended its job.
    void WaitForRunner();

    std::unique_ptr<CFolderTree> m_pFolderTree;
    CFolderTreeModel* m_pModel = nullptr;
    CFolderTreeDelegate* m_pDelegate = nullptr;
    QLabel* m_pFillNote = nullptr; // over the empty tree while it fills
    CRealRunOptions m_options; // the worker's while it runs
    bool m_bFilling = false;
    bool m_bTesting = false;
    bool m_bRunAfterFill = false; // Next came during the fill: its step waits
    bool m_bExpandQuiet = false;  // the page expands the drive item itself
    bool m_bPressed = false;      // a left press on the viewport awaits its release
    bool m_bDoubleClick = false;
    std::uint64_t m_nShownFileSeq = 0;
    CRealRunProgress m_runProgress;
    CSurveyStats m_fillStats; // the worker's while the fill runs
    CRealRun m_fillFailure;   // why the fill was given up (SurveyFailed), the worker's while it runs
    CRealRun m_run;
    std::vector<CRealStream> m_streams; // the worker's while it runs
    CMeasureRunner m_runner; // last: goes first, joining a job that uses the above
};
