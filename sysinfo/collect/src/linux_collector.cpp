/*
 * Gathers hardware and operating system facts from a record source and writes them as keyed
 * properties. The query functions turn the records of one class into descriptors, the text
 * functions turn numeric codes and sizes into display texts, and the collector's steps join the
 * two and store the results under indexed keys. collect() runs the steps in order and stops at
 * once if the computer system query fails; a later query that fails mostly shows up as a zero
 * count or a fallback text. The steps share the store and the source pointers, which the
 * constructors fill in before collect() can run.
 */
#include <sysinf/collect/linux_collector.h>

#include <sysinf/collect/gl_probe.h>
#include <sysinf/collect/os_name.h>
#include <sysinf/keys.h>
#include <platform/sysinfo/linux_records.h>
#include <sysinf/opencl_info.h>

#include <cctype>
#include <cstdlib>

namespace sysinf {

namespace {

namespace rc = platform::record_class;

// Reads every object of a class through one query; returns the run status.
template <typename Visit>
int32_t forEachRecord(const platform::RecordSource& records, const char* recordClass, Visit visit)
{
    platform::RecordQuery query = platform::RecordQuery::run(records, recordClass);
    const int32_t status = query.status();
    // A negative status means the query failed: the visitor is not called, yet the query is still
    // closed and the status handed back.
    if (status >= 0) {
        while (const platform::Record* record = query.next()) {
            visit(record);
        }
    }
    query.close();
    return status;
}

// A failed query and a class without records both give false, so callers cannot tell the two
// apart.
bool hasAnyRecord(const platform::RecordSource& records, const char* recordClass)
{
    bool found = false;
    forEachRecord(records, recordClass, [&](const platform::Record*) { found = true; });
    return found;
}

// The variable starts as the fallback and the read's result is not checked, so a read that writes
// nothing yields the fallback.
uint32_t readUIntOr(const platform::Record* record, const char* name, uint32_t fallback)
{
    uint32_t value = fallback;
    platform::readRecordUInt(record, name, value);
    return value;
}

// The choice depends on which property can be read, not on its value: a readable SMBIOS code
// without a known text gives empty text, and MemoryType is not consulted.
std::string memoryTypeText(const platform::Record* record)
{
    uint32_t code = 0;
    if (platform::readRecordUInt(record, "SMBIOSMemoryType", code)) {
        return smbiosMemoryTypeText(code);
    }
    if (platform::readRecordUInt(record, "MemoryType", code)) {
        return classicMemoryTypeText(code);
    }
    return std::string();
}

// Four hexadecimal digits after the first occurrence of the tag; 0 when
// absent or not hexadecimal.
uint32_t hexAfter(const std::string& text, const std::string& tag)
{
    const size_t at = text.find(tag);
    // The missing tag is tested first, so npos does not enter the sum. For "VEN_12AB" the sum is 0
    // + 4 + 4 = 8, exactly the text's size, which still fits.
    if (at == std::string::npos || at + tag.size() + 4 > text.size()) {
        return 0;
    }
    uint32_t value = 0;
    // Each digit shifts the earlier ones up by a factor of 16: "12AB" goes 1, 18, 298, 4779, which
    // is 0x12AB.
    for (size_t i = at + tag.size(); i < at + tag.size() + 4; ++i) {
        // The cast to unsigned char is required because tolower is undefined for negative
        // character values.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9') {
            value = value * 16 + static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value * 16 + static_cast<uint32_t>(c - 'a' + 10);
        } else {
            // One bad character discards the digits already read, so a partial number is not
            // returned.
            return 0;
        }
    }
    return value;
}

// 1073741824 bytes, the divisor for disk sizes.
constexpr int64_t kGiB = int64_t(1) << 30;

} // namespace

// ---------------------------------------------------------------------------
// Probes

