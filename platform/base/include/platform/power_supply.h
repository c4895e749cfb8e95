#pragma once
// The kernel's power-supply devices (<root>/<name>/{type,scope,present,online,
// status,...}) and the rules that tell the machine's batteries and its mains
// power from a peripheral's: a system battery has type "Battery", a scope
// other than "Device" (mice and keyboards report that) and is not reported
// absent; mains power is a supply of type "Mains" or "USB..." whose scope is
// not "Device" and that is online.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PowerSupplyInfo {
    std::string name;          // the folder name, such as "BAT0" or "AC"
    std::string type;          // "Battery", "Mains", "USB", "USB_C", ...
    std::string scope;         // "System", "Device" or empty when not reported
    int present = -1;          // -1 when not reported
    int online = -1;           // -1 when not reported
    std::string status;        // "Charging", "Discharging", "Full", ... or empty
    std::string capacityLevel; // "Low", "Critical", "High", ... or empty
    std::string technology;    // "Li-ion", ... or empty
    std::string modelName;
    std::string manufacturer;
    // Raw values as the kernel reports them (µWh, µAh, µV, percent); -1 when
    // not reported.
    std::int64_t energyNow = -1, energyFull = -1, energyFullDesign = -1;
    std::int64_t chargeNow = -1, chargeFull = -1, chargeFullDesign = -1;
    std::int64_t voltageMinDesign = -1, voltageMaxDesign = -1;
    int capacity = -1;
};

// Every device below root with a readable type, sorted by name; empty when
// root cannot be read.
std::vector<PowerSupplyInfo> listPowerSupplies(const std::string& root = "/sys/class/power_supply");

bool isSystemBattery(const PowerSupplyInfo& supply);
bool isOnlineMains(const PowerSupplyInfo& supply);
// Whether any of the supplies is online mains power.
bool anyMainsOnline(const std::vector<PowerSupplyInfo>& supplies);

// A battery's charge now and when full, in one unit: energy, else charge,
// else the capacity percent. False when none is reported.
bool batteryCharge(const PowerSupplyInfo& battery, std::int64_t& now, std::int64_t& full);
// The battery's design capacity in mWh: energy_full_design, else
// charge_full_design times the design voltage. False when not reported.
bool batteryDesignMilliwattHours(const PowerSupplyInfo& battery, std::uint64_t& mwh);
// The design voltage in µV (minimum, else maximum). False when not reported.
bool batteryDesignVoltage(const PowerSupplyInfo& battery, std::int64_t& microvolts);

} // namespace platform
