#pragma once
// Device configurations that tests and benchmarks pick by shape.

#include <qx/cl/configs.h>

#include <cstddef>
#include <vector>

namespace qcltest {

// The index of the first configuration of exactly two devices (on PoCL with
// POCL_DEVICES="pthread pthread"), or -1 when there is none.
inline int twoDeviceConfig()
{
    const std::vector<qx::cl::ConfigInfo> configs = qx::cl::getConfigs();
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (configs[i].devices.size() == 2)
            return int(i);
    }
    return -1;
}

} // namespace qcltest
