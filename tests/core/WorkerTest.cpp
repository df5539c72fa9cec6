// SPDX-License-Identifier: GPL-3.0-or-later
// The worker thread the pages run their measurements on: Finished() comes on
// the owner's thread after the job's writes, and the worker waits for its job.
// Run under ThreadSanitizer, this is the check that the hand-over between the
// two threads is sound; WorkerLoopTest.cpp runs a raw read on it.
#include <gtest/gtest.h>

#include <atomic>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <thread>
#include <vector>

#include "core/Worker.h"
#include "WorkerTestSupport.h"

TEST(Worker, FinishedComesOnTheOwnersThreadAfterTheJobsWritesAreVisible)
{
    App();
    CWorker worker;
    std::vector<int> results; // written by the job, read by the owner: no lock
    int nFinished = 0;
    std::vector<std::size_t> seen; // what the owner saw at each Finished()
    QObject::connect(&worker, &CWorker::Finished,
                     [&]
                     {
                         ++nFinished;
                         EXPECT_EQ(QThread::currentThread(),
                                   QCoreApplication::instance()->thread());
                         seen.push_back(results.size());
                     });
    ASSERT_TRUE(worker.Start(
        [&]
        {
            for (int i = 0; i < 1000; ++i)
                results.push_back(i);
        }));
    EXPECT_FALSE(worker.Start([] {})) << "a second job while one runs";
    ASSERT_TRUE(WaitForFinished(worker, 10000));
    EXPECT_EQ(nFinished, 1);
    EXPECT_EQ(results.back(), 999);

    // The worker can be used again.
    ASSERT_TRUE(worker.Start([&] { results.clear(); }));
    ASSERT_TRUE(WaitForFinished(worker, 10000));
    EXPECT_EQ(nFinished, 2);
    EXPECT_EQ(seen, (std::vector<std::size_t>{1000u, 0u}));
}

TEST(Worker, DestroyingItWhileAJobRunsWaitsForTheJob)
{
    App();
    std::atomic<bool> bRelease{false};
    bool bJobEnded = false;
    {
        CWorker worker;
        ASSERT_TRUE(worker.Start(
            [&]
            {
                while (!bRelease.load())
                    std::this_thread::yield();
                bJobEnded = true;
            }));
        QTimer::singleShot(0, [&] { bRelease = true; });
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(bJobEnded);
}
