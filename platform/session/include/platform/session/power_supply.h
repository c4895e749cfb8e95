#pragma once
// The kernel's power-supply devices (<root>/<name>/{type,scope,present,
// online,status,energy_now,energy_full,charge_now,charge_full,capacity}).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PowerSupplyInfo {
    std::string name;
    std::string type;   // "Battery", "Mains", "USB", ...
    std::string scope;  // "System", "Device" or empty when not reported
    int present = -1;   // -1 when not reported
    int online = -1;    // -1 when not reported
    std::string status; // "Charging", "Discharging", "Full", ... or empty
    std::int64_t energyNow = -1, energyFull = -1;
    std::int64_t chargeNow = -1, chargeFull = -1;
    int capacity = -1; // percent
};

// Every device below root, sorted by name; empty when root cannot be read.
std::vector<PowerSupplyInfo> listPowerSupplies(const std::string& root = "/sys/class/power_supply");

// Whether any network interface below root other than the loopback one is up.
bool anyNetworkInterfaceUp(const std::string& root = "/sys/class/net");

} // namespace platform
