#pragma once
// Runs a call on another (running) QThread and waits until it has returned,
// as the worker thread runs the steps of a test. Header only and free of
// GoogleTest, so that benchmark programs can use it too.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>

namespace qcltest {

inline void runOn(QThread& thread, const std::function<void()>& call)
{
    QObject target;
    target.moveToThread(&thread);
    QMetaObject::invokeMethod(&target, call, Qt::BlockingQueuedConnection);
    // Back to the caller, so that it can delete the object.
    QThread* caller = QThread::currentThread();
    QMetaObject::invokeMethod(
        &target, [&target, caller] { target.moveToThread(caller); }, Qt::BlockingQueuedConnection);
}

} // namespace qcltest
