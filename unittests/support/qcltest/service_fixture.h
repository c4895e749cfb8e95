#pragma once
// The fixture of the service tests: a configuration in a temporary folder, a
// service with its real worker thread, the GUI stand-in, a clock for the
// loading screen that does not wait, and the captured log.

#include "service_test_support.h"

#include <zo/log.h>

#include <atomic>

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
        probes.session.sleep = [this](qint64 ms) { clock.sleep(ms); };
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
    std::atomic<bool> mainsOnline{false};
    std::atomic<bool> screenUsable{true};
    std::atomic<int> screenChecks{0};
    EventLog workerOperations;
    EventLog offWorkerThread;
};

} // namespace svctest
