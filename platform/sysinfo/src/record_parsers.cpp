/*
 * Parses content that was already read, with no file access of its own: os-release text, cpuinfo
 * text, the SMBIOS table and a pci.ids list. Malformed input raises no error; lines that do not
 * fit are skipped, and a damaged table ends the walk with the devices found so far. The parsers
 * share no state, and the only link between them is that the SMBIOS walk uses classicMemoryType
 * for one property.
 */
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace platform {

using sysfs::parseUnsigned;

std::map<std::string, std::string> parseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            continue;
        }
        std::string key = line.substr(0, eq);
        std::string raw = line.substr(eq + 1);
        std::string value;
        // A quoted value ends at the matching quote and the rest of the line is dropped. Without a
        // closing quote it runs to the end of the line.
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            char quote = raw[0];
            for (size_t i = 1; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == quote) {
                    break;
                }
                // Backslash escapes count inside double quotes but not inside single quotes, where
                // the backslash is kept as text.
                if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
                    c = raw[++i];
                }
                value.push_back(c);
            }
        } else {
            for (size_t i = 0; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == '\\' && i + 1 < raw.size()) {
                    c = raw[++i];
                }
                value.push_back(c);
            }
        }
        // When a key is repeated, the last line wins.
        values[key] = value;
    }
    return values;
}

