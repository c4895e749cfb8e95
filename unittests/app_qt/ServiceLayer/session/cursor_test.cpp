// The application's cursor during a session, under Qt's offscreen platform.

#include "ServiceLayer/session/TestMode.h"

#include <platform/session/override_cursor.h>
#include <platform/session/session_platform.h>

#include <zo/log.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Follows the override cursor while a session hides and shows it, first from worker threads and
// then on the GUI thread. guiApplication() must run before any cursor call, and overrideShape()
// reads the top of Qt's override stack after each step.
QGuiApplication& guiApplication()
{
    // Qt keeps references to argc and argv, so they must live as long as the application.
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

Qt::CursorShape overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace

TEST(SessionCursor, EnterHidesAndLeaveShowsFromTheWorkerThread)
{
    guiApplication();
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); // someone else's
    {
        platform::SystemSessionPlatform::Options options;
        options.displayName = ":9999";
        options.backlightRoot = "/nonexistent";
        zo::ScopedLogCapture capture;
        TestMode mode(std::make_unique<platform::SystemSessionPlatform>(options));
        mode.configure("", TestMode::HideCursor);

        // Joining first ensures that enter() has finished; the cursor change it requested from the
        // worker is then carried out by processEvents() on this thread.
        std::thread([&mode] { mode.enter(); }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(overrideShape(), Qt::BlankCursor);
        EXPECT_EQ(platform::OverrideCursor::hiddenDepth(), 1);

        std::thread([&mode] {
            mode.leave();
            mode.leave(); // a second leave shows nothing more
        }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        EXPECT_EQ(platform::OverrideCursor::hiddenDepth(), 0);

        // On the GUI thread the change is immediate, one step per call.
        mode.enter();
        EXPECT_EQ(overrideShape(), Qt::BlankCursor);
        // Ending with shutdown() instead of leave() must bring the cursor back too.
        mode.shutdown();
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    // Removes the wait cursor set at the start; a null override then proves the session left none
    // of its own behind.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
