// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The work around one run of a measurement page, the same for every test:
//
//   page                              runner
//   OnWizardNext / a start button --> StartStep / Start: a new run context
//                                     (aborted if g_bAbort is set), g_bCancel
//                                     cleared, wait cursor, the wizard's
//                                     buttons the page asks for, the job on a
//                                     worker thread with the context
//                                     every kTickMs: Progress() onto the bar,
//                                     then the page's tick
//   job ends (or Cancel stopped it)   last progress onto the bar, cursor back;
//                                     unless cancelled, the page's finish step;
//                                     a pending step is completed with its result
//
// The job runs on the worker: it touches no widget and no shared string, reads
// only its run's context, and reports through Progress() and atomics of its
// own that the tick reads. Cancel or the close box of the sheet (CancelAll)
// and the pages' Abort buttons (Abort) set the window's flag and that run's;
// the job must stop at its next check (within about a second). A cancelled run
// skips the finish step, so it leaves no report and shows no box, and the
// sheet then closes. Each run has a context of its own: a thread that a
// cancelled run leaves behind keeps that run's flags, never the next run's.

#include <functional>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/RunContext.h"
#include "core/Worker.h"
#include "gui/ProgressWidget.h"

class CPropertyPage;
class QProgressBar;

class CMeasureRunner : public QObject
{
    Q_OBJECT
public:
    // How often the bar and the page's tick follow a running job.
    static constexpr int kTickMs = 200;

    struct CRun
    {
        std::function<void(const CRunContextPtr&)> job; // on the worker thread, with its run
        std::function<long()> finish;    // after the job, unless cancelled: 0 move on, -1 stay
        std::function<void()> tick;      // a few times a second while the job runs; may be empty
        std::optional<unsigned> buttons; // the wizard's buttons during the run; none: as they are
        // A measurement the results database records ("image", "estimate",
        // "real"); null for other jobs. One that ends without a report is
        // recorded as failed (gui/RunHistory.h).
        const char* pszRecorded = nullptr;
    };

    // pPage's sheet gets the buttons and the pending step; pBar (may be null)
    // follows Progress().
    CMeasureRunner(CPropertyPage* pPage, QProgressBar* pBar);
    // A run still going is cancelled and waited for: declare the runner after
    // whatever its job writes, so it goes first.
    ~CMeasureRunner() override;

    // Starts a run outside a wizard step (a page's own start button). False
    // while a run is going.
    bool Start(CRun run);
    // Starts the run of a Next step: answers kWizardPending for OnWizardNext,
    // or -1 (stay) while a run is still going.
    long StartStep(CRun run);
    bool IsRunning() const { return m_worker.IsRunning(); }

    // Cancel of the run going on: sets g_bCancel and the run's cancel flag.
    void Cancel();
    // The pages' Abort buttons: sets g_bAbort and the run's abort flag.
    void Abort();
    // The sheet's Cancel and close box: Cancel on every runner.
    static void CancelAll();

    // What the job reports its progress to. Set it up before Start; the bar
    // shows it at once.
    CAtomicProgress& Progress() { return m_progress; }
    void ShowProgress();

signals:
    // The run is over: finish step done (or skipped after a cancel) and the
    // pending step completed.
    void Finished(bool bCancelled);

private:
    bool Launch(CRun run, bool bStep);
    void OnTick();
    void OnJobEnded();

    CPropertyPage* m_pPage;
    QPointer<QProgressBar> m_pBar;
    CAtomicProgress m_progress;
    CRun m_run;
    CRunContextPtr m_pContext; // the run going on; null between runs
    bool m_bStep = false;
    bool m_bCursor = false;
    QTimer m_tick;
    CWorker m_worker; // last: destroyed first, joining the job before the rest goes
};
