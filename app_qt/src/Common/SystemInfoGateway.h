#pragma once
// Gateway to the system information of the machine.
// The order of the virtual operations is fixed.

#include <tfw/listrecords.h>

#include <vector>

namespace sysinf {
class Properties;
} // namespace sysinf

class SystemInfoGateway {
public:
    virtual ~SystemInfoGateway() = default;

    // Collects the complete store of device facts.
    virtual sysinf::Properties collect() = 0;
    // The OpenCL device configurations that the last collect detected (the
    // store holds their names and types); empty before the first. The
    // machine's configurations are detected once per collection, so the
    // store and the test repository never differ.
    virtual std::vector<tfw::Configuration> openCLConfigurations() = 0;
};
