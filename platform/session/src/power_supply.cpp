/*
 * Collects the power supplies below a root folder, one record per entry with a readable type, and
 * separately tells whether a network interface is up. Attributes a supply does not offer keep the
 * defaults of its record, so a partly filled record is normal. An unreadable root gives an empty
 * list or false.
 */
#include <platform/session/power_supply.h>

#include "sysfs_text.h"

namespace platform {

namespace {

// Parses into a local first, so a missing or malformed file leaves the caller's default in place.
void readInt(const std::string& path, std::int64_t& value)
{
    std::int64_t parsed = 0;
    if (sysfs::readInt(path, parsed))
        value = parsed;
}

// Values outside -1..1000000 are ignored like unreadable ones, which also keeps the narrowing to
// int lossless.
void readInt(const std::string& path, int& value)
{
    std::int64_t parsed = 0;
    if (sysfs::readInt(path, parsed) && parsed >= -1 && parsed <= 1000000)
        value = static_cast<int>(parsed);
}

} // namespace

std::vector<PowerSupplyInfo> listPowerSupplies(const std::string& root)
{
    std::vector<PowerSupplyInfo> supplies;
    std::vector<std::string> names;
    if (!sysfs::listFolder(root, names))
        return supplies;
    for (const std::string& name : names) {
        std::string folder = root + "/" + name;
        PowerSupplyInfo info;
        info.name = name;
        // The type is the only required attribute; an entry without it is left out.
        if (!sysfs::readText(folder + "/type", info.type))
            continue;
        sysfs::readText(folder + "/scope", info.scope);
        sysfs::readText(folder + "/status", info.status);
        readInt(folder + "/present", info.present);
        readInt(folder + "/online", info.online);
        readInt(folder + "/energy_now", info.energyNow);
        readInt(folder + "/energy_full", info.energyFull);
        readInt(folder + "/charge_now", info.chargeNow);
        readInt(folder + "/charge_full", info.chargeFull);
        readInt(folder + "/capacity", info.capacity);
        supplies.push_back(std::move(info));
    }
    return supplies;
}

bool anyNetworkInterfaceUp(const std::string& root)
{
    std::vector<std::string> names;
    if (!sysfs::listFolder(root, names))
        return false;
    for (const std::string& name : names) {
        // Loopback says nothing about a connection to the outside.
        if (name == "lo")
            continue;
        std::string state;
        if (sysfs::readText(root + "/" + name + "/operstate", state) && state == "up")
            return true;
    }
    return false;
}

} // namespace platform
