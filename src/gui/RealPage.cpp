// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RealPage.h"

#include <QApplication>

#include <algorithm>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>

#include "core/NetworkCalls.h"
#include "gui/DialogBuilder.h"
#include "gui/FolderTreeModel.h"
#include "gui/Prompts.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

// Lets the user tick folders in a tree of the selected drive and measures how fast they are read.
// The walk that fills the tree and the read test are both jobs of the one m_runner, so they cannot
// overlap; m_bFilling and m_bTesting tell which is under way. OnSetActive starts the walk, and
// Next or the Start button starts the read test. Each job works on the tree's arrays, reports
// through m_runProgress, and has a finish callback that shows its outcome. OnRunnerFinished clears
// the flags and carries out a Next that was clicked during the walk.
CperfPage43::CperfPage43(QWidget* pParent)
    : CPropertyPage(res::IDD_PAGE43, pParent), m_pFolderTree(std::make_unique<CFolderTree>()),
      m_runner(this, nullptr)
{
    m_options.pProgress = &m_runProgress;
    m_progress = ControlAs<QProgressBar>(res::IDC_PROGRESS_REAL);
    m_tree = ControlAs<QTreeView>(res::IDC_FOLDER_TREE);
    m_pFileLabel = ControlAs<QLabel>(res::IDC_FILE_LABEL);
    m_pReadProgress = ControlAs<QLabel>(res::IDC_READ_PROGRESS);
    m_pModel = new CFolderTreeModel(m_pFolderTree.get(), this);
    if (m_tree)
    {
        m_pDelegate = new CFolderTreeDelegate(m_tree);
        SetUpFolderTreeView(m_tree, m_pModel, m_pDelegate);
        // Keys reach the tree itself but mouse events reach its viewport, so eventFilter has to
        // watch both.
        m_tree->installEventFilter(this);
        m_tree->viewport()->installEventFilter(this);
        connect(m_tree, &QTreeView::expanded, this, &CperfPage43::OnExpandedOrCollapsed);
        connect(m_tree, &QTreeView::collapsed, this, &CperfPage43::OnExpandedOrCollapsed);
        // A child of the viewport, so it lies over the still empty tree; ShowFolderCount keeps it
        // at the viewport's size.
        m_pFillNote = new QLabel(m_tree->viewport());
        m_pFillNote->setAlignment(Qt::AlignCenter);
        m_pFillNote->hide();
    }
    if (auto* pStart = ControlAs<QPushButton>(res::IDC_START_REAL))
        connect(pStart, &QPushButton::clicked, this, [this] { RunRealTest(); });
    if (auto* pAbort = ControlAs<QPushButton>(res::IDC_ABORT))
        connect(pAbort, &QPushButton::clicked, this, [this] { m_runner.Abort(); });
    // Connected before any loop in WaitForRunner, and Qt calls slots in the order of connection,
    // so the flags are up to date when such a wait ends.
    connect(&m_runner, &CMeasureRunner::Finished, this, &CperfPage43::OnRunnerFinished);

    // The number of streams, in the free corner right of the text above the tree.
    const ui::DialogUnits units = ui::DialogUnitsFor(font());
    auto* pStreamsLabel = new QLabel(tr("&Streams:"), this);
    pStreamsLabel->setGeometry(units.ToPixels(256, 24, 44, 9));
    m_pStreams = new QSpinBox(this);
    m_pStreams->setObjectName(QStringLiteral("streams"));
    m_pStreams->setRange(1, kMaxRealStreams);
    m_pStreams->setValue(1);
    m_pStreams->setToolTip(tr("Readers at once: the ticked folders are dealt to them, "
                              "largest first"));
    m_pStreams->setGeometry(units.ToPixels(256, 34, 36, 13));
    // The buddy is what makes the label's mnemonic move the focus to the spin box.
    pStreamsLabel->setBuddy(m_pStreams);
}

CperfPage43::~CperfPage43()
{
    // The view must not outlive the arrays under its model.
    if (m_tree)
        m_tree->setModel(nullptr);
}

