#pragma once
// Runs one job off the user-interface thread and reports its end there.
// Finished() is delivered through the owner's event queue after the job's
// thread has been joined, so everything the job wrote is visible to the slot.

#include <functional>
#include <QObject>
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
    void OnJobDone();

    std::thread m_thread;
    bool m_bRunning = false;
};
