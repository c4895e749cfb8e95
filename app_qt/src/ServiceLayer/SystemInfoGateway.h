#pragma once
// Gateway to the system information of the machine.
// The order of the virtual operations is fixed.

#include "ServiceLayer/ConfigurationDetection.h"

#include <string>
#include <vector>

namespace sysinf {
class Properties;
} // namespace sysinf

class SystemInfoGateway {
public:
    virtual ~SystemInfoGateway();

    // Collects the complete store of device facts.
    virtual sysinf::Properties collect() = 0;

    // What the collected store says about the machine's device
    // configurations (one enumeration shared with the plug-ins).
    std::vector<tfw::Configuration> openCLConfigurations(const sysinf::Properties& store) const
    {
        return ConfigurationDetection::openCLConfigurations(store);
    }
    tfw::Configuration openGLConfiguration(const sysinf::Properties& store) const
    {
        return ConfigurationDetection::openGLConfiguration(store);
    }
    std::vector<std::string> serverNotSupportedTests(const sysinf::Properties& store) const
    {
        return ConfigurationDetection::serverNotSupportedTests(store);
    }
};