ComputerSystemDesc queryComputerSystem(const platform::RecordSource& records)
{
    ComputerSystemDesc desc;
    // All records write into the same descriptor, so a later record can replace the texts of an
    // earlier one.
    const int32_t status = forEachRecord(records, rc::kComputerSystem, [&](const platform::Record* record) {
        platform::readRecordString(record, "Manufacturer", desc.manufacturer);
        platform::readRecordString(record, "Model", desc.model);
        platform::readRecordString(record, "SystemType", desc.systemType);
    });
    // The failure travels in the texts instead of a status; collect() compares the model with
    // "error" and gives up on a match, so both places must use the same word.
    if (status < 0) {
        desc.manufacturer = desc.model = desc.systemType = "error";
        return desc;
    }
    // This is filler text that firmware carries when no real model was entered; the system type
    // says more.
    if (desc.model == "System Product Name") {
        desc.model = desc.systemType;
    }
    return desc;
}

int32_t queryMonitorNames(const platform::RecordSource& records, std::vector<MonitorDesc>& out)
{
    out.clear();
    // Starts true so that a successful query without monitors keeps its own status.
    bool lastLengthRead = true;
    const int32_t status = forEachRecord(records, rc::kMonitorId, [&](const platform::Record* record) {
        MonitorDesc desc;
        uint32_t length = 0;
        // Overwritten by each record, so after the loop it tells about the last monitor alone.
        lastLengthRead = platform::readRecordUInt(record, "UserFriendlyNameLength", length);
        // A length that was read and is zero means the monitor has no name of its own, which
        // differs from a length that could not be read.
        if (lastLengthRead && length == 0) {
            desc.name = "Default Display";
        } else if (!platform::readRecordString(record, "UserFriendlyName", desc.name)) {
            // An unreadable name repeats the previous one.
            desc.name = out.empty() ? std::string() : out.back().name;
        }
        // One entry is added per record even without a usable name, because collectDisplays pairs
        // names with monitors by position.
        out.push_back(desc);
    });
    if (status < 0) {
        return status;
    }
    // An unread length on the last record turns success into -1. The entries stay in the list, but
    // collectDisplays sees the negative status and uses generic names instead.
    return lastLengthRead ? status : -1;
}

// The list is emptied before the query, so a failure leaves no stale entries. collectProcessors
// ignores the status and simply reports a count of 0 then.
int32_t queryProcessors(const platform::RecordSource& records, std::vector<CPUDesc>& out)
{
    out.clear();
    return forEachRecord(records, rc::kProcessor, [&](const platform::Record* record) {
        CPUDesc desc;
        platform::readRecordString(record, "Manufacturer", desc.manufacturer);
        platform::readRecordString(record, "Name", desc.name);
        platform::readRecordString(record, "Description", desc.description);
        desc.maxClockSpeed = static_cast<int32_t>(readUIntOr(record, "MaxClockSpeed", 0));
        desc.cores = readUIntOr(record, "NumberOfCores", 0);
        desc.logicalProcessors = readUIntOr(record, "NumberOfLogicalProcessors", 0);
        out.push_back(desc);
    });
}

int32_t queryMemoryBanks(const platform::RecordSource& records, std::vector<MemoryBankDesc>& out)
{
    out.clear();
    return forEachRecord(records, rc::kPhysicalMemory, [&](const platform::Record* record) {
        MemoryBankDesc desc;
        platform::readRecordInt64(record, "Capacity", desc.capacity);
        desc.type = memoryTypeText(record);
        // The text is built when the speed could be read, e.g. 3200 gives "3200 MHz"; otherwise it
        // keeps its default and adds nothing to the summary if that is empty.
        uint32_t speed = 0;
        if (platform::readRecordUInt(record, "Speed", speed)) {
            desc.speed = std::to_string(speed) + " MHz";
        }
        out.push_back(desc);
    });
}

