/*
 * Builds a power report from a directory laid out like the Linux power_supply class, one folder
 * per supply. Small helpers read the attribute files, and a single pass over the sorted folders
 * collects mains, charging and battery state. A missing attribute never ends the pass; it only
 * leaves that fact unknown.
 */
#include "rhx_power.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <vector>

namespace RHX {

namespace {

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buffer[256];
    in.read(buffer, sizeof(buffer));
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return true;
}

// Returns -1 for a missing, empty, overflowing or partly numeric file: "57" gives 57, "57%" gives
// -1. Callers therefore test for values of at least 0.
std::int64_t readNumber(const std::string& path)
{
    std::string text;
    if (!readText(path, text) || text.empty())
        return -1;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' ? value : -1;
}

} // namespace

PowerReport ReadPowerReport(const std::string& root)
{
    PowerReport report;
    std::vector<std::string> names;
    if (DIR* dir = opendir(root.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // Directory order is arbitrary. Sorting makes it predictable which battery is read last, and
    // the last one with usable readings fills the report.
    std::sort(names.begin(), names.end());
    bool mainsOnline = false;
    bool charging = false;
    for (const std::string& name : names) {
        const std::string folder = root + "/" + name;
        std::string type, scope, status;
        if (!readText(folder + "/type", type))
            continue;
        readText(folder + "/scope", scope);
        if (scope == "Device")
            continue;
        if ((type == "Mains" || type == "USB") && readNumber(folder + "/online") == 1)
            mainsOnline = true;
        // Only an explicit 0 rules a battery out; without a "present" file the number is -1 and it
        // counts.
        if (type != "Battery" || readNumber(folder + "/present") == 0)
            continue;
        report.hasSystemBattery = true;
        readText(folder + "/status", status);
        charging = status == "Charging";
        const std::int64_t energyNow = readNumber(folder + "/energy_now");
        const std::int64_t energyFull = readNumber(folder + "/energy_full");
        const std::int64_t chargeNow = readNumber(folder + "/charge_now");
        const std::int64_t chargeFull = readNumber(folder + "/charge_full");
        const std::int64_t capacity = readNumber(folder + "/capacity");
        // Energy is preferred, then charge, then percent. A full value of 0 is refused, so full is
        // above 0 whenever hasCapacity is set.
        if (energyNow >= 0 && energyFull > 0) {
            report.hasCapacity = true;
            report.remaining = static_cast<double>(energyNow);
            report.full = static_cast<double>(energyFull);
        } else if (chargeNow >= 0 && chargeFull > 0) {
            report.hasCapacity = true;
            report.remaining = static_cast<double>(chargeNow);
            report.full = static_cast<double>(chargeFull);
        } else if (capacity >= 0 && capacity <= 100) {
            report.hasCapacity = true;
            report.remaining = static_cast<double>(capacity);
            report.full = 100.0;
        }
    }
    // With no system battery found, even because root could not be opened, the machine counts as
    // plugged in.
    report.powerConnected = !report.hasSystemBattery || mainsOnline || charging;
    return report;
}

} // namespace RHX
