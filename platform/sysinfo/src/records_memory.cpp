/*
 * Reports memory banks from the firmware's SMBIOS table and falls back to the kernel's MemTotal
 * when that table cannot be read or yields no records. The result is empty when neither source
 * gives a value.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <locale>
#include <sstream>

namespace platform {

using namespace sysfs;

// ---------------------------------------------------------------------------
// Memory

std::vector<Record> readPhysicalMemory(const std::string& root)
{
    std::vector<uint8_t> table;
    if (readBytes(rootedPath(root, "/sys/firmware/dmi/tables/DMI"), table, 4 << 20)) {
        std::vector<Record> records = parseSmbiosMemoryDevices(table);
        if (!records.empty()) {
            return records;
        }
    }
    // Without readable banks: one bank of the whole memory, of no known type.
    std::vector<Record> records;
    std::string text;
    if (!readFile(rootedPath(root, "/proc/meminfo"), text, 256 * 1024)) {
        return records;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!startsWith(line, "MemTotal:")) {
            continue;
        }
        std::istringstream in(line.substr(9));
        // The classic locale keeps digit grouping of the global locale out of the number.
        in.imbue(std::locale::classic());
        uint64_t kib = 0;
        std::string unit;
        if (in >> kib) {
            in >> unit;
            // A kB line of 16384 becomes 16777216 bytes; an unfamiliar unit leaves the number
            // unscaled.
            uint64_t bytes = (unit == "kB" || unit.empty()) ? kib * 1024 : kib;
            Record record;
            record.setText("Capacity", std::to_string(bytes));
            records.push_back(record);
        }
        break;
    }
    return records;
}

} // namespace platform