// Reads are independent of each other: one that fails does not stop the rest. Of these fields
// collectDisks uses the caption and the size.
StorageInfo readStorageInfo(const platform::Record* record)
{
    StorageInfo info;
    platform::readRecordString(record, "Caption", info.caption);
    platform::readRecordString(record, "Name", info.name);
    platform::readRecordString(record, "Description", info.description);
    platform::readRecordString(record, "DeviceID", info.deviceId);
    platform::readRecordString(record, "InterfaceType", info.interfaceType);
    platform::readRecordString(record, "MediaType", info.mediaType);
    platform::readRecordString(record, "Model", info.model);
    platform::readRecordString(record, "PNPDeviceID", info.pnpDeviceId);
    platform::readRecordString(record, "SerialNumber", info.serialNumber);
    platform::readRecordInt64(record, "Size", info.size);
    return info;
}

int32_t queryDiskDrives(const platform::RecordSource& records, std::vector<StorageInfo>& out)
{
    out.clear();
    return forEachRecord(records, rc::kDiskDrive,
                         [&](const platform::Record* record) { out.push_back(readStorageInfo(record)); });
}

GPUDesc readGpuDesc(const platform::Record* record)
{
    GPUDesc desc;
    platform::readRecordString(record, "Description", desc.description);
    platform::readRecordString(record, "DriverVersion", desc.driverVersion);
    std::string pnp;
    // Both numbers come out of one identifier text: "PCI\VEN_12AB&DEV_00C1" gives 0x12AB and 0xC1.
    // A tag that is missing or malformed gives 0 for that number without affecting the other.
    if (platform::readRecordString(record, "PNPDeviceID", pnp)) {
        desc.vendorId = hexAfter(pnp, "VEN_");
        desc.deviceId = hexAfter(pnp, "DEV_");
    }
    return desc;
}

int32_t queryVideoControllers(const platform::RecordSource& records, std::vector<GPUDesc>& out)
{
    out.clear();
    return forEachRecord(records, rc::kVideoController,
                         [&](const platform::Record* record) { out.push_back(readGpuDesc(record)); });
}

bool hasWirelessAdapter(const platform::RecordSource& records)
{
    return hasAnyRecord(records, rc::kWirelessAdapter);
}

bool hasBluetoothAdapter(const platform::RecordSource& records)
{
    return hasAnyRecord(records, rc::kBluetoothAdapter);
}

bool hasAccelerometer(const platform::RecordSource& records)
{
    return hasAnyRecord(records, rc::kAccelerometer);
}

// Empty text is the sign for "no camera" in collectFeatures, so a camera whose description is
// empty counts as absent.
std::string webcamDescription(const platform::RecordSource& records)
{
    std::string description;
    bool first = true;
    forEachRecord(records, rc::kWebcam, [&](const platform::Record* record) {
        if (first) {
            platform::readRecordString(record, "Description", description);
            // Cleared even if the description could not be read, so a second camera does not stand
            // in for the first.
            first = false;
        }
    });
    return description;
}

