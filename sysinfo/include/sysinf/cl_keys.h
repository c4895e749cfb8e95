#pragma once
// Key paths of the OpenCL platforms and devices in the store.

#include <string>

namespace sysinf {

// "api/cl/platforms/<platform>/<leaf>".
std::string clPlatformKey(int platform, const std::string& leaf);
// "api/cl/platforms/<platform>/devices/<device>/<leaf>".
std::string clDeviceKey(int platform, int device, const std::string& leaf);

} // namespace sysinf
