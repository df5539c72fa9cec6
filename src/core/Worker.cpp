// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Worker.h"

namespace
{
// How often the owner's thread looks for the end of a job: short enough to
// feel immediate, long enough to cost nothing.
constexpr int kPollMs = 10;
} // namespace

CWorker::CWorker(QObject* pParent) : QObject(pParent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CWorker::OnPoll);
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
    m_bDone.store(false, std::memory_order_relaxed);
    m_thread = std::thread(
        [this, job = std::move(job)]
        {
            job();
            m_bDone.store(true, std::memory_order_release);
        });
    m_poll.start();
    return true;
}

void CWorker::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CWorker::OnPoll()
{
    if (!m_bRunning || !m_bDone.load(std::memory_order_acquire))
        return;
    m_poll.stop();
    // The join makes the job's writes visible before anyone reads them.
    Wait();
    m_bRunning = false;
    emit Finished();
}
