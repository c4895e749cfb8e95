#pragma once
// Shared parts of the selection-view tests: the real benchmark service, built
// but not started, on the service tests' configuration (folders in a
// temporary folder, scripted gateways: the offline edition) or on a
// networked-edition configuration with the same folders; list updates from a
// real test repository; the service's request lines from the log.

#include "PresentationLayer/TestListModel.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/TestRepository.h"

#include <qcltest/service_test_support.h>
#include <qcltest/repository_support.h>

#include <zo/log.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace selectiontest {

// The networked edition over the folders and scripted gateways of a
// TestConfig.
class CommunityTestConfig : public CommunityApplicationConfig {
public:
    explicit CommunityTestConfig(svctest::TestConfig& folders) : m_folders(folders) {}
    std::string configPath() const override { return m_folders.configPath(); }
    std::string dataPath() const override { return m_folders.dataPath(); }
    std::string pluginPath() const override { return m_folders.pluginPath(); }
    std::string imagePath() const override { return m_folders.imagePath(); }
    std::string appDataPath() const override { return m_folders.appDataPath(); }
    std::string synchronizationPath() const override { return m_folders.synchronizationPath(); }
    std::unique_ptr<SystemInfoGateway> createSystemInfoGateway() override
    {
        return m_folders.createSystemInfoGateway();
    }
    std::unique_ptr<NetworkGateway> createNetworkGateway() override
    {
        return m_folders.createNetworkGateway();
    }
    std::unique_ptr<TestDataGateway> createTestDataGateway() override
    {
        return m_folders.createTestDataGateway();
    }
    std::unique_ptr<TestRunner> createTestRunner() override { return m_folders.createTestRunner(); }

private:
    svctest::TestConfig& m_folders;
};

// The update that the worker sends for the repository's test list.
inline ListUpdate listUpdate(const TestRepository& repository, int32_t flags = ListUpdate::kTestListFlags)
{
    ListUpdate update;
    update.update(repository, flags);
    return update;
}

// A configuration of the given type, as the detection describes a device.
inline tfw::Configuration typedDevice(const std::string& name, const std::string& type, bool enabled = true)
{
    tfw::Configuration configuration = testexec::device(name, true, enabled);
    configuration.setType(type);
    return configuration;
}

// The service's request lines ("setTestSelection: ...", "runAllTests", ...)
// among the captured log lines, in order.
inline std::vector<std::string> requests(zo::ScopedLogCapture& capture)
{
    static const char* const kRequests[] = {
        "setTestSelection:", "setGroupSelection:", "selectConfiguration:", "runAllTests", "runSelectedTests"};
    std::vector<std::string> out;
    for (const std::string& line : capture.sink().lines())
        for (const char* request : kRequests)
            if (line.rfind(request, 0) == 0)
                out.push_back(line);
    return out;
}

// The fixture list: two devices' worth of tests in two groups, a two-variant
// test, and a group whose first test runs alone.
inline std::vector<testexec::Entry> fixtureEntries()
{
    testexec::Entry twoVariants("ocl_pair", "group_a", 1);
    twoVariants.variants = {"", "_off"};
    return {twoVariants, testexec::Entry("ocl_single", "group_a", 2),
            testexec::Entry("ocl_solo", "group_b", 3, {"runalone"}),
            testexec::Entry("ocl_after", "group_b", 4)};
}

} // namespace selectiontest
