#include "gui/MeasureRunner.h"

#include <QApplication>
#include <QProgressBar>

#include "core/SharedState.h"
#include "gui/PropertyPage.h"

CMeasureRunner::CMeasureRunner(CPropertyPage* pPage, QProgressBar* pBar)
    : m_pPage(pPage), m_pBar(pBar)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &CMeasureRunner::OnTick);
    connect(&m_worker, &CWorker::Finished, this, &CMeasureRunner::OnJobEnded);
}

CMeasureRunner::~CMeasureRunner()
{
    // A page destroyed mid-run: stop the job rather than wait for its end.
    if (m_worker.IsRunning())
    {
        g_bCancel = true;
        m_worker.Wait();
    }
    if (m_bCursor)
        QApplication::restoreOverrideCursor();
}

bool CMeasureRunner::Start(CRun run)
{
    return Launch(std::move(run), false);
}

long CMeasureRunner::StartStep(CRun run)
{
    return Launch(std::move(run), true) ? kWizardPending : -1;
}

void CMeasureRunner::ShowProgress()
{
    ::ShowProgress(m_progress, m_pBar);
}

bool CMeasureRunner::Launch(CRun run, bool bStep)
{
    if (m_worker.IsRunning() || !run.job)
        return false;
    m_run = std::move(run);
    m_bStep = bStep;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bCursor = true;
    if (m_run.buttons)
        m_pPage->SetWizardButtons(*m_run.buttons);
    ShowProgress();
    // Only a cancel that arrives during this run counts.
    g_bCancel = false;
    m_worker.Start(m_run.job);
    m_tick.start();
    return true;
}

void CMeasureRunner::OnTick()
{
    ShowProgress();
    if (m_run.tick)
        m_run.tick();
}

void CMeasureRunner::OnJobEnded()
{
    m_tick.stop();
    OnTick(); // the job's last counts, before the report replaces them
    if (m_bCursor)
    {
        QApplication::restoreOverrideCursor();
        m_bCursor = false;
    }
    const bool bCancelled = g_bCancel.load();
    long nResult = 0;
    if (!bCancelled && m_run.finish)
        nResult = m_run.finish();
    const bool bStep = m_bStep;
    m_bStep = false;
    m_run = CRun{};
    // After a cancel the sheet closes here.
    if (bStep)
        m_pPage->CompletePendingStep(nResult);
    emit Finished(bCancelled);
}
