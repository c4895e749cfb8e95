#pragma once
// The pure parsers behind the Linux record readers: text or bytes in, records
// or values out. Their inputs come from files of the machine and are
// untrusted: malformed input ends a parse early, never reads out of bounds.

#include <platform/sysinfo/record_source.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// The assignments of an os-release text, with quotes and escapes removed.
std::map<std::string, std::string> parseOsRelease(const std::string& text);

// One block of /proc/cpuinfo: its "key : value" lines.
struct CpuInfoBlock {
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};

// The blocks of a /proc/cpuinfo text, separated by blank lines; lines
// without a colon are skipped.
std::vector<CpuInfoBlock> parseCpuInfo(const std::string& text);

// The memory devices of a raw SMBIOS structure table (only system memory,
// only installed devices). Malformed structures end the walk.
std::vector<Record> parseSmbiosMemoryDevices(const std::vector<uint8_t>& table);
// The classic memory-type code of an SMBIOS memory type; false for the types
// that have none (other, unknown, and the newer kinds).
bool classicMemoryType(uint32_t smbiosType, uint32_t& code);

// The display names of a PCI vendor and device from a pci.ids text; empty
// texts when the entries are missing.
void pciNames(const std::string& text, uint32_t vendor, uint32_t device, std::string& vendorName,
              std::string& deviceName);

} // namespace platform