void CperfPage43::OnInitDialog()
{
    if (m_pFileLabel)
        m_pFileLabel->clear();
    if (m_pReadProgress)
        m_pReadProgress->clear();
}

bool CperfPage43::OnSetActive()
{
    if (g_nMethod != kMethodFull)
        return false;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // A walk still running from an earlier visit writes to the tree, so it must have ended before
    // DeleteAll.
    if (m_bFilling)
    {
        m_runner.Cancel();
        WaitForRunner();
    }
    // The model looks into the tree's arrays, so it lets go of them before they are emptied and
    // filled anew; OnFillFinished attaches it again.
    m_pModel->Detach();
    m_pFolderTree->DeleteAll();
    FillFolderTree();
    return CPropertyPage::OnSetActive();
}

long CperfPage43::OnWizardBack()
{
    if (m_bTesting)
        return -1;
    if (m_bFilling)
    {
        // The walk stops at its next entry; going back waits for that.
        m_runner.Cancel();
        WaitForRunner();
    }
    return CPropertyPage::OnWizardBack();
}

// Gives kWizardPending while a walk or a read test has yet to end; another result of StartStep
// goes back to the sheet unchanged.
long CperfPage43::OnWizardNext()
{
    if (m_bTesting)
        return -1;
    if (m_bFilling)
    {
        // The click counts once the tree is there, as it would had the page
        // been busy filling it: the step waits for the walk.
        m_bRunAfterFill = true;
        return kWizardPending;
    }
    const long nResult = m_runner.StartStep(RealRun());
    if (nResult != kWizardPending)
        AbandonRun();
    return nResult;
}

// True means that the test has started, not that it is done; RealTestDone tells how it ended.
bool CperfPage43::RunRealTest()
{
    if (m_bFilling || m_bTesting || m_runner.IsRunning())
        return false;
    if (m_runner.Start(RealRun()))
        return true;
    AbandonRun();
    return false;
}

// Undoes what RealRun set up when the run did not start. It does no harm if RealRun was not
// called.
void CperfPage43::AbandonRun()
{
    m_bTesting = false;
    RestoreAfterRun();
}

