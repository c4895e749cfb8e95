#include "ServiceLayer/session/BatteryStatus.h"

#include <platform/session/power_supply.h>

#include <cstdint>

namespace {

const char* const kPowerSupplyRoot = "/sys/class/power_supply";

bool isSystemBattery(const platform::PowerSupplyInfo& supply)
{
    return supply.type == "Battery" && supply.scope != "Device" && supply.present != 0;
}

bool isOnlineMains(const platform::PowerSupplyInfo& supply)
{
    return (supply.type == "Mains" || supply.type == "USB") && supply.scope != "Device" && supply.online == 1;
}

// The battery's charge and full charge in one unit; false when not reported.
bool readCapacity(const platform::PowerSupplyInfo& battery, std::int64_t& now, std::int64_t& full)
{
    if (battery.energyNow >= 0 && battery.energyFull > 0) {
        now = battery.energyNow;
        full = battery.energyFull;
        return true;
    }
    if (battery.chargeNow >= 0 && battery.chargeFull > 0) {
        now = battery.chargeNow;
        full = battery.chargeFull;
        return true;
    }
    if (battery.capacity >= 0 && battery.capacity <= 100) {
        now = battery.capacity;
        full = 100;
        return true;
    }
    return false;
}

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
    bool mainsOnline = false;
    for (const platform::PowerSupplyInfo& supply : supplies)
        mainsOnline = mainsOnline || isOnlineMains(supply);

    std::int64_t capacity = 0;
    std::int64_t fullCapacity = 0;
    for (const platform::PowerSupplyInfo& battery : supplies) {
        if (!isSystemBattery(battery))
            continue;
        status.m_isCharging = battery.status == "Charging";
        status.m_isPowerOnline = mainsOnline || status.m_isCharging;
        std::int64_t now = 0;
        std::int64_t full = 0;
        if (readCapacity(battery, now, full)) {
            capacity = now;
            fullCapacity = full;
        }
    }
    if (fullCapacity != 0)
        status.m_level = static_cast<double>(static_cast<float>(capacity) / static_cast<float>(fullCapacity));
}

bool hasBattery()
{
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
