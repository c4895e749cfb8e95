// The relay between the worker and the GUI thread: a blocking call runs on
// the GUI thread and returns with what the GUI did; a stop ends every wait at
// once and no call waits after it; a wake ends a sleep whose own condition
// holds. A real thread plays the worker; the test's main thread is the GUI
// thread.

#include <qcltest/service_test_support.h>

#include "ServiceLayer/worker/GuiRelay.h"

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace svctest;

namespace {

// Runs the work on a thread of its own, joined with a deadline.
class Worker {
public:
    explicit Worker(std::function<bool()> work)
        : m_thread([this, work] {
              m_result = work();
              m_ended = true;
          })
    {
    }
    bool ended() const { return m_ended; }
    bool endsWithin(int ms)
    {
        return qcltest::waitFor([this] { return ended(); }, std::chrono::milliseconds(ms));
    }
    // What the work returned, once it has ended.
    bool result()
    {
        m_thread.join();
        return m_result;
    }

private:
    std::atomic<bool> m_ended{false};
    bool m_result = false;
    qcltest::BoundedThread m_thread;
};

} // namespace

TEST(GuiRelay, ABlockingCallRunsOnTheGuiThreadAndReturnsWithItsAnswer)
{
    application();
    GuiRelay relay;
    QObject gui;
    Qt::HANDLE ranOn = nullptr;
    int answer = 0;
    Worker result([&] {
        const bool done = relay.call(&gui, [&] {
            ranOn = QThread::currentThreadId();
            answer = 42;
        });
        // What the GUI wrote is there when the call returns.
        return done && answer == 42;
    });
    ASSERT_TRUE(waitFor([&] { return result.ended(); }));
    EXPECT_TRUE(result.result());
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(GuiRelay, AStopEndsAWaitingCallAtOnceAndTheCallNeverRuns)
{
    application();
    GuiRelay relay;
    QObject gui;
    std::atomic<bool> ran{false};
    std::atomic<bool> waiting{false};
    Worker result([&] {
        waiting = true;
        return relay.call(&gui, [&] { ran = true; });
    });
    // The GUI thread is busy elsewhere: no event is processed.
    ASSERT_TRUE(qcltest::waitFor([&] { return waiting.load(); }));
    EXPECT_FALSE(result.endsWithin(50));
    relay.stop();
    ASSERT_TRUE(result.endsWithin(5000));
    EXPECT_FALSE(result.result());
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
    Worker call([&] { return relay.call(&gui, [&] { ran = true; }); });
    ASSERT_TRUE(call.endsWithin(5000));
    EXPECT_FALSE(call.result());
    Worker sleep([&] {
        relay.sleep(60000);
        return true;
    });
    EXPECT_TRUE(sleep.endsWithin(5000));
    pump();
    EXPECT_FALSE(ran);
}

TEST(GuiRelay, ASleepEndsAtTheStop)
{
    application();
    GuiRelay relay;
    Worker sleep([&] {
        relay.sleep(60000);
        return true;
    });
    EXPECT_FALSE(sleep.endsWithin(50));
    relay.stop();
    EXPECT_TRUE(sleep.endsWithin(5000));
}

TEST(GuiRelay, AWakeEndsTheSleepWhoseConditionHolds)
{
    application();
    GuiRelay relay;
    std::atomic<bool> over{false};
    Worker sleep([&] {
        relay.sleep(60000, [&] { return over.load(); });
        return true;
    });
    // A wake asks the condition, which does not hold yet.
    EXPECT_FALSE(sleep.endsWithin(50));
    relay.wake();
    EXPECT_FALSE(sleep.endsWithin(50));
    over = true;
    relay.wake();
    EXPECT_TRUE(sleep.endsWithin(5000));
    EXPECT_FALSE(relay.isStopping());
    // A condition that holds at the start ends the sleep without a wake.
    Worker holding([&] {
        relay.sleep(60000, [&] { return over.load(); });
        return true;
    });
    EXPECT_TRUE(holding.endsWithin(5000));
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