void CperfPage43::WaitForRunner()
{
    // With nothing running, no Finished signal would come to end the loop below.
    if (!m_runner.IsRunning())
        return;
    QEventLoop loop;
    connect(&m_runner, &CMeasureRunner::Finished, &loop, &QEventLoop::quit);
    // User input stays queued during the wait, so no click can act on the page in the middle of
    // the caller's work.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CperfPage43::FillFolderTree()
{
    if (m_runner.IsRunning())
        return;
    PrepareOptions();
    // Cleared before ShowFolderCount, or the note would begin with the previous walk's total.
    m_runProgress.survey.nFolders = 0;
    m_runProgress.survey.nFiles = 0;
    m_bFilling = true;
    ShowFolderCount();
    if (m_pFillNote)
        m_pFillNote->show();
    if (!m_runner.Start(FillRun()))
        m_bFilling = false;
}

// The job writes the tree, m_fillStats and m_fillFailure, and finish reads them once it is over;
// meanwhile the tick keeps to the counters in m_runProgress.
CMeasureRunner::CRun CperfPage43::FillRun()
{
    CMeasureRunner::CRun run;
    // OnRunnerFinished refuses a waiting Next on a failed walk, so an earlier failure must not
    // linger here.
    m_fillFailure = CRealRun{};
    run.job = [this](const CRunContextPtr& pRun)
    { SurveyRealTree(*m_pFolderTree, pRun, m_options, &m_fillStats, &m_fillFailure); };
    run.tick = [this] { ShowFolderCount(); };
    run.finish = [this]
    {
        OnFillFinished();
        return 0L;
    };
    return run;
}

// Fixes the drive and the number of streams when a job starts. A later change of the spin box
// waits for the next job, and the report uses the values the run had.
void CperfPage43::PrepareOptions()
{
    m_options.strDrive = g_selectedDrive;
    m_options.nStreams = m_pStreams ? m_pStreams->value() : 1;
    m_options.pStreams = &m_streams;
}

void CperfPage43::ShowFolderCount()
{
    if (!m_pFillNote || !m_tree)
        return;
    // Set on every tick, so the note follows a view that was resized during the walk.
    m_pFillNote->setGeometry(m_tree->viewport()->rect());
    // %L1 groups the digits by locale: 12345 folders read as 12,345 in an English one.
    m_pFillNote->setText(
        tr("Folders found: %L1").arg(qulonglong(m_runProgress.survey.nFolders.load())));
}

void CperfPage43::OnFillFinished()
{
    // The walk is over and joined: the view may look at the arrays now.
    PublishSurveyStatistics(m_fillStats);
    m_pModel->Attach();
    if (!m_tree)
        return;
    const QModelIndex root = m_pModel->IndexOf(m_pFolderTree->Root());
    if (m_pFolderTree->RootExpanded())
    {
        // expand() emits expanded, which OnExpandedOrCollapsed would pass to ExpandFolderItem as
        // if the user had opened the root; the flag keeps it out.
        m_bExpandQuiet = true;
        m_tree->expand(root);
        m_bExpandQuiet = false;
    }
    // The caret on the drive item, so arrows and Space work at once.
    m_tree->setCurrentIndex(root);
    // A share that did not answer leaves an empty tree: say why, as its
    // reads would.
    if (SurveyFailed(m_fillFailure))
        ui::MessageBox(this, ui::TranslatedMessage(RealRefusalMessage(m_fillFailure)),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
}

// Does more than describe the run: it sets m_bTesting, disables the tree and resets the progress.
// A caller whose start is then refused must call AbandonRun, or the page stays locked.
CMeasureRunner::CRun CperfPage43::RealRun()
{
    m_bTesting = true;
    m_bFolderChecked = false;
    if (m_pFileLabel)
        m_pFileLabel->clear();
    if (m_pReadProgress)
        m_pReadProgress->clear();
    // The job works from the ticks in the tree, so no click may change them while it runs.
    if (m_tree)
        m_tree->setEnabled(false);
    // Reset here, before the worker starts, so an Abort clicked at once counts.
    g_bAbort = 0;
    m_runProgress.reading.Reset();
    // Taken after Reset, so the first file of this run counts as new and gets its name shown.
    m_nShownFileSeq = m_runProgress.reading.FileSequence();
    PrepareOptions();
    CMeasureRunner::CRun run;
    run.pszRecorded = "real";
    run.buttons = 0u;
    run.job = [this](const CRunContextPtr& pRun)
    { m_run = ReadRealTree(*m_pFolderTree, pRun, m_options); };
    run.tick = [this]
    {
        ShowFileName();
        ShowReadProgress();
    };
    run.finish = [this] { return OnRealFinished(); };
    return run;
}

void CperfPage43::ShowFileName()
{
    // The number is read before the name. If the worker goes from file 5 to file 6 in between, the
    // label shows 6 but 5 is remembered, and the next tick sets it again; the other order could
    // leave an old name standing.
    const std::uint64_t nSeq = m_runProgress.reading.FileSequence();
    if (nSeq == m_nShownFileSeq || !m_pFileLabel)
        return;
    m_nShownFileSeq = nSeq;
    m_pFileLabel->setText(ui::ShownName(m_runProgress.reading.File()));
}

void CperfPage43::ShowReadProgress()
{
    if (m_pReadProgress)
        m_pReadProgress->setText(QString::fromStdString(m_runProgress.reading.ReadLine()));
}

void CperfPage43::RestoreAfterRun()
{
    if (m_pFileLabel)
        m_pFileLabel->clear();
    if (m_pReadProgress)
        m_pReadProgress->clear();
    if (m_tree)
    {
        m_tree->setEnabled(true);
        // The run left the focus on Abort Test; back on the tree, Return is
        // Next again and Space ticks, as before the run.
        QWidget* pFocus = QApplication::focusWidget();
        // A control other than Abort Test that holds the focus keeps it.
        if (!pFocus || pFocus == Control(res::IDC_ABORT))
            m_tree->setFocus(Qt::OtherFocusReason);
    }
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

// The finish callback of the read test; its value is the step's result, 0 to go on and -1 to stay.
long CperfPage43::OnRealFinished()
{
    RestoreAfterRun();
    m_bFolderChecked = m_run.bFolderChecked;
    // The streams line is added only for two or more streams; with one, the report gets an empty
    // string.
    if (RealRunSucceeded(m_run))
        PublishRealReport(m_options.strDrive, m_run,
                          m_options.nStreams > 1
                              ? FormatRealStreamsLine(m_streams, m_run.nBytesRead, m_run.dElapsed)
                              : std::string());
    else
    {
        const std::string strWhy = RealRefusalMessage(m_run);
        // A run can fail and still move the wizard on; its reason is then published as well as
        // shown.
        if (RealRunMovesOn(m_run))
            PublishRunFailure(strWhy);
        if (!strWhy.empty())
            ui::MessageBox(this, ui::TranslatedMessage(strWhy), QStringLiteral("Ulvo"),
                           ui::kMbIconExclamation);
    }
    return RealRunMovesOn(m_run) ? 0 : -1;
}

void CperfPage43::OnRunnerFinished(bool bCancelled)
{
    if (m_bFilling)
    {
        m_bFilling = false;
        if (m_pFillNote)
            m_pFillNote->hide();
        // Taken and cleared before FillDone is emitted, so whoever handles that signal finds no
        // Next left over.
        const bool bRun = m_bRunAfterFill;
        m_bRunAfterFill = false;
        emit FillDone(!bCancelled);
        if (bRun && GetSheet())
        {
            // The Next that waited for the walk; after a cancel the sheet closes.
            if (bCancelled || SurveyFailed(m_fillFailure) ||
                m_runner.StartStep(RealRun()) != kWizardPending)
            {
                AbandonRun();
                CompletePendingStep(-1);
            }
        }
        // Must not fall through: a read test started just above has set m_bTesting and is not over
        // yet.
        return;
    }
    if (m_bTesting)
    {
        m_bTesting = false;
        // A test that ran to its end had its controls restored in OnRealFinished.
        if (bCancelled)
            RestoreAfterRun();
        emit RealTestDone(!bCancelled && RealRunSucceeded(m_run));
    }
}

// Asks the style for the place of one part of a row, in viewport coordinates, so it agrees with
// what is drawn. A part that is not there gives an empty rectangle, which contains no point.
QRect CperfPage43::HitRect(std::int32_t nItem, FolderHit hit) const
{
    if (!m_tree || !m_pDelegate)
        return {};
    const QModelIndex index = m_pModel->IndexOf(nItem);
    const QRect row = m_tree->visualRect(index);
    if (!index.isValid() || row.isEmpty())
        return {};
    QStyle* pStyle = m_tree->style();
    if (hit == FolderHit::Button)
    {
        // Where the view takes a press as a click on the expand button.
        if (!m_pFolderTree->HasChildren(nItem) ||
            (!m_tree->rootIsDecorated() && !index.parent().isValid()))
            return {};
        QStyleOption opt;
        opt.initFrom(m_tree);
        // The button lies in the indentation just left of the item: with row.left() 40 and an
        // indentation of 20 it gets x 20 to 39.
        opt.rect = QRect(row.left() - m_tree->indentation(), row.top(), m_tree->indentation(),
                         row.height());
        return pStyle->subElementRect(QStyle::SE_TreeViewDisclosureItem, &opt, m_tree);
    }
    const QStyleOptionViewItem opt = m_pDelegate->ItemOption(m_tree, index);
    switch (hit)
    {
    case FolderHit::CheckBox:
        return pStyle->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, m_tree);
    case FolderHit::Icon:
        return pStyle->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, m_tree);
    case FolderHit::Label:
    {
        // The text's own extent, not the rest of the row.
        const QRect text = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, m_tree);
        const int nMargin = pStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
        // A text 80 pixels wide with a frame margin of 2 gives nMargin 3 and a width of 86, cut to
        // the cell if that is narrower.
        const int nWidth = QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2 * nMargin;
        return QRect(text.left(), text.top(), std::min(nWidth, text.width()), text.height());
    }
    default:
        return row;
    }
}

