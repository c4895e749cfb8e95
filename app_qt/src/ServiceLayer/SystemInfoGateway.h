#pragma once
// Gateway to the system information of the machine.
// The order of the virtual operations is fixed.

namespace sysinf {
class Properties;
} // namespace sysinf

class SystemInfoGateway {
public:
    virtual ~SystemInfoGateway() = default;

    // Collects the complete store of device facts.
    virtual sysinf::Properties collect() = 0;
};
