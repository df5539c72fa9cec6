#include "measure/Worker.h"

CWorker::CWorker(QObject* pParent) : QObject(pParent)
{
}

CWorker::~CWorker()
{
    Wait();
}

bool CWorker::Start(std::function<void()> job)
{
    if (m_bRunning)
        return false;
    Wait(); // a thread whose end has not been delivered yet
    m_bRunning = true;
    m_thread = std::thread(
        [this, job = std::move(job)]
        {
            job();
            // Posted to this object's thread; dropped if the object is gone by then.
            QMetaObject::invokeMethod(this, &CWorker::OnJobDone, Qt::QueuedConnection);
        });
    return true;
}

void CWorker::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CWorker::OnJobDone()
{
    if (!m_bRunning)
        return;
    // The join makes the job's writes visible before anyone reads them.
    Wait();
    m_bRunning = false;
    emit Finished();
}
