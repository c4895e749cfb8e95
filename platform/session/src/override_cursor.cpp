/*
 * Hides and restores the application's mouse cursor through Qt's override cursor stack. Calls from
 * other threads are queued to the GUI thread, so they take effect later, and without a GUI
 * application nothing happens. A shared counter tracks the blank cursors pushed here.
 */
#include <platform/session/override_cursor.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

namespace platform {

namespace {

std::atomic<int> g_hiddenDepth{0};

void applyOnGuiThread(bool show)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (show) {
        // A show without a matching hide must not pop an override pushed by other code. Two hides
        // need two shows.
        if (g_hiddenDepth.load() > 0) {
            QGuiApplication::restoreOverrideCursor();
            --g_hiddenDepth;
        }
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        ++g_hiddenDepth;
    }
}

void change(bool show)
{
    QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        applyOnGuiThread(show);
    else
        QMetaObject::invokeMethod(
            app, [show] { applyOnGuiThread(show); }, Qt::QueuedConnection);
}

} // namespace

void OverrideCursor::hide()
{
    change(false);
}

void OverrideCursor::show()
{
    change(true);
}

int OverrideCursor::hiddenDepth()
{
    return g_hiddenDepth.load();
}

} // namespace platform
