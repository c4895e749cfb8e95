/*
 * Folds the supplies listed under one root into a single report, testing each with the platform
 * helpers and letting a later system battery overwrite an earlier one's figures.
 */
#include "base/rhx_power.h"

#include <platform/power_supply.h>

#include <cstdint>
#include <vector>

namespace RHX {

PowerReport ReadPowerReport(const std::string& powerSupplyRoot)
{
    const std::vector<platform::PowerSupplyInfo> supplies = platform::listPowerSupplies(powerSupplyRoot);
    PowerReport report;
    bool charging = false;
    for (const platform::PowerSupplyInfo& battery : supplies) {
        if (!platform::isSystemBattery(battery))
            continue;
        report.hasSystemBattery = true;
        charging = battery.status == "Charging";
        std::int64_t now = 0;
        std::int64_t full = 0;
        if (platform::batteryCharge(battery, now, full)) {
            report.hasCapacity = true;
            report.remaining = static_cast<double>(now);
            report.full = static_cast<double>(full);
        }
    }
    // No system battery counts as mains power, so a desktop with an empty list reports connected;
    // a charging battery counts even when no mains supply is online.
    report.powerConnected = !report.hasSystemBattery || platform::anyMainsOnline(supplies) || charging;
    return report;
}

} // namespace RHX
