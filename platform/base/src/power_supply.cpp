/*
 * Reads each supply's attribute files into one record and answers the battery and mains questions
 * from such records alone, without touching the files again. A numeric field keeps its -1 when its
 * file is missing or unusable, and the later functions rely on that to tell an absent value from a
 * real zero. The battery functions try the reported quantities in a fixed order and stop at the
 * first usable one.
 */
#include <platform/power_supply.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

namespace platform {

namespace {

void readNumber(const std::string& path, std::int64_t& value)
{
    std::int64_t parsed = 0;
    // The target is assigned only after a successful parse, so a failed read leaves the default of
    // the field.
    if (sysfs::readInt(path, parsed))
        value = parsed;
}

void readNumber(const std::string& path, int& value)
{
    std::int64_t parsed = 0;
    // The range is checked before narrowing to int: 4294967297 would otherwise typically turn into
    // 1 and make a supply look online.
    if (sysfs::readInt(path, parsed) && parsed >= -1 && parsed <= 1000000)
        value = static_cast<int>(parsed);
}

} // namespace

std::vector<PowerSupplyInfo> listPowerSupplies(const std::string& root)
{
    std::vector<PowerSupplyInfo> supplies;
    for (const std::string& name : sysfs::listFolder(root)) {
        const std::string folder = root + "/" + name;
        PowerSupplyInfo info;
        info.name = name;
        // Only the type is required. The results of the reads below are ignored because a device
        // reports just the attributes it has.
        if (!sysfs::readText(folder + "/type", info.type))
            continue;
        sysfs::readText(folder + "/scope", info.scope);
        sysfs::readText(folder + "/status", info.status);
        sysfs::readText(folder + "/capacity_level", info.capacityLevel);
        sysfs::readText(folder + "/technology", info.technology);
        sysfs::readText(folder + "/model_name", info.modelName);
        sysfs::readText(folder + "/manufacturer", info.manufacturer);
        readNumber(folder + "/present", info.present);
        readNumber(folder + "/online", info.online);
        readNumber(folder + "/energy_now", info.energyNow);
        readNumber(folder + "/energy_full", info.energyFull);
        readNumber(folder + "/energy_full_design", info.energyFullDesign);
        readNumber(folder + "/charge_now", info.chargeNow);
        readNumber(folder + "/charge_full", info.chargeFull);
        readNumber(folder + "/charge_full_design", info.chargeFullDesign);
        readNumber(folder + "/voltage_min_design", info.voltageMinDesign);
        readNumber(folder + "/voltage_max_design", info.voltageMaxDesign);
        readNumber(folder + "/capacity", info.capacity);
        supplies.push_back(std::move(info));
    }
    return supplies;
}

bool isSystemBattery(const PowerSupplyInfo& supply)
{
    // An unreported presence (-1) counts as present; only an explicit 0 rules the battery out.
    return supply.type == "Battery" && supply.scope != "Device" && supply.present != 0;
}

bool isOnlineMains(const PowerSupplyInfo& supply)
{
    return (supply.type == "Mains" || startsWith(supply.type, "USB")) && supply.scope != "Device" &&
           supply.online == 1;
}

bool anyMainsOnline(const std::vector<PowerSupplyInfo>& supplies)
{
    for (const PowerSupplyInfo& supply : supplies)
        if (isOnlineMains(supply))
            return true;
    return false;
}

bool batteryCharge(const PowerSupplyInfo& battery, std::int64_t& now, std::int64_t& full)
{
    // Both values must come from the same pair, so units are never mixed. An empty battery (now 0)
    // is valid, but full must be above zero, which lets a caller divide by it. With energy_now
    // present and energy_full missing, the charge pair is tried next.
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

bool batteryDesignVoltage(const PowerSupplyInfo& battery, std::int64_t& microvolts)
{
    if (battery.voltageMinDesign > 0) {
        microvolts = battery.voltageMinDesign;
        return true;
    }
    if (battery.voltageMaxDesign > 0) {
        microvolts = battery.voltageMaxDesign;
        return true;
    }
    return false;
}

bool batteryDesignMilliwattHours(const PowerSupplyInfo& battery, std::uint64_t& mwh)
{
    if (battery.energyFullDesign > 0) {
        // From µWh to mWh, rounded down: 57000000 becomes 57000.
        mwh = static_cast<std::uint64_t>(battery.energyFullDesign) / 1000;
        return true;
    }
    std::int64_t voltage = 0;
    if (battery.chargeFullDesign > 0 && batteryDesignVoltage(battery, voltage)) {
        // µAh × µV = 10^-12 Wh; mWh is 10^-3 Wh.
        mwh = static_cast<std::uint64_t>(battery.chargeFullDesign) * static_cast<std::uint64_t>(voltage) /
              1000000000ull;
        return true;
    }
    return false;
}

} // namespace platform
