#pragma once
// Whether the machine has a network connection, from the kernel's network
// interfaces (<root>/<name>/operstate).

#include <string>

namespace platform {

// Whether any network interface below root other than the loopback one is up.
bool anyNetworkInterfaceUp(const std::string& root = "/sys/class/net");

} // namespace platform
