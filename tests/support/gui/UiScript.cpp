// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/UiScript.h"

#include <QDateTime>

namespace testsupport
{

CUiScript& CUiScript::Then(const QString& strName, Condition when, Action act)
{
    m_steps.push_back({strName, std::move(when), std::move(act)});
    return *this;
}

void CUiScript::Start(int nIntervalMs, int nTimeoutMs)
{
    m_nTimeoutMs = nTimeoutMs;
    m_nStepStartMs = QDateTime::currentMSecsSinceEpoch();
    connect(&m_timer, &QTimer::timeout, this, &CUiScript::Poll, Qt::UniqueConnection);
    m_timer.start(nIntervalMs);
}

void CUiScript::Poll()
{
    if (Done() || Failed())
    {
        m_timer.stop();
        return;
    }
    Step& step = m_steps[m_nNext];
    if (!step.when || step.when())
    {
        ++m_nNext;
        m_nStepStartMs = QDateTime::currentMSecsSinceEpoch();
        // The action may open a modal loop of its own. It runs from a timer of
        // its own, because a timer is never delivered again while its own slot
        // is still running: so the polling goes on inside that loop.
        if (step.act)
            QTimer::singleShot(0, this, step.act);
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - m_nStepStartMs > m_nTimeoutMs)
    {
        m_strFailure =
            QStringLiteral("step %1 (%2) did not come").arg(m_nNext + 1).arg(step.strName);
        m_timer.stop();
    }
}

} // namespace testsupport
