/*
 * Builds the configuration records offered for a test run from two sources: the OpenCL enumeration
 * and the system-information store. The OpenCL and the OpenGL path share the helpers for the
 * OpenGL version and the battery, so both describe the machine alike. The functions return fresh
 * vectors or records and can be called in any order once the store has been filled.
 */
#include "ServiceLayer/config/ConfigurationDetection.h"

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <sysinf/keys.h>
#include <tfw/apidefinition.h>
#include <zo/format.h>
#include <zo/log.h>

namespace ConfigurationDetection {

namespace {

const char* const kBatteryFeature = "battery";
const char* const kSingleContextFeature = "single_context";

tfw::ApiDefinition apiDefinition(int32_t type, const std::string& versionText)
{
    tfw::ApiDefinition definition;
    definition.setType(type);
    definition.parseVersion(versionText);
    return definition;
}

tfw::ApiDefinition openGLDefinition(const sysinf::Properties& store)
{
    return apiDefinition(tfw::ApiDefinition::GL, store.getString(sysinf::keys::gl::versionFeature, "0.0"));
}

// Tests that the key exists, not its value, so a battery at level 0 still counts.
bool hasBattery(const sysinf::Properties& store)
{
    return store.has(sysinf::keys::battery::level);
}

} // namespace

std::vector<tfw::Configuration> openCLConfigurations(const sysinf::Properties& store)
{
    std::vector<qx::cl::ConfigInfo> entries;
    try {
        // Only the enumeration's own exception type is turned into an empty list; another
        // exception, such as a failed allocation, reaches the caller.
        entries = qx::cl::getConfigs();
    } catch (const qx::cl::Exception& e) {
        // The plug-ins' enumeration fails alike, so no index is offered.
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("OpenCL configurations could not be enumerated: %s", e.text));
        return {};
    }

    const tfw::ApiDefinition openGL = openGLDefinition(store);
    const bool battery = hasBattery(store);
    std::vector<tfw::Configuration> configurations;
    configurations.reserve(entries.size());
    // One record per entry, in the same order: leaving an entry out would shift the index of those
    // after it, and a plug-in would then open different devices.
    for (const qx::cl::ConfigInfo& entry : entries) {
        tfw::Configuration configuration;
        configuration.setApiDefinitions({openGL, apiDefinition(tfw::ApiDefinition::CL, entry.version)});
        std::vector<std::string> features;
        // Nothing sorts the features afterwards; their order comes from the order of these tests.
        // A new feature has to be inserted at its alphabetical place.
        if (battery)
            features.push_back(kBatteryFeature);
        if (entry.devices.size() == 1)
            features.push_back(kSingleContextFeature);
        configuration.setFeatures(features);
        configuration.setName(entry.name);
        configuration.setType(entry.type);
        configuration.setStatus(entry.status);
        configuration.setEnabled(entry.enabled);
        configurations.push_back(configuration);
    }
    return configurations;
}

tfw::Configuration openGLConfiguration(const sysinf::Properties& store)
{
    tfw::Configuration configuration;
    configuration.setName(store.getString(sysinf::keys::gl::renderer, ""));
    configuration.setType("dGPU");
    configuration.setApiDefinitions({openGLDefinition(store)});
    std::vector<std::string> features;
    if (hasBattery(store))
        features.push_back(kBatteryFeature);
    configuration.setFeatures(features);
    configuration.setEnabled(true);
    configuration.setStatus("");
    return configuration;
}

std::vector<std::string> serverNotSupportedTests(const sysinf::Properties& store)
{
    // The closing '/' keeps out keys that merely begin with the same text, and its length is part
    // of what is cut off below.
    const std::string prefix = sysinf::keys::server::notSupported + "/";
    std::vector<std::string> tests;
    for (sysinf::Properties::Iterator it = store.iterate(prefix); !it.atEnd(); it.next()) {
        const std::string rest = it.key().substr(prefix.size());
        // "server/not_supported/abc/reason" leaves "abc/reason" and then "abc". Without a further
        // '/', find returns npos and substr keeps the whole rest.
        tests.push_back(rest.substr(0, rest.find('/')));
    }
    return tests;
}

} // namespace ConfigurationDetection