int32_t queryBatteries(const platform::RecordSource& records, std::vector<BatteryDesc>& out)
{
    out.clear();
    return forEachRecord(records, rc::kBattery, [&](const platform::Record* record) {
        BatteryDesc desc;
        platform::readRecordString(record, "Name", desc.name);
        platform::readRecordString(record, "Caption", desc.caption);
        platform::readRecordString(record, "Description", desc.description);
        // The fallback 2 is the same value that the test below takes as unknown, so a status or
        // chemistry that cannot be read also starts the second lookup.
        desc.status = readUIntOr(record, "BatteryStatus", 2);
        desc.chemistry = readUIntOr(record, "Chemistry", 2);
        desc.designCapacity = readUIntOr(record, "DesignCapacity", 0);
        desc.estimatedChargeRemaining = readUIntOr(record, "EstimatedChargeRemaining", 0);
        platform::readRecordInt64(record, "DesignVoltage", desc.designVoltage);

        // Unknown values: ask the portable-battery class for the same battery.
        if (!desc.name.empty() &&
            (desc.status == 2 || desc.chemistry == 2 || desc.designCapacity == 0xFFFFFFFFu)) {
            // A separate query is opened inside the visit of the first one; the two classes are
            // joined by the battery's name, which is why an empty name skips this block.
            platform::RecordQuery second = platform::RecordQuery::run(records, rc::kPortableBattery);
            if (second.status() >= 0) {
                while (const platform::Record* portable = second.next()) {
                    std::string name;
                    // Records without a readable name or with another battery's name are passed
                    // over.
                    if (!platform::readRecordString(portable, "Name", name) || name != desc.name) {
                        continue;
                    }
                    // Values already known from the first class are kept; the portable record
                    // fills in the status while it is still unknown, and the chemistry follows the
                    // same rule.
                    if (desc.status == 2) {
                        platform::readRecordUInt(portable, "BatteryStatus", desc.status);
                    }
                    if (desc.chemistry == 2) {
                        platform::readRecordUInt(portable, "Chemistry", desc.chemistry);
                    }
                    uint32_t capacity = 0, multiplier = 0;
                    if (desc.designCapacity == 0 &&
                        platform::readRecordUInt(portable, "DesignCapacity", capacity) &&
                        platform::readRecordUInt(portable, "CapacityMultiplier", multiplier)) {
                        desc.designCapacity = capacity * multiplier;
                    }
                    if (desc.designVoltage == 0) {
                        platform::readRecordInt64(portable, "DesignVoltage", desc.designVoltage);
                    }
                    // The first record with the same name ends the search, even if it could not
                    // supply every value.
                    break;
                }
            }
            // Closed on the failure path as well, matching forEachRecord.
            second.close();
        }
        out.push_back(desc);
    });
}

// ---------------------------------------------------------------------------
// Texts

std::vector<std::pair<MemoryBankDesc, int>> mergeMemoryBanks(const std::vector<MemoryBankDesc>& banks)
{
    // Counts equal banks with a linear search, which suits the handful of slots a machine has. New
    // groups go to the front, so the result runs opposite to first appearance: banks A, B, A give
    // B once, then A twice.
    std::vector<std::pair<MemoryBankDesc, int>> groups;
    for (const MemoryBankDesc& bank : banks) {
        auto it = groups.begin();
        for (; it != groups.end(); ++it) {
            if (it->first == bank) {
                ++it->second;
                break;
            }
        }
        // Reaching the end means that no equal group was found; a match leaves the loop early with
        // the iterator on that group.
        if (it == groups.end()) {
            groups.insert(groups.begin(), std::make_pair(bank, 1));
        }
    }
    return groups;
}

std::string memorySummary(const std::vector<std::pair<MemoryBankDesc, int>>& groups)
{
    std::string summary;
    for (const auto& group : groups) {
        // The separator goes before every group but the first, so the text has no trailing comma.
        if (!summary.empty()) {
            summary += ", ";
        }
        const uint64_t capacity = static_cast<uint64_t>(group.first.capacity);
        // Shifting by 30 gives whole GiB, rounded down: 8589934592 bytes give 8.
        uint64_t size = capacity >> 30;
        const char* unit = " Gb";
        // Below one GiB the size is shown in MiB instead: 536870912 bytes give 0 here and then
        // 512, so the text reads "512 Mb". The units carry their own leading space.
        if (size == 0) {
            size = capacity >> 20;
            unit = " Mb";
        }
        // Two equal banks of 8 GiB with type "DDR4" and speed "3200 MHz" give "2 x 8 Gb DDR4 3200
        // MHz"; an empty type or speed is left out together with its space.
        summary += std::to_string(group.second) + " x " + std::to_string(size) + unit;
        if (!group.first.type.empty()) {
            summary += " " + group.first.type;
        }
        if (!group.first.speed.empty()) {
            summary += " " + group.first.speed;
        }
    }
    return summary;
}

std::string classicMemoryTypeText(uint32_t memoryType)
{
    if (memoryType == 20) {
        return "DDR";
    }
    if (memoryType == 21) {
        return "DDR2";
    }
    if (memoryType >= 1 && memoryType <= 19) {
        return "non-DDR memory";
    }
    // Reached by code 0 and by codes above 21, so unlike the SMBIOS variant this function has a
    // text for every input.
    return "DDR3";
}

