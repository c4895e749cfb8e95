// The relay between the worker and the GUI thread: a blocking call runs on
// the GUI thread and returns with what the GUI did; a stop ends every wait at
// once and no call waits after it. A real thread plays the worker; the test's
// main thread is the GUI thread.

#include "service_test_support.h"

#include "ServiceLayer/GuiRelay.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace svctest;

namespace {

// Runs the work on a thread of its own; the future tells when it ended.
std::future<bool> onWorker(std::function<bool()> work)
{
    return std::async(std::launch::async, std::move(work));
}

bool endsWithin(std::future<bool>& result, int ms)
{
    return result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

TEST(GuiRelay, ABlockingCallRunsOnTheGuiThreadAndReturnsWithItsAnswer)
{
    application();
    GuiRelay relay;
    QObject gui;
    Qt::HANDLE ranOn = nullptr;
    int answer = 0;
    std::future<bool> result = onWorker([&] {
        const bool done = relay.call(&gui, [&] {
            ranOn = QThread::currentThreadId();
            answer = 42;
        });
        // What the GUI wrote is there when the call returns.
        return done && answer == 42;
    });
    ASSERT_TRUE(waitFor([&] { return endsWithin(result, 0); }));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(GuiRelay, AStopEndsAWaitingCallAtOnceAndTheCallNeverRuns)
{
    application();
    GuiRelay relay;
    QObject gui;
    std::atomic<bool> ran{false};
    std::atomic<bool> waiting{false};
    std::future<bool> result = onWorker([&] {
        waiting = true;
        return relay.call(&gui, [&] { ran = true; });
    });
    // The GUI thread is busy elsewhere: no event is processed.
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(endsWithin(result, 50));
    relay.stop();
    ASSERT_TRUE(endsWithin(result, 5000));
    EXPECT_FALSE(result.get());
    // The posted call arrives after the stop and does nothing.
    pump();
    EXPECT_FALSE(ran);
}

TEST(GuiRelay, AfterAStopNothingWaits)
{
    application();
    GuiRelay relay;
    QObject gui;
    relay.stop();
    relay.stop();
    EXPECT_TRUE(relay.isStopping());
    bool ran = false;
    std::future<bool> call = onWorker([&] { return relay.call(&gui, [&] { ran = true; }); });
    ASSERT_TRUE(endsWithin(call, 5000));
    EXPECT_FALSE(call.get());
    std::future<bool> sleep = onWorker([&] {
        relay.sleep(60000);
        return true;
    });
    EXPECT_TRUE(endsWithin(sleep, 5000));
    pump();
    EXPECT_FALSE(ran);
}

TEST(GuiRelay, ASleepEndsAtTheStop)
{
    application();
    GuiRelay relay;
    std::future<bool> sleep = onWorker([&] {
        relay.sleep(60000);
        return true;
    });
    EXPECT_FALSE(endsWithin(sleep, 50));
    relay.stop();
    EXPECT_TRUE(endsWithin(sleep, 5000));
}

TEST(GuiRelay, OnTheContextsOwnThreadTheCallSimplyRuns)
{
    application();
    GuiRelay relay;
    QObject gui;
    bool ran = false;
    EXPECT_TRUE(relay.call(&gui, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}
