#pragma once
// The fixture of the service tests: a configuration in a temporary folder, a
// service with its real worker thread, the GUI stand-in, a clock for the
// loading screen that does not wait (unless the test holds the wait), and
// the captured log.

#include "service_test_support.h"

#include <zo/log.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace svctest {

// A clock that moves only when the worker sleeps on it.
class ManualClock {
public:
    qint64 now() const { return m_now.load(); }
    void sleep(qint64 ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(ms);
        m_now += ms;
    }
    std::vector<qint64> sleeps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

private:
    std::atomic<qint64> m_now{1000000};
    mutable std::mutex m_mutex;
    std::vector<qint64> m_sleeps;
};

// The loading screen's wait, held once the test asks for it: it blocks until
// a wake finds its over() true (at most 20 s), so that a key can come while
// it waits. Unheld waits pass straight through.
class HeldWait {
public:
    // The next wait blocks.
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    // False when the wait was not held (it did not wait).
    bool wait(const std::function<bool()>& over)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_held)
            return false;
        m_held = false;
        if (over())
            return true;
        // Only a wake ends it early: a wait that never hears of the key
        // reaches its bound.
        m_wakes = 0;
        m_waiting = true;
        m_endedByWake =
            m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_wakes > 0 && over(); });
        m_waiting = false;
        return true;
    }
    void wake()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_wakes;
        m_changed.notify_all();
    }
    bool waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    bool endedByWake() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_endedByWake;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_waiting = false;
    bool m_endedByWake = false;
    int m_wakes = 0;
};

// Names the cases of a parameterised test after their "name" field.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        config = std::make_unique<TestConfig>();
        for (const ListedTest& test : config->tests)
            config->addDescriptor(test.name);
    }
    void TearDown() override
    {
        gui.reset();
        service.reset();
        // Only the plain operations reach the worker from the GUI thread.
        EXPECT_EQ(offWorkerThread.events(), std::vector<std::string>{});
    }

    // Builds the service and the GUI stand-in (not started).
    void build()
    {
        WorkerProbes probes;
        probes.session.now = [this] { return clock.now(); };
        probes.session.sleep = [this](qint64 ms, const std::function<bool()>& over) {
            if (!loadingWait.wait(over))
                clock.sleep(ms);
        };
        probes.session.wake = [this] { loadingWait.wake(); };
        probes.session.battery = [this] { return BatteryStatus(powerSupplyRoot()); };
        probes.session.primaryScreenUsable = [this] {
            screenChecks++;
            return screenUsable.load();
        };
        // Every worker operation it sees, and those that ran off the worker
        // thread.
        probes.threadCheck = [this](const char* operation, bool onWorkerThread) {
            workerOperations.add(operation);
            if (!onWorkerThread)
                offWorkerThread.add(operation);
        };
        service = std::make_unique<BenchmarkService>(config.get(), probes);
        gui = std::make_unique<GuiStandIn>(*service);
    }

    // Starts and waits for the home page.
    void startReady()
    {
        build();
        service->start();
        ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));
        ASSERT_EQ(service->state(), BenchmarkService::Ready);
    }

    // Runs the selected tests (or all) and waits for the session's end.
    void runSession(bool all = false)
    {
        if (all)
            service->runAllTests();
        else
            service->runSelectedTests();
        EXPECT_EQ(service->state(), BenchmarkService::Running);
        ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    }

    // The machine's power supplies: a battery, and mains power when asked.
    std::string powerSupplyRoot()
    {
        const std::string root = config->root() + "/power_supply";
        QDir().mkpath(QString::fromStdString(root + "/BAT0"));
        QDir().mkpath(QString::fromStdString(root + "/AC"));
        writeFile(root + "/BAT0/type", "Battery\n");
        writeFile(root + "/BAT0/present", "1\n");
        writeFile(root + "/BAT0/status", mainsOnline ? "Charging\n" : "Discharging\n");
        writeFile(root + "/BAT0/capacity", "80\n");
        writeFile(root + "/AC/type", "Mains\n");
        writeFile(root + "/AC/online", mainsOnline ? "1\n" : "0\n");
        return root;
    }

    // Deselects every test but the given ones (queued in order).
    void selectOnly(const std::vector<std::string>& ids)
    {
        for (const ListedTest& test : config->tests) {
            bool keep = false;
            for (const std::string& id : ids)
                keep = keep || id == test.name;
            service->setTestSelection(test.name, keep);
        }
    }

    zo::ScopedLogCapture capture;
    std::unique_ptr<TestConfig> config;
    std::unique_ptr<BenchmarkService> service;
    std::unique_ptr<GuiStandIn> gui;
    ManualClock clock;
    HeldWait loadingWait;
    std::atomic<bool> mainsOnline{false};
    std::atomic<bool> screenUsable{true};
    std::atomic<int> screenChecks{0};
    EventLog workerOperations;
    EventLog offWorkerThread;
};

} // namespace svctest
