/*
 * Builds one record for each system battery found among the power supplies under the root, in a
 * full or a portable form. The whole list is read first, because whether mains power is online
 * feeds the status code of every battery. Two lookup functions turn the kernel's texts into
 * numeric codes. Properties whose source value is missing are left out, so readers can keep their
 * defaults.
 */
#include <platform/sysinfo/linux_records.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <platform/power_supply.h>

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------------------
// Batteries

uint32_t batteryStatusCode(const std::string& status, const std::string& capacityLevel, bool powerOnline)
{
    // The capacity level refines the code: "Charging" with "Low" gives 8, and with no listed level
    // 6. Matching is exact, including case.
    if (status == "Charging") {
        if (capacityLevel == "Critical") {
            return 9;
        }
        if (capacityLevel == "Low") {
            return 8;
        }
        if (capacityLevel == "High") {
            return 7;
        }
        return 6;
    }
    if (status == "Full") {
        return 3;
    }
    if (status == "Discharging") {
        if (capacityLevel == "Critical") {
            return 5;
        }
        if (capacityLevel == "Low") {
            return 4;
        }
        // "High" has no code of its own while discharging and ends here too.
        return 1;
    }
    // "Not charging", "Unknown": on mains when power is online.
    return powerOnline ? 2 : 1;
}

uint32_t batteryChemistryCode(const std::string& technology)
{
    static const std::pair<const char*, uint32_t> table[] = {
        {"Unknown", 2}, {"Lead-Acid", 3}, {"Pb", 3}, {"NiCd", 4}, {"NiMH", 5}, {"Li-ion", 6}, {"Li-poly", 8},
    };
    for (const auto& entry : table) {
        if (technology == entry.first) {
            return entry.second;
        }
    }
    // A text outside the table gives 1, while the literal "Unknown" gives 2.
    return 1;
}

std::vector<Record> readBatteries(const std::string& root, bool portable)
{
    std::vector<Record> records;
    const std::vector<PowerSupplyInfo> supplies =
        listPowerSupplies(rootedPath(root, "/sys/class/power_supply"));
    const bool powerOnline = anyMainsOnline(supplies);
    for (const PowerSupplyInfo& battery : supplies) {
        if (!isSystemBattery(battery)) {
            continue;
        }
        Record record;
        record.setText("Name", battery.modelName.empty() ? battery.name : battery.modelName);
        if (!portable) {
            // Trimming removes the joining blank when one part is missing. With both missing the
            // text is empty and the fixed description is used.
            const std::string description = trim(battery.manufacturer + " " + battery.modelName);
            record.setText("DeviceID", battery.name);
            record.setText("Caption", battery.name);
            record.setText("Description",
                           description.empty() ? std::string("Internal Battery") : description);
        }
        if (!battery.status.empty()) {
            record.setUInt("BatteryStatus",
                           batteryStatusCode(battery.status, battery.capacityLevel, powerOnline));
        }
        if (!battery.technology.empty()) {
            record.setUInt("Chemistry", batteryChemistryCode(battery.technology));
        }
        uint64_t designMwh = 0;
        if (batteryDesignMilliwattHours(battery, designMwh) && designMwh > 0) {
            // Limited before narrowing; otherwise 0x100000000 would wrap to 0.
            record.setUInt("DesignCapacity",
                           static_cast<uint32_t>(std::min<uint64_t>(designMwh, 0xFFFFFFFEu)));
            if (portable) {
                record.setUInt("CapacityMultiplier", 1);
            }
        }
        int64_t microvolts = 0;
        if (batteryDesignVoltage(battery, microvolts)) {
            // Microvolts become whole millivolts, stored as text: 11400000 gives "11400".
            record.setText("DesignVoltage", std::to_string(microvolts / 1000));
        }
        int64_t now = 0, full = 0;
        if (!portable && batteryCharge(battery, now, full) && now >= 0) {
            // Adding half of full rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67,
            // not 66. The division relies on batteryCharge succeeding only with a non-zero full.
            const int64_t percent = (now * 100 + full / 2) / full;
            // The charge can exceed the stated full value, so 105 of 100 is reported as 100.
            record.setUInt("EstimatedChargeRemaining",
                           static_cast<uint32_t>(std::min<int64_t>(percent, 100)));
        }
        records.push_back(record);
    }
    return records;
}

} // namespace platform
