#include "measure/ProgressWidget.h"

#include <algorithm>
#include <QProgressBar>

CProgressWidgetAdapter::CProgressWidgetAdapter(QProgressBar* pBar, QObject* pParent)
    : QObject(pParent), m_pBar(pBar)
{
    // Queued even when called on the bar's thread, so the order of calls holds.
    connect(this, &CProgressWidgetAdapter::RangeRequested, this,
            &CProgressWidgetAdapter::ApplyRange, Qt::QueuedConnection);
    connect(this, &CProgressWidgetAdapter::PosRequested, this, &CProgressWidgetAdapter::ApplyPos,
            Qt::QueuedConnection);
    connect(this, &CProgressWidgetAdapter::DeltaRequested, this,
            &CProgressWidgetAdapter::ApplyDelta, Qt::QueuedConnection);
}

void CProgressWidgetAdapter::SetRange(int nLower, int nUpper)
{
    emit RangeRequested(nLower, nUpper);
}

void CProgressWidgetAdapter::SetPos(int nPos)
{
    emit PosRequested(nPos);
}

void CProgressWidgetAdapter::DeltaPos(int nDelta)
{
    emit DeltaRequested(nDelta);
}

void CProgressWidgetAdapter::ApplyRange(int nLower, int nUpper)
{
    if (m_pBar)
        m_pBar->setRange(nLower, nUpper);
}

void CProgressWidgetAdapter::ApplyPos(int nPos)
{
    if (m_pBar)
        m_pBar->setValue(std::clamp(nPos, m_pBar->minimum(), m_pBar->maximum()));
}

void CProgressWidgetAdapter::ApplyDelta(int nDelta)
{
    if (m_pBar)
        ApplyPos(m_pBar->value() + nDelta);
}
