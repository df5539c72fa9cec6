// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the worker tests share: one application object for the process, and a
// wait for a job's Finished() that gives up after a while.
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "core/Worker.h"

inline QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "worker_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

inline bool WaitForFinished(CWorker& worker, int nTimeoutMs)
{
    if (!worker.IsRunning())
        return true;
    QEventLoop loop;
    QObject::connect(&worker, &CWorker::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !worker.IsRunning();
}