std::string smbiosMemoryTypeText(uint32_t smbiosType)
{
    // Handled as a range before the switch, whose cases begin right after it at 0x12.
    if (smbiosType >= 0x03 && smbiosType <= 0x11) {
        return "non-DDR memory";
    }
    switch (smbiosType) {
    case 0x12:
        return "DDR";
    case 0x13:
        return "DDR2";
    case 0x14:
        return "DDR2 FB-DIMM";
    case 0x18:
        return "DDR3";
    case 0x19:
        return "FBD2";
    case 0x1A:
        return "DDR4";
    case 0x1B:
        return "LPDDR";
    case 0x1C:
        return "LPDDR2";
    case 0x1D:
        return "LPDDR3";
    case 0x1E:
        return "LPDDR4";
    case 0x20:
        return "HBM";
    case 0x21:
        return "HBM2";
    case 0x22:
        return "DDR5";
    case 0x23:
        return "LPDDR5";
    case 0x24:
        return "HBM3";
    // Codes without a name, such as 1, 2 or 0x1F, give empty text, which memorySummary leaves out.
    default:
        return std::string();
    }
}

void batteryStatusFlags(uint32_t status, bool& charging, bool& connected)
{
    // Charging implies connected: status 7 sets both flags, 2 and 3 set connected alone, and 1
    // sets neither.
    charging = status >= 6 && status <= 9;
    connected = charging || status == 2 || status == 3;
}

// The name is written on success alone, so for false the caller's text is unchanged. The unknown
// chemistry 2 also ends up there, and collectBattery then stores no technology.
bool batteryChemistryName(uint32_t chemistry, std::string& name)
{
    switch (chemistry) {
    case 3:
        name = "Lead Acid";
        return true;
    case 4:
        name = "Nickel Cadmium";
        return true;
    case 5:
        name = "Nickel Metal Hydride";
        return true;
    case 6:
        name = "Lithium-ion";
        return true;
    case 7:
        name = "Zinc air";
        return true;
    case 8:
        name = "Lithium Polymer";
        return true;
    default:
        return false;
    }
}

std::string pciIdText(uint32_t id)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop body runs once even for 0, which yields the digit "0". Digits come out lowest
    // first, hence the insertion at the front.
    do {
        text.insert(text.begin(), digits[id & 0xF]);
        id >>= 4;
    } while (id != 0);
    // Short numbers are padded to four digits and longer ones are not cut: 0xC1 gives "0x00c1" and
    // 0 gives "0x0000".
    while (text.size() < 4) {
        text.insert(text.begin(), '0');
    }
    return "0x" + text;
}

// ---------------------------------------------------------------------------
// The collection

LinuxCollector::LinuxCollector(Properties* store) : LinuxCollector(store, std::string("/")) {}

// Builds a collector that owns its sources, all reading below the given root. collect() uses the
// store without a null test, so it must be valid and still alive at that time.
LinuxCollector::LinuxCollector(Properties* store, const std::string& root)
    : store_(store), ownedRecords_(std::make_unique<platform::LinuxRecordSource>(root)),
      ownedVendors_(std::make_unique<AbsentMultiGpuVendors>())
{
    // The source table holds plain pointers into the owned objects, so these must live as long as
    // the collector uses the table. Monitors come from the record source itself, which keeps their
    // names and geometry on the same root.
    sources_.records = ownedRecords_.get();
    sources_.monitors = &ownedRecords_->monitorSource();
    sources_.vendors = ownedVendors_.get();
}

