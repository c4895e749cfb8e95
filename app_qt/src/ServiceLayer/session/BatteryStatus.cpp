/*
 * Turns the power-supply list into two flags and a charge level in a single pass, and forwards the
 * network questions to the platform library. Both constructors end in the two-argument query,
 * which writes into the object's default values.
 */
#include "ServiceLayer/session/BatteryStatus.h"

#include <platform/power_supply.h>
#include <platform/session/network.h>

#include <cstdint>

namespace {

const char* const kPowerSupplyRoot = "/sys/class/power_supply";

} // namespace

BatteryStatus::BatteryStatus() : BatteryStatus(kPowerSupplyRoot) {}

BatteryStatus::BatteryStatus(const std::string& powerSupplyRoot)
{
    query(*this, powerSupplyRoot);
}

void BatteryStatus::query(BatteryStatus& status)
{
    query(status, kPowerSupplyRoot);
}

void BatteryStatus::query(BatteryStatus& status, const std::string& powerSupplyRoot)
{
    const std::vector<platform::PowerSupplyInfo> supplies = platform::listPowerSupplies(powerSupplyRoot);
    const bool mainsOnline = platform::anyMainsOnline(supplies);

    std::int64_t capacity = 0;
    std::int64_t fullCapacity = 0;
    for (const platform::PowerSupplyInfo& battery : supplies) {
        if (!platform::isSystemBattery(battery))
            continue;
        status.m_isCharging = battery.status == "Charging";
        // A charging battery implies external power even when no mains supply reports itself
        // online.
        status.m_isPowerOnline = mainsOnline || status.m_isCharging;
        std::int64_t now = 0;
        std::int64_t full = 0;
        if (platform::batteryCharge(battery, now, full)) {
            capacity = now;
            fullCapacity = full;
        }
    }
    // Without a full charge the division is skipped and the level keeps its earlier value, -1.0 on
    // a new object. A charge of 30 out of 40 gives 0.75.
    if (fullCapacity != 0)
        status.m_level = static_cast<double>(static_cast<float>(capacity) / static_cast<float>(fullCapacity));
}

bool hasBattery()
{
    // Reads the devices anew on each call.
    return BatteryStatus().hasLevel();
}

bool isInternetConnected()
{
    return platform::anyNetworkInterfaceUp();
}

bool isInternetConnected(const std::string& netRoot)
{
    return platform::anyNetworkInterfaceUp(netRoot);
}
