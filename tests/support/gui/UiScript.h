// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives modal windows from inside their own event loop: a list of steps, each
// a condition to wait for and an action to take, polled by a timer. A test
// starts the script, then opens the modal window (or lets the program open
// it), and waits for Done().

#include <functional>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace testsupport
{

class CUiScript : public QObject
{
    Q_OBJECT
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    CUiScript& Then(const QString& strName, Condition when, Action act);
    // Starts polling every nIntervalMs; gives up after nTimeoutMs per step.
    void Start(int nIntervalMs = 20, int nTimeoutMs = 60000);

    bool Done() const { return m_nNext == m_steps.size(); }
    bool Failed() const { return !m_strFailure.isEmpty(); }
    // The step that did not come, with its name.
    QString Failure() const { return m_strFailure; }
    int Position() const { return static_cast<int>(m_nNext); }

private:
    void Poll();

    struct Step
    {
        QString strName;
        Condition when;
        Action act;
    };
    std::vector<Step> m_steps;
    std::size_t m_nNext = 0;
    QTimer m_timer;
    qint64 m_nStepStartMs = 0;
    int m_nTimeoutMs = 60000;
    QString m_strFailure;
};

} // namespace testsupport