// Uses the caller's sources and creates an owned default for each null pointer. Sources passed in
// are not owned here and must outlive the collector's use of them.
LinuxCollector::LinuxCollector(Properties* store, const CollectorSources& sources)
    : store_(store), sources_(sources)
{
    // Settled before the monitors, because the choice of monitor source below inspects the record
    // source.
    if (!sources_.records) {
        ownedRecords_ = std::make_unique<platform::LinuxRecordSource>("/");
        sources_.records = ownedRecords_.get();
    }
    if (!sources_.monitors) {
        // The monitors that go with the record source's monitor names.
        if (auto* linuxRecords = dynamic_cast<const platform::LinuxRecordSource*>(sources_.records)) {
            sources_.monitors = &linuxRecords->monitorSource();
        } else {
            // A record source of another type has no monitor source to offer, so the running
            // system's monitors are used.
            ownedMonitors_ = std::make_unique<platform::SystemMonitorSource>("/");
            sources_.monitors = ownedMonitors_.get();
        }
    }
    if (!sources_.vendors) {
        ownedVendors_ = std::make_unique<AbsentMultiGpuVendors>();
        sources_.vendors = ownedVendors_.get();
    }
}

LinuxCollector::~LinuxCollector() = default;

void LinuxCollector::collect()
{
    // Doubles as a check that the record source works at all: if it fails, the error mark is the
    // one thing collect() stores.
    const ComputerSystemDesc system = queryComputerSystem(*sources_.records);
    if (system.model == "error") {
        store_->setString(keys::wmi::root, "ERROR");
        return;
    }
    collectDevice(system);
    collectDisplays();
    collectOperatingSystem();
    collectProcessors();
    collectMemory();
    // The OpenGL and OpenCL steps load drivers into the process, so each has its own switch in the
    // sources.
    if (sources_.openGL) {
        collectOpenGL(*store_);
    }
    collectDisks();
    collectGraphicsAdapters();
    collectMultiGpu(*store_);
    collectFeatures();
    collectBattery();
    if (sources_.openCL) {
        collectOpenCLInfo();
    }
}

void LinuxCollector::collectOpenGL(Properties& store)
{
    // The namespace qualifier is essential: without it the name would resolve to this member
    // function, which would call itself without end.
    sysinf::collectOpenGL(store);
}

void LinuxCollector::collectMultiGpu(Properties& store)
{
    // Qualified because the member's name hides the free function that takes the vendors.
    sysinf::collectMultiGpu(*sources_.vendors, store);
}

void LinuxCollector::collectDevice(const ComputerSystemDesc& system)
{
    store_->setString(keys::device::name, system.model);
    store_->setString(keys::device::major, system.manufacturer);
    store_->setString(keys::device::minor, system.model);
}

void LinuxCollector::collectDisplays()
{
    namespace d = keys::display;
    const std::vector<platform::MonitorInfo> monitors = sources_.monitors->monitors();
    store_->setInt(d::count, static_cast<int>(monitors.size()));
    std::vector<MonitorDesc> names;
    const int32_t status = queryMonitorNames(*sources_.records, names);
    // Names and geometry come from different sources and are matched by position. If the counts
    // differ the pairing would be arbitrary, so every monitor gets the generic name.
    if (status < 0 || names.size() != monitors.size()) {
        names.assign(monitors.size(), MonitorDesc{"Generic PnP Display"});
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        const int index = static_cast<int>(i);
        // The absolute value keeps the size positive whichever edge is larger: edges 1920 and 4480
        // give 2560, in either order.
        const int64_t width = std::llabs(monitors[i].right - monitors[i].left);
        const int64_t height = std::llabs(monitors[i].bottom - monitors[i].top);
        store_->setLong(makeIndexedKey(d::root, d::resX, index), width);
        store_->setLong(makeIndexedKey(d::root, d::resY, index), height);
        store_->setString(makeIndexedKey(d::root, d::minor, index),
                          std::to_string(width) + "x" + std::to_string(height));
        store_->setString(makeIndexedKey(d::root, d::major, index), names[i].name);
    }
}

