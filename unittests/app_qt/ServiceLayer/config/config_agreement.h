#pragma once
// The application's and a plug-in's device-configuration lists side by side.
// The plug-in is the probe built next to these tests (CONFIG_PROBE), loaded as
// the application loads test plug-ins (RTLD_LOCAL, its own OpenCL loader and
// enumeration), so the comparison crosses the real plug-in boundary.

#include "ServiceLayer/config/ConfigurationDetection.h"

#include <qx/cl/configs.h>
#include <testfw/testbase.h>
#include <tfw/apidefinition.h>
#include <zo/json.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

// One configuration as the plug-in reports it.
struct PluginConfig {
    std::string name;
    std::string type;
    bool enabled = false;
    std::string status;
    std::string version;
    std::vector<std::string> devices;  // of the enumeration entry
    std::vector<std::string> selected; // of the contexts the index selects
};

struct PluginView {
    std::string error; // the enumeration's error, empty when it succeeded
    std::vector<PluginConfig> configs;
};

inline std::vector<std::string> stringList(const zo::JsonValue& list)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back(list[i].string());
    return out;
}

inline std::string handleText(const void* handle)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%#llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return text;
}

// Runs the probe plug-in's test once and reads its report.
inline PluginView pluginConfigurations()
{
    static void* module = dlopen(CONFIG_PROBE, RTLD_NOW | RTLD_LOCAL);
    PluginView view;
    if (!module) {
        ADD_FAILURE() << "cannot load the probe plug-in: " << dlerror();
        return view;
    }
    auto factory = reinterpret_cast<TestFactoryFunction>(dlsym(module, "create_test_config_probe"));
    if (!factory) {
        ADD_FAILURE() << "the probe plug-in has no factory";
        return view;
    }
    TestFactoryResult created = factory();
    std::unique_ptr<tfw::TestBase> test(created.test);
    EXPECT_EQ(created.apiVersion, tfw::kTestApiVersion);
    test->setConfig("{}");
    EXPECT_TRUE(test->init());
    test->run();
    zo::JsonValue report;
    EXPECT_TRUE(report.fromString(test->result()));
    view.error = report["error"].string();
    const zo::JsonValue& configs = report["configs"];
    for (size_t i = 0; i < configs.size(); ++i) {
        PluginConfig config;
        config.name = configs[i]["name"].string();
        config.type = configs[i]["type"].string();
        config.enabled = configs[i]["enabled"].boolean();
        config.status = configs[i]["status"].string();
        config.version = configs[i]["version"].string();
        config.devices = stringList(configs[i]["devices"]);
        config.selected = stringList(report["selected"][i]);
        view.configs.push_back(config);
    }
    return view;
}

// The application's list against the plug-in's: the same length, and at
// every index the same name, type, state, API version and devices; the
// contexts that the plug-in creates for an index hold exactly those devices.
inline void expectAgreement(const std::vector<tfw::Configuration>& app)
{
    const PluginView plugin = pluginConfigurations();
    EXPECT_EQ(plugin.error, "");
    ASSERT_EQ(plugin.configs.size(), app.size());

    // The devices behind the application's list, from the copy of the
    // enumeration compiled into the application.
    const std::vector<qx::cl::ConfigInfo> appEntries = qx::cl::getConfigs();
    ASSERT_EQ(appEntries.size(), app.size());

    for (size_t i = 0; i < app.size(); ++i) {
        SCOPED_TRACE("configuration " + std::to_string(i) + ": " + app[i].name());
        const PluginConfig& p = plugin.configs[i];
        EXPECT_EQ(p.name, app[i].name());
        EXPECT_EQ(p.type, app[i].type());
        EXPECT_EQ(p.enabled, app[i].isEnabled());
        EXPECT_EQ(p.status, app[i].status());
        tfw::ApiDefinition pluginVersion(tfw::ApiDefinition::CL, -1, -1);
        pluginVersion.parseVersion(p.version);
        ASSERT_EQ(app[i].apiDefinitions().size(), 2u);
        EXPECT_EQ(app[i].apiDefinitions()[1], pluginVersion);

        std::vector<std::string> appDevices;
        for (cl_device_id device : appEntries[i].devices)
            appDevices.push_back(handleText(device));
        EXPECT_FALSE(appDevices.empty());
        EXPECT_EQ(p.devices, appDevices);
        EXPECT_EQ(p.selected, appDevices);
    }
}

} // namespace apptest