// Returns the item of the row, or kNone below the last one, and then leaves *pHit untouched.
std::int32_t CperfPage43::HitTest(const QPoint& pos, FolderHit* pHit) const
{
    if (!m_tree)
        return CFolderTree::kNone;
    // The row under the point, wherever across the row it lies.
    const QHeaderView* pHeader = m_tree->header();
    const int nLeft = pHeader->sectionViewportPosition(0);
    // With the column at 0 and 300 wide, x 450 is looked up as 299. The max keeps the right bound
    // from falling below the left when the column has no width, as std::clamp requires.
    const int nRight = std::max(nLeft, nLeft + pHeader->sectionSize(0) - 1);
    const QModelIndex index = m_tree->indexAt(QPoint(std::clamp(pos.x(), nLeft, nRight), pos.y()));
    const std::int32_t nItem = m_pModel->ItemOf(index);
    if (nItem == CFolderTree::kNone)
        return nItem;
    FolderHit hit = FolderHit::Elsewhere;
    for (FolderHit part :
         {FolderHit::Button, FolderHit::CheckBox, FolderHit::Icon, FolderHit::Label})
    {
        if (HitRect(nItem, part).contains(pos))
        {
            hit = part;
            break;
        }
    }
    if (pHit)
        *pHit = hit;
    return nItem;
}

