/*
 * Builds one record per processor package from /proc/cpuinfo, with the clock limit taken from
 * cpufreq where possible. The parsed blocks are first searched for a machine-wide name, then
 * grouped into packages by physical id, and last each package is described by its first logical
 * processor. The packages point into the block list, so that list must stay unchanged until the
 * records are built.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <set>
#include <sstream>

namespace platform {

using namespace sysfs;

// ---------------------------------------------------------------------------
// Processors

namespace {

// Returns 0 for text that is not a usable clock, which the caller takes as no value. The negated
// comparison also rejects NaN, and 4.0e9 lies below the uint32_t maximum of 4294967295. For
// example, 2894.56 gives 2895.
uint32_t roundedMhz(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double mhz = 0.0;
    if (!(in >> mhz) || !(mhz > 0.0) || mhz > 4.0e9) {
        return 0;
    }
    return static_cast<uint32_t>(std::lround(mhz));
}

} // namespace

std::vector<Record> readProcessors(const std::string& root)
{
    std::vector<Record> records;
    std::string text;
    if (!readFile(rootedPath(root, "/proc/cpuinfo"), text, 16 << 20)) {
        return records;
    }
    std::vector<CpuInfoBlock> blocks = parseCpuInfo(text);

    // Texts that some architectures give once for the whole machine.
    std::string machineName;
    for (const auto& block : blocks) {
        for (const char* key : {"Hardware", "cpu model", "model name"}) {
            // Blocks with a processor key describe one CPU, so they do not supply this
            // machine-wide fallback.
            if (machineName.empty() && block.has(key) && !block.has("processor")) {
                machineName = block.get(key);
            }
        }
    }

    struct Package {
        std::string id;
        std::vector<const CpuInfoBlock*> cpus;
    };
    std::vector<Package> packages;
    for (const auto& block : blocks) {
        uint64_t number = 0;
        if (!block.has("processor") || !parseUnsigned(block.get("processor"), number)) {
            continue;
        }
        // Without physical ids, all CPUs fall into one package with id 0.
        std::string id = block.has("physical id") ? block.get("physical id") : std::string("0");
        auto it =
            std::find_if(packages.begin(), packages.end(), [&](const Package& p) { return p.id == id; });
        if (it == packages.end()) {
            packages.push_back(Package{id, {}});
            // push_back may move the elements, so the iterator is taken anew.
            it = packages.end() - 1;
        }
        it->cpus.push_back(&block);
    }

    for (const auto& package : packages) {
        const CpuInfoBlock& first = *package.cpus.front();
        Record record;
        std::string manufacturer = first.get("vendor_id");
        if (manufacturer.empty()) {
            manufacturer = first.get("vendor");
        }
        record.setText("Manufacturer", manufacturer);

        std::string name;
        for (const char* key : {"model name", "Processor", "cpu model", "cpu"}) {
            if (name.empty()) {
                name = first.get(key);
            }
        }
        if (name.empty()) {
            name = machineName;
        }
        record.setText("Name", name);

        std::string description;
        if (first.has("cpu family")) {
            description = "Family " + first.get("cpu family") + " Model " + first.get("model") +
                          " Stepping " + first.get("stepping");
        }
        record.setText("Description", description);

        const uint32_t threads = static_cast<uint32_t>(package.cpus.size());
        uint64_t cores = 0;
        // Without a usable core count, distinct core ids are counted: 0, 0, 1, 1 gives 2 cores for
        // 4 threads. Without ids, each thread counts as a core.
        if (!parseUnsigned(first.get("cpu cores"), cores) || cores == 0) {
            std::set<std::string> coreIds;
            for (const auto* cpu : package.cpus) {
                if (cpu->has("core id")) {
                    coreIds.insert(cpu->get("core id"));
                }
            }
            cores = coreIds.empty() ? threads : coreIds.size();
        }
        record.setUInt("NumberOfCores", static_cast<uint32_t>(cores));
        record.setUInt("NumberOfLogicalProcessors", threads);

        uint64_t khz = 0;
        const std::string cpuNumber = trim(first.get("processor"));
        if (readUnsigned(
                rootedPath(root, "/sys/devices/system/cpu/cpu" + cpuNumber + "/cpufreq/cpuinfo_max_freq"),
                khz) &&
            khz > 0) {
            // Rounds kHz to the nearest MHz: 3599999 gives 3600. The cpu MHz text is second choice
            // because it can be the current speed, not the maximum.
            record.setUInt("MaxClockSpeed", static_cast<uint32_t>((khz + 500) / 1000));
        } else if (uint32_t mhz = roundedMhz(first.get("cpu MHz"))) {
            record.setUInt("MaxClockSpeed", mhz);
        }
        records.push_back(record);
    }
    return records;
}

} // namespace platform