void LinuxCollector::collectOperatingSystem()
{
    std::string pretty, name, version, kernelName, kernelRelease, kernelVersion, machine;
    forEachRecord(*sources_.records, rc::kOperatingSystem, [&](const platform::Record* record) {
        platform::readRecordString(record, "Caption", pretty);
        platform::readRecordString(record, "Name", name);
        platform::readRecordString(record, "Version", version);
        platform::readRecordString(record, "KernelName", kernelName);
        platform::readRecordString(record, "KernelRelease", kernelRelease);
        platform::readRecordString(record, "KernelVersion", kernelVersion);
        platform::readRecordString(record, "Architecture", machine);
    });
    std::string arch, word;
    // An unrecognised machine text leaves the architecture key unset, while the other keys below
    // are written regardless.
    if (architectureTexts(processorArchitectureOf(machine), arch, word)) {
        store_->setString(keys::os::arch, arch);
    }
    // The kernel name in lower case, "Linux" giving "linux"; the fixed text stands in when the
    // record had none.
    std::string shortName = kernelName.empty() ? std::string("linux") : kernelName;
    for (char& c : shortName) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string osName = linuxOsName(pretty, name, version, kernelName, kernelRelease);
    store_->setString(keys::os::shortName, shortName);
    // Joins the name with the word for the architecture, so "x86_64" gives a text that ends in
    // "64-bit".
    store_->setString(keys::os::major, osName + " " + word);
    store_->setString(keys::os::name, osName);
    store_->setInt(keys::os::build, kernelBuildNumber(kernelVersion));
}

void LinuxCollector::collectProcessors()
{
    namespace c = keys::cpu;
    std::vector<CPUDesc> cpus;
    queryProcessors(*sources_.records, cpus);
    // Written even when the query failed or found nothing, so readers can rely on the count before
    // using the indexed keys.
    store_->setInt(c::count, static_cast<int>(cpus.size()));
    for (size_t i = 0; i < cpus.size(); ++i) {
        const int index = static_cast<int>(i);
        const CPUDesc& cpu = cpus[i];
        store_->setString(makeIndexedKey(c::root, c::name, index), cpu.name);
        store_->setInt(makeIndexedKey(c::root, c::cores, index), static_cast<int>(cpu.cores));
        store_->setInt(makeIndexedKey(c::root, c::threads, index), static_cast<int>(cpu.logicalProcessors));
        store_->setLong(makeIndexedKey(c::root, c::frequency, index), cpu.maxClockSpeed);
        store_->setString(makeIndexedKey(c::root, c::major, index), cpu.name);
        store_->setString(makeIndexedKey(c::root, c::minor, index),
                          "Number of Cores: " + std::to_string(cpu.cores) +
                              "  Number of Logical Processors: " + std::to_string(cpu.logicalProcessors));
    }
}

void LinuxCollector::collectMemory()
{
    std::vector<MemoryBankDesc> banks;
    queryMemoryBanks(*sources_.records, banks);
    int64_t total = 0;
    int64_t wholeGib = 0;
    for (const MemoryBankDesc& bank : banks) {
        total += bank.capacity;
        // Each bank is rounded down to whole GiB before adding, while the byte total stays exact:
        // two banks of 8 GiB give 16, and a bank of 512 MiB adds 0.
        wholeGib += bank.capacity >> 30;
    }
    store_->setLong(keys::memory::size, total);
    store_->setString(keys::memory::major, std::to_string(wholeGib) + " GB");
    store_->setString(keys::memory::minor, memorySummary(mergeMemoryBanks(banks)));
}

void LinuxCollector::collectDisks()
{
    namespace s = keys::storage;
    std::vector<StorageInfo> disks;
    queryDiskDrives(*sources_.records, disks);
    store_->setInt(s::count, static_cast<int>(disks.size()));
    for (size_t i = 0; i < disks.size(); ++i) {
        const int index = static_cast<int>(i);
        store_->setString(makeIndexedKey(s::root, s::major, index), disks[i].caption);
        // Whole GiB, rounded down: 500107862016 bytes give "465 GB".
        store_->setString(makeIndexedKey(s::root, s::minor, index),
                          std::to_string(static_cast<uint64_t>(disks[i].size) / static_cast<uint64_t>(kGiB)) +
                              " GB");
    }
}