void CperfPage43::NotifyChecks(std::int32_t nItem)
{
    QTreeView* pTree = m_tree;
    // Which folders are open is known to the view, so the model asks it through this callback.
    m_pModel->NotifyChecks(nItem,
                           [pTree](const QModelIndex& index) { return pTree->isExpanded(index); });
}

void CperfPage43::OnClick(const QPoint& pos)
{
    FolderHit hit = FolderHit::Elsewhere;
    const std::int32_t nItem = HitTest(pos, &hit);
    if (nItem == CFolderTree::kNone)
        return;
    NotifyChecks(ClickFolderItem(*m_pFolderTree, nItem, hit));
}

void CperfPage43::OnExpandedOrCollapsed(const QModelIndex& index)
{
    if (m_bExpandQuiet)
        return;
    NotifyChecks(ExpandFolderItem(*m_pFolderTree, m_pModel->ItemOf(index)));
}

bool CperfPage43::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (m_tree && pObject == m_tree->viewport())
    {
        switch (pEvent->type())
        {
        case QEvent::MouseButtonPress:
            // A click is a left press followed by a release with no double click between. Press,
            // release, double click, release therefore calls OnClick once, at the first release.
            m_bPressed = static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton;
            m_bDoubleClick = false;
            break;
        case QEvent::MouseButtonDblClick:
            // The second click of a double click opens or closes the item (the
            // view does that); it is not one more click on the row.
            m_bDoubleClick = true;
            break;
        case QEvent::MouseButtonRelease:
        {
            auto* pMouse = static_cast<QMouseEvent*>(pEvent);
            if (pMouse->button() == Qt::LeftButton && m_bPressed && !m_bDoubleClick)
                OnClick(pMouse->position().toPoint());
            if (pMouse->button() == Qt::LeftButton)
                m_bPressed = false;
            break;
        }
        default:
            break;
        }
        // The mouse is only watched here; the view still gets the event for its own selecting and
        // opening.
        return false;
    }
    if (m_tree && pObject == m_tree && pEvent->type() == QEvent::KeyPress)
    {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Keys with Ctrl, Shift or Alt are left to the view. The keypad flag is let through, so
        // the keypad's asterisk is caught below too.
        if (pKey->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (pKey->key() == Qt::Key_Space)
        {
            // Space is a click on the current item's check box.
            const std::int32_t nItem = m_pModel->ItemOf(m_tree->currentIndex());
            NotifyChecks(ClickFolderItem(*m_pFolderTree, nItem, FolderHit::CheckBox));
            return true;
        }
        // "*" would open every folder below the item: on a big drive, millions.
        if (pKey->key() == Qt::Key_Asterisk)
            return true;
    }
    return CPropertyPage::eventFilter(pObject, pEvent);
}
