#pragma once
// The machine's power state as the engine's battery query needs it, read
// from a tree shaped like /sys/class/power_supply.

#include <string>

namespace RHX {

struct PowerReport {
    bool hasSystemBattery = false;
    // The last system battery's charge and full charge, in one unit.
    bool hasCapacity = false;
    double remaining = 0.0;
    double full = 0.0;
    // Mains power (or a charging battery); true without a system battery.
    bool powerConnected = true;
};

PowerReport ReadPowerReport(const std::string& powerSupplyRoot);

} // namespace RHX