void LinuxCollector::collectGraphicsAdapters()
{
    namespace g = keys::gpu;
    std::vector<GPUDesc> gpus;
    queryVideoControllers(*sources_.records, gpus);
    store_->setInt(g::count, static_cast<int>(gpus.size()));
    for (size_t i = 0; i < gpus.size(); ++i) {
        const int index = static_cast<int>(i);
        store_->setString(makeIndexedKey(g::root, g::name, index), gpus[i].description);
        store_->setString(makeIndexedKey(g::root, g::major, index), gpus[i].description);
        store_->setString(makeIndexedKey(g::root, g::minor, index), gpus[i].driverVersion);
        // Identifiers are stored as hexadecimal text, not as numbers; an adapter whose vendor
        // could not be parsed shows "0x0000".
        store_->setString(makeIndexedKey(g::root, g::vendor, index), pciIdText(gpus[i].vendorId));
        store_->setString(makeIndexedKey(g::root, g::ids, index), pciIdText(gpus[i].deviceId));
    }
}

void LinuxCollector::collectFeatures()
{
    namespace f = keys::features;
    store_->setBool(f::wifi, hasWirelessAdapter(*sources_.records));
    store_->setBool(f::bluetooth, hasBluetoothAdapter(*sources_.records));
    store_->setBool(f::accelerometer, hasAccelerometer(*sources_.records));
    const std::string webcam = webcamDescription(*sources_.records);
    store_->setBool(f::cameraFace, !webcam.empty());
    // The camera keys exist just when a description was found; the count is then fixed at 1, since
    // webcamDescription reports a single camera.
    if (!webcam.empty()) {
        namespace c = keys::camera;
        store_->setInt(c::count, 1);
        store_->setString(makeIndexedKey(c::root, c::type, 0), "CAMERA_TYPE_FRONT");
        store_->setString(makeIndexedKey(c::root, c::major, 0), webcam);
    }
}

void LinuxCollector::collectBattery()
{
    namespace b = keys::battery;
    std::vector<BatteryDesc> batteries;
    queryBatteries(*sources_.records, batteries);
    // A failed query also lands here, because queryBatteries empties the list first.
    if (batteries.empty()) {
        store_->setString(b::major, "NotPresent");
        return;
    }
    // With several batteries the first one alone is reported.
    const BatteryDesc& battery = batteries.front();
    bool charging = false, connected = false;
    batteryStatusFlags(battery.status, charging, connected);
    store_->setBool(b::isCharging, charging);
    store_->setBool(b::isConnected, connected);
    // The record holds a percentage and the key a fraction: 57 becomes 0.57.
    store_->setDouble(b::level, battery.estimatedChargeRemaining * 0.01);
    // Both values must be positive; this also rules out a division by zero below.
    if (battery.designCapacity > 0 && battery.designVoltage > 0) {
        // Milliwatt-hours times 1000 divided by millivolts give milliampere-hours: 50000 at 11400
        // gives 4385, rounded down. The capacity is widened to 64 bits before multiplying, since
        // the product can exceed 32 bits.
        const uint64_t mah = static_cast<uint64_t>(battery.designCapacity) * 1000u /
                             static_cast<uint64_t>(battery.designVoltage);
        store_->setLong(b::mah, static_cast<int64_t>(mah));
    }
    std::string technology;
    if (batteryChemistryName(battery.chemistry, technology)) {
        store_->setString(b::technology, technology);
    }
}

void LinuxCollector::collectOpenCLInfo()
{
    CLEntryPoints entryPoints;
    // An empty list means that the caller named no libraries, so the argument is left out instead
    // of passing an empty list on.
    if (sources_.openCLLibraries.empty()) {
        collectOpenCL(entryPoints, *store_);
    } else {
        collectOpenCL(entryPoints, *store_, sources_.openCLLibraries);
    }
}

} // namespace sysinf
