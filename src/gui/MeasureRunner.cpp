// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MeasureRunner.h"

#include "gui/RunHistory.h"

#include <algorithm>
#include <QApplication>
#include <QProgressBar>
#include <vector>

#include "gui/PropertyPage.h"
#include "gui/SharedState.h"

namespace
{
// Every runner in existence; user-interface thread only.
std::vector<CMeasureRunner*>& Runners()
{
    static std::vector<CMeasureRunner*> runners;
    return runners;
}
} // namespace

CMeasureRunner::CMeasureRunner(CPropertyPage* pPage, QProgressBar* pBar)
    : m_pPage(pPage), m_pBar(pBar)
{
    Runners().push_back(this);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &CMeasureRunner::OnTick);
    connect(&m_worker, &CWorker::Finished, this, &CMeasureRunner::OnJobEnded);
}

CMeasureRunner::~CMeasureRunner()
{
    // A page destroyed mid-run: stop the job rather than wait for its end.
    if (m_worker.IsRunning())
    {
        Cancel();
        m_worker.Wait();
    }
    if (m_bCursor)
        QApplication::restoreOverrideCursor();
    std::vector<CMeasureRunner*>& runners = Runners();
    runners.erase(std::remove(runners.begin(), runners.end(), this), runners.end());
}

void CMeasureRunner::Cancel()
{
    g_bCancel = true;
    if (m_pContext)
        m_pContext->Cancel();
}

void CMeasureRunner::Abort()
{
    g_bAbort = 1;
    if (m_pContext)
        m_pContext->Abort();
}

void CMeasureRunner::CancelAll()
{
    g_bCancel = true;
    for (CMeasureRunner* pRunner : Runners())
        pRunner->Cancel();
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
    CRunContextPtr pContext = CRunContext::Create(g_nBlockSize);
    if (!pContext)
        return false;
    // An Abort still standing from before counts for this run as well.
    if (g_bAbort.load())
        pContext->Abort();
    m_pContext = pContext;
    m_run = std::move(run);
    m_bStep = bStep;
    if (m_run.pszRecorded)
        NoteRunStart();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bCursor = true;
    if (m_run.buttons)
        m_pPage->SetWizardButtons(*m_run.buttons);
    ShowProgress();
    // Only a cancel that arrives during this run counts.
    g_bCancel = false;
    m_worker.Start([job = m_run.job, pContext] { job(pContext); });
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
    const bool bCancelled = m_pContext->Cancelled();
    m_pContext.reset();
    long nResult = 0;
    if (!bCancelled && m_run.finish)
        nResult = m_run.finish();
    if (!bCancelled && m_run.pszRecorded)
        RecordWindowFailure(m_run.pszRecorded); // nothing when a report was published
    const bool bStep = m_bStep;
    m_bStep = false;
    m_run = CRun{};
    // After a cancel the sheet closes here.
    if (bStep)
        m_pPage->CompletePendingStep(nResult);
    emit Finished(bCancelled);
}
