// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one job off the user-interface thread and reports its end there.
// The owner's thread notices the end by a short poll of an atomic flag and joins
// the job's thread before Finished(), so everything the job wrote is visible to
// the slot. Nothing is posted across threads: the hand-over is one atomic store
// and the join, which ThreadSanitizer sees in full.

#include <atomic>
#include <functional>
#include <QObject>
#include <QTimer>
#include <thread>

class CWorker : public QObject
{
    Q_OBJECT
public:
    explicit CWorker(QObject* pParent = nullptr);
    ~CWorker() override; // waits for a job still running

    // Starts pJob on its own thread. Answers false while a job runs.
    bool Start(std::function<void()> job);
    // A job has been started and Finished() has not been emitted yet.
    bool IsRunning() const { return m_bRunning; }
    // Blocks until the job's thread has ended (Finished() still follows).
    void Wait();

signals:
    void Finished();

private:
    void OnPoll();

    std::thread m_thread;
    QTimer m_poll;
    std::atomic<bool> m_bDone{false};
    bool m_bRunning = false;
};