std::vector<CpuInfoBlock> parseCpuInfo(const std::string& text)
{
    std::vector<CpuInfoBlock> blocks;
    CpuInfoBlock current;
    std::istringstream lines(text);
    std::string line;
    // Closes the current block. The emptiness test keeps several blank lines in a row from
    // producing empty blocks.
    auto flush = [&]() {
        if (!current.fields.empty()) {
            blocks.push_back(current);
            current.fields.clear();
        }
    };
    while (std::getline(lines, line)) {
        if (trim(line).empty()) {
            flush();
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Splits at the first colon only, so a value may contain colons itself.
        current.fields[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    // The last block may not be followed by a blank line.
    flush();
    return blocks;
}

bool classicMemoryType(uint32_t smbiosType, uint32_t& code)
{
    // SMBIOS 0x03 DRAM .. 0x11 RDRAM and the DDR kinds that the classic
    // table names; other, unknown and newer kinds have no code.
    static const std::pair<uint32_t, uint32_t> table[] = {
        {0x03, 2},  {0x04, 6},  {0x05, 7},  {0x06, 8},  {0x07, 9},  {0x08, 10}, {0x09, 11},
        {0x0A, 12}, {0x0B, 13}, {0x0C, 14}, {0x0D, 15}, {0x0E, 16}, {0x0F, 17}, {0x10, 18},
        {0x11, 19}, {0x12, 20}, {0x13, 21}, {0x14, 22}, {0x18, 24}, {0x19, 25}, {0x1A, 26},
    };
    for (const auto& entry : table) {
        if (entry.first == smbiosType) {
            code = entry.second;
            return true;
        }
    }
    return false;
}

std::vector<Record> parseSmbiosMemoryDevices(const std::vector<uint8_t>& table)
{
    // Keeps the handle of the owning array beside the record, because the array's use may only be
    // known later in the walk.
    struct Device {
        uint16_t array = 0xFFFF;
        Record record;
    };
    std::vector<Device> devices;
    std::set<uint16_t> systemArrays;
    std::set<uint16_t> otherArrays;
    const size_t size = table.size();
    // Little-endian reads without a bounds check: bytes 0x10 0x27 give 0x2710. The length tests
    // before each use must cover the highest offset read.
    auto word = [&](size_t at) { return static_cast<uint16_t>(table[at] | (table[at + 1] << 8)); };
    auto dword = [&](size_t at) {
        return static_cast<uint32_t>(table[at]) | (static_cast<uint32_t>(table[at + 1]) << 8) |
               (static_cast<uint32_t>(table[at + 2]) << 16) | (static_cast<uint32_t>(table[at + 3]) << 24);
    };

    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t type = table[at];
        const uint8_t length = table[at + 1];
        // The length includes the 4-byte header, so a smaller value is corrupt, and a larger one
        // may run past the table. Either ends the walk.
        if (length < 4 || at + length > size) {
            break;
        }
        // The string set follows the formatted area and ends with two NULs.
        size_t end = at + length;
        // Two NULs also follow a structure that has no strings, so the search starts right behind
        // the formatted area.
        while (end + 1 < size && !(table[end] == 0 && table[end + 1] == 0)) {
            ++end;
        }
        if (end + 1 >= size) {
            break;
        }
        const size_t next = end + 2;

        // Type 16 describes a memory array and use 0x03 means system memory. The word at offset 2
        // is the array's own handle, which type 17 devices name at offset 4.
        if (type == 16 && length >= 0x06) {
            (table[at + 0x05] == 0x03 ? systemArrays : otherArrays).insert(word(at + 2));
        } else if (type == 17 && length >= 0x15) {
            Device device;
            device.array = word(at + 0x04);
            // 0 means an empty slot. 0xFFFF means unknown size: the device is kept, but without a
            // Capacity.
            const uint16_t sizeField = word(at + 0x0C);
            bool installed = sizeField != 0;
            if (installed && sizeField != 0xFFFF) {
                uint64_t bytes = 0;
                // 0x7FFF refers to the 32-bit size in MiB at 0x1C. Otherwise the top bit selects
                // KiB: 0x8200 is 512 KiB, or 524288 bytes, while 0x4000 is 16384 MiB, or
                // 17179869184 bytes.
                if (sizeField == 0x7FFF && length >= 0x20) {
                    bytes = static_cast<uint64_t>(dword(at + 0x1C) & 0x7FFFFFFFu) << 20;
                } else if (sizeField & 0x8000) {
                    bytes = static_cast<uint64_t>(sizeField & 0x7FFF) << 10;
                } else {
                    bytes = static_cast<uint64_t>(sizeField) << 20;
                }
                installed = bytes != 0;
                device.record.setText("Capacity", std::to_string(bytes));
            }
            const uint32_t smbiosType = table[at + 0x12];
            device.record.setUInt("SMBIOSMemoryType", smbiosType);
            uint32_t code = 0;
            if (classicMemoryType(smbiosType, code)) {
                device.record.setUInt("MemoryType", code);
            }
            if (length >= 0x17) {
                uint32_t speed = word(at + 0x15);
                // 0xFFFF refers to the wider speed field at 0x54. If the structure is too short to
                // have it, the value stays 0xFFFF and Speed is left out below.
                if (speed == 0xFFFF && length >= 0x58) {
                    speed = dword(at + 0x54);
                }
                if (speed != 0 && speed != 0xFFFF) {
                    device.record.setUInt("Speed", speed);
                }
            }
            if (installed) {
                devices.push_back(device);
            }
        } else if (type == 127) {
            // Type 127 marks the end of the table, so bytes after it are not read as structures.
            break;
        }
        at = next;
    }

    std::vector<Record> records;
    // Filtering waits until the walk is done, since an array may come after its devices. A device
    // whose array was not seen at all is kept.
    for (const auto& device : devices) {
        // Devices of arrays that hold no system memory (flash, video) are not
        // the machine's memory.
        if (otherArrays.count(device.array) && !systemArrays.count(device.array)) {
            continue;
        }
        records.push_back(device.record);
    }
    return records;
}

// The display name of a PCI vendor and device from a pci.ids text; empty
// texts when the entries are missing.
void pciNames(const std::string& text, uint32_t vendor, uint32_t device, std::string& vendorName,
              std::string& deviceName)
{
    vendorName.clear();
    deviceName.clear();
    if (text.empty()) {
        return;
    }
    // Padded to four lower-case digits to match the list: 0xABC becomes "0abc".
    const std::string vendorHex = hex(vendor, 4, false);
    const std::string deviceHex = hex(device, 4, false);
    std::istringstream lines(text);
    std::string line;
    bool inVendor = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (startsWith(line, "C ")) {
            break; // the class list follows the devices
        }
        // A line without a leading tab starts a new vendor, so the next one after the match ends
        // the search without a device name.
        if (line[0] != '\t') {
            if (inVendor) {
                break;
            }
            if (line.size() > 6 && toLower(line.substr(0, 4)) == vendorHex) {
                inVendor = true;
                vendorName = trim(line.substr(4));
            }
            continue;
        }
        // Device lines have one tab and the id in columns 1 to 4. Lines with two tabs are
        // subsystems and must not match as devices.
        if (inVendor && line.size() > 7 && line[1] != '\t' && toLower(line.substr(1, 4)) == deviceHex) {
            deviceName = trim(line.substr(5));
            break;
        }
    }
}

} // namespace platform
