#pragma once
// The progress bar behind IProgress for a read that runs on a worker thread:
// every call becomes a queued signal that the bar handles on its own thread.
// Positions are clamped to the range, as a native progress bar clamps them.

#include <QObject>
#include <QPointer>

#include "drives/Progress.h"

class QProgressBar;

class CProgressWidgetAdapter : public QObject, public IProgress
{
    Q_OBJECT
public:
    // Lives on the bar's thread; its IProgress calls may come from any thread.
    explicit CProgressWidgetAdapter(QProgressBar* pBar, QObject* pParent = nullptr);

    void SetRange(int nLower, int nUpper) override;
    void SetPos(int nPos) override;
    void DeltaPos(int nDelta) override;

signals:
    void RangeRequested(int nLower, int nUpper);
    void PosRequested(int nPos);
    void DeltaRequested(int nDelta);

private:
    void ApplyRange(int nLower, int nUpper);
    void ApplyPos(int nPos);
    void ApplyDelta(int nDelta);

    QPointer<QProgressBar> m_pBar;
};
