#include <sysinf/linux/linux_records.h>

#include "file_util.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace sysinf {

using namespace fileutil;

namespace record_class {
const char* const kComputerSystem = "ComputerSystem";
const char* const kMonitorId = "MonitorID";
const char* const kOperatingSystem = "OperatingSystem";
const char* const kProcessor = "Processor";
const char* const kPhysicalMemory = "PhysicalMemory";
const char* const kDiskDrive = "DiskDrive";
const char* const kVideoController = "VideoController";
const char* const kWirelessAdapter = "WirelessAdapter";
const char* const kBluetoothAdapter = "BluetoothAdapter";
const char* const kAccelerometer = "Accelerometer";
const char* const kWebcam = "Webcam";
const char* const kBattery = "Battery";
const char* const kPortableBattery = "PortableBattery";
} // namespace record_class

// ---------------------------------------------------------------------------
// Paths and the source

bool isSystemRoot(const std::string& root)
{
    return canonicalPath(root.empty() ? std::string("/") : root) == "/";
}

std::string rootedPath(const std::string& root, const std::string& path)
{
    std::string base = root;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + path;
}

LinuxRecordSource::LinuxRecordSource(std::string root)
    : root_(root.empty() ? std::string("/") : std::move(root)),
      monitors_(std::make_shared<SystemMonitorSource>(root_))
{
}

LinuxRecordSource::LinuxRecordSource(std::string root, std::shared_ptr<const MonitorSource> monitors)
    : root_(root.empty() ? std::string("/") : std::move(root)), monitors_(std::move(monitors))
{
    if (!monitors_) {
        monitors_ = std::make_shared<SystemMonitorSource>(root_);
    }
}

int32_t LinuxRecordSource::open() const
{
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0) {
        return -errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return -ENOTDIR;
    }
    if (::access(root_.c_str(), R_OK | X_OK) != 0) {
        return -errno;
    }
    return kRecordOk;
}

int32_t LinuxRecordSource::query(const std::string& recordClass, std::vector<Record>& out) const
{
    using namespace record_class;
    out.clear();
    if (recordClass == kComputerSystem) {
        out = readComputerSystem(root_);
    } else if (recordClass == kMonitorId) {
        out = readMonitorIds(root_, monitors_->monitors());
    } else if (recordClass == kOperatingSystem) {
        out = readOperatingSystem(root_);
    } else if (recordClass == kProcessor) {
        out = readProcessors(root_);
    } else if (recordClass == kPhysicalMemory) {
        out = readPhysicalMemory(root_);
    } else if (recordClass == kDiskDrive) {
        out = readDiskDrives(root_);
    } else if (recordClass == kVideoController) {
        out = readVideoControllers(root_);
    } else if (recordClass == kWirelessAdapter) {
        out = readWirelessAdapters(root_);
    } else if (recordClass == kBluetoothAdapter) {
        out = readBluetoothAdapters(root_);
    } else if (recordClass == kAccelerometer) {
        out = readAccelerometers(root_);
    } else if (recordClass == kWebcam) {
        out = readWebcams(root_);
    } else if (recordClass == kBattery) {
        out = readBatteries(root_, false);
    } else if (recordClass == kPortableBattery) {
        out = readBatteries(root_, true);
    } else {
        return kRecordUnknownClass;
    }
    return kRecordOk;
}

// ---------------------------------------------------------------------------
// Computer system and operating system

std::string systemTypeForMachine(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64") {
        return "x64-based PC";
    }
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.compare(2, 2, "86") == 0) {
        return "X86-based PC";
    }
    if (machine == "aarch64" || machine == "arm64") {
        return "ARM64-based PC";
    }
    if (machine.empty()) {
        return std::string();
    }
    return machine + "-based PC";
}

KernelInfo readKernelInfo(const std::string& root)
{
    KernelInfo info;
    if (isSystemRoot(root)) {
        struct utsname names;
        if (::uname(&names) == 0) {
            info.name = names.sysname;
            info.release = names.release;
            info.version = names.version;
            info.machine = names.machine;
        }
        return info;
    }
    readTrimmed(rootedPath(root, "/proc/sys/kernel/ostype"), info.name);
    readTrimmed(rootedPath(root, "/proc/sys/kernel/osrelease"), info.release);
    readTrimmed(rootedPath(root, "/proc/sys/kernel/version"), info.version);
    readTrimmed(rootedPath(root, "/proc/sys/kernel/arch"), info.machine);
    return info;
}

std::vector<Record> readComputerSystem(const std::string& root)
{
    std::vector<Record> records;
    const std::string dmi = rootedPath(root, "/sys/class/dmi/id");
    if (!isDirectory(dmi)) {
        return records;
    }
    Record record;
    std::string text;
    if (readTrimmed(dmi + "/sys_vendor", text)) {
        record.setText("Manufacturer", text);
    }
    if (readTrimmed(dmi + "/product_name", text)) {
        record.setText("Model", text);
    }
    std::string systemType = systemTypeForMachine(readKernelInfo(root).machine);
    if (!systemType.empty()) {
        record.setText("SystemType", systemType);
    }
    records.push_back(record);
    return records;
}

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
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            char quote = raw[0];
            for (size_t i = 1; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == quote) {
                    break;
                }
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
        values[key] = value;
    }
    return values;
}

std::vector<Record> readOperatingSystem(const std::string& root)
{
    std::vector<Record> records;
    Record record;
    bool any = false;
    std::string text;
    if (readFile(rootedPath(root, "/etc/os-release"), text, 64 * 1024) ||
        readFile(rootedPath(root, "/usr/lib/os-release"), text, 64 * 1024)) {
        auto values = parseOsRelease(text);
        const std::pair<const char*, const char*> fields[] = {
            {"PRETTY_NAME", "Caption"},  {"NAME", "Name"}, {"VERSION", "Version"},
            {"VERSION_ID", "VersionId"}, {"ID", "Id"},     {"BUILD_ID", "BuildId"},
        };
        for (const auto& field : fields) {
            auto it = values.find(field.first);
            if (it != values.end()) {
                record.setText(field.second, it->second);
                any = true;
            }
        }
    }
    KernelInfo kernel = readKernelInfo(root);
    const std::pair<const std::string*, const char*> kernelFields[] = {
        {&kernel.name, "KernelName"},
        {&kernel.release, "KernelRelease"},
        {&kernel.version, "KernelVersion"},
        {&kernel.machine, "Architecture"},
    };
    for (const auto& field : kernelFields) {
        if (!field.first->empty()) {
            record.setText(field.second, *field.first);
            any = true;
        }
    }
    if (any) {
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------
// Processors

namespace {

struct CpuInfoBlock {
    std::map<std::string, std::string> fields;
    std::string get(const std::string& key) const
    {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};

std::vector<CpuInfoBlock> parseCpuInfo(const std::string& text)
{
    std::vector<CpuInfoBlock> blocks;
    CpuInfoBlock current;
    std::istringstream lines(text);
    std::string line;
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
        current.fields[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    flush();
    return blocks;
}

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
        std::string id = block.has("physical id") ? block.get("physical id") : std::string("0");
        auto it =
            std::find_if(packages.begin(), packages.end(), [&](const Package& p) { return p.id == id; });
        if (it == packages.end()) {
            packages.push_back(Package{id, {}});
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
            record.setUInt("MaxClockSpeed", static_cast<uint32_t>((khz + 500) / 1000));
        } else if (uint32_t mhz = roundedMhz(first.get("cpu MHz"))) {
            record.setUInt("MaxClockSpeed", mhz);
        }
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------
// Memory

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
    struct Device {
        uint16_t array = 0xFFFF;
        Record record;
    };
    std::vector<Device> devices;
    std::set<uint16_t> systemArrays;
    std::set<uint16_t> otherArrays;
    const size_t size = table.size();
    auto word = [&](size_t at) { return static_cast<uint16_t>(table[at] | (table[at + 1] << 8)); };
    auto dword = [&](size_t at) {
        return static_cast<uint32_t>(table[at]) | (static_cast<uint32_t>(table[at + 1]) << 8) |
               (static_cast<uint32_t>(table[at + 2]) << 16) | (static_cast<uint32_t>(table[at + 3]) << 24);
    };

    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t type = table[at];
        const uint8_t length = table[at + 1];
        if (length < 4 || at + length > size) {
            break;
        }
        // The string set follows the formatted area and ends with two NULs.
        size_t end = at + length;
        while (end + 1 < size && !(table[end] == 0 && table[end + 1] == 0)) {
            ++end;
        }
        if (end + 1 >= size) {
            break;
        }
        const size_t next = end + 2;

        if (type == 16 && length >= 0x06) {
            (table[at + 0x05] == 0x03 ? systemArrays : otherArrays).insert(word(at + 2));
        } else if (type == 17 && length >= 0x15) {
            Device device;
            device.array = word(at + 0x04);
            const uint16_t sizeField = word(at + 0x0C);
            bool installed = sizeField != 0;
            if (installed && sizeField != 0xFFFF) {
                uint64_t bytes = 0;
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
            break;
        }
        at = next;
    }

    std::vector<Record> records;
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

std::vector<Record> readPhysicalMemory(const std::string& root)
{
    std::vector<uint8_t> table;
    if (readBinary(rootedPath(root, "/sys/firmware/dmi/tables/DMI"), table, 4 << 20)) {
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
        in.imbue(std::locale::classic());
        uint64_t kib = 0;
        std::string unit;
        if (in >> kib) {
            in >> unit;
            uint64_t bytes = (unit == "kB" || unit.empty()) ? kib * 1024 : kib;
            Record record;
            record.setText("Capacity", std::to_string(bytes));
            records.push_back(record);
        }
        break;
    }
    return records;
}

// ---------------------------------------------------------------------------
// Disks

std::vector<Record> readDiskDrives(const std::string& root)
{
    std::vector<Record> records;
    const std::string block = rootedPath(root, "/sys/block");
    for (const std::string& name : listFolder(block)) {
        const std::string dir = block + "/" + name;
        if (startsWith(name, "loop") || startsWith(name, "sr") || startsWith(name, "fd")) {
            continue;
        }
        if (canonicalPath(dir).find("/devices/virtual/") != std::string::npos) {
            continue;
        }
        uint64_t sectors = 0;
        if (!readUnsigned(dir + "/size", sectors)) {
            continue;
        }
        Record record;
        std::string model;
        readTrimmed(dir + "/device/model", model);
        std::string caption = model.empty() ? name : model;
        record.setText("Name", "/dev/" + name);
        record.setText("DeviceID", name);
        record.setText("Caption", caption);
        record.setText("Description", "Disk drive");
        if (!model.empty()) {
            record.setText("Model", model);
        }
        std::string removable;
        readTrimmed(dir + "/removable", removable);
        record.setText("MediaType", removable == "1" ? "Removable Media" : "Fixed hard disk media");
        static const std::pair<const char*, const char*> interfaces[] = {
            {"nvme", "NVMe"}, {"sd", "SCSI"},   {"vd", "VirtIO"},
            {"xvd", "Xen"},   {"mmcblk", "SD"}, {"hd", "IDE"},
        };
        for (const auto& entry : interfaces) {
            if (startsWith(name, entry.first)) {
                record.setText("InterfaceType", entry.second);
                break;
            }
        }
        std::string serial;
        if ((readTrimmed(dir + "/device/serial", serial) || readTrimmed(dir + "/serial", serial)) &&
            !serial.empty()) {
            record.setText("SerialNumber", serial);
        }
        record.setUInt64("Size", sectors * 512);
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------
// Video controllers

namespace {

// The text of the first pci.ids list found below the root; empty without one.
std::string readPciIds(const std::string& root)
{
    std::string text;
    for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"}) {
        if (readFile(rootedPath(root, path), text, 64 << 20)) {
            break;
        }
    }
    return text;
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
        if (inVendor && line.size() > 7 && line[1] != '\t' && toLower(line.substr(1, 4)) == deviceHex) {
            deviceName = trim(line.substr(5));
            break;
        }
    }
}

} // namespace

std::vector<Record> readVideoControllers(const std::string& root)
{
    std::vector<Record> records;
    const std::string devices = rootedPath(root, "/sys/bus/pci/devices");
    std::string kernelRelease;
    bool kernelRead = false;
    std::string pciIds;
    bool pciIdsRead = false;
    for (const std::string& name : listFolder(devices)) {
        const std::string dir = devices + "/" + name;
        uint64_t pciClass = 0;
        if (!readUnsigned(dir + "/class", pciClass) || (pciClass >> 16) != 0x03) {
            continue;
        }
        uint64_t vendor = 0, device = 0, subVendor = 0, subDevice = 0, revision = 0;
        readUnsigned(dir + "/vendor", vendor);
        readUnsigned(dir + "/device", device);
        readUnsigned(dir + "/subsystem_vendor", subVendor);
        readUnsigned(dir + "/subsystem_device", subDevice);
        readUnsigned(dir + "/revision", revision);

        Record record;
        std::string vendorName, deviceName;
        if (!pciIdsRead) {
            pciIds = readPciIds(root);
            pciIdsRead = true;
        }
        pciNames(pciIds, static_cast<uint32_t>(vendor), static_cast<uint32_t>(device), vendorName,
                 deviceName);
        std::string description;
        if (!vendorName.empty() && !deviceName.empty()) {
            description = vendorName + " " + deviceName;
        } else {
            description = (vendorName.empty() ? std::string() : vendorName + " ") + "Display controller [" +
                          hex(vendor & 0xFFFF, 4, false) + ":" + hex(device & 0xFFFF, 4, false) + "]";
        }
        record.setText("Description", description);

        const std::string driver = linkTargetName(dir + "/driver");
        if (!driver.empty()) {
            std::string version;
            if (!readTrimmed(rootedPath(root, "/sys/module/" + driver + "/version"), version) ||
                version.empty()) {
                if (!kernelRead) {
                    kernelRelease = readKernelInfo(root).release;
                    kernelRead = true;
                }
                version = kernelRelease;
            }
            record.setText("DriverVersion", version.empty() ? driver : driver + " " + version);
        }
        record.setText("PNPDeviceID",
                       "PCI\\VEN_" + hex(vendor & 0xFFFF, 4, true) + "&DEV_" + hex(device & 0xFFFF, 4, true) +
                           "&SUBSYS_" + hex(subDevice & 0xFFFF, 4, true) + hex(subVendor & 0xFFFF, 4, true) +
                           "&REV_" + hex(revision & 0xFF, 2, true));
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------
// Adapters and sensors

namespace {

Record namedRecord(const std::string& name, const std::string& description)
{
    Record record;
    record.setText("Name", name);
    record.setText("Description", description.empty() ? name : description);
    return record;
}

bool containsNoCase(const std::string& text, const std::string& part)
{
    return toLower(text).find(part) != std::string::npos;
}

} // namespace

std::vector<Record> readWirelessAdapters(const std::string& root)
{
    std::vector<Record> records;
    const std::string net = rootedPath(root, "/sys/class/net");
    for (const std::string& name : listFolder(net)) {
        if (isDirectory(net + "/" + name + "/wireless") || exists(net + "/" + name + "/phy80211")) {
            records.push_back(namedRecord(name, name + " wireless network adapter"));
        }
    }
    return records;
}

std::vector<Record> readBluetoothAdapters(const std::string& root)
{
    std::vector<Record> records;
    for (const std::string& name : listFolder(rootedPath(root, "/sys/class/bluetooth"))) {
        if (name.find(':') == std::string::npos) { // "hci0:11" is a connection
            records.push_back(namedRecord(name, name + " Bluetooth adapter"));
        }
    }
    return records;
}

std::vector<Record> readAccelerometers(const std::string& root)
{
    std::vector<Record> records;
    const std::string iio = rootedPath(root, "/sys/bus/iio/devices");
    for (const std::string& device : listFolder(iio)) {
        const std::string dir = iio + "/" + device;
        bool accel = false;
        for (const std::string& entry : listFolder(dir)) {
            if (startsWith(entry, "in_accel_")) {
                accel = true;
                break;
            }
        }
        if (accel) {
            std::string name;
            readTrimmed(dir + "/name", name);
            records.push_back(namedRecord(device, name.empty() ? device : name + " Accelerometer"));
        }
    }
    return records;
}

std::vector<Record> readWebcams(const std::string& root)
{
    std::vector<Record> records;
    const std::string v4l = rootedPath(root, "/sys/class/video4linux");
    for (const std::string& node : listFolder(v4l)) {
        if (!startsWith(node, "video")) {
            continue;
        }
        const std::string dir = v4l + "/" + node;
        std::string index;
        if (readTrimmed(dir + "/index", index) && index != "0") {
            continue; // further nodes of one device (metadata)
        }
        std::string name;
        readTrimmed(dir + "/name", name);
        const std::string driver = linkTargetName(dir + "/device/driver");
        if (driver == "uvcvideo" || containsNoCase(name, "webcam") || containsNoCase(name, "camera")) {
            records.push_back(namedRecord(node, name));
        }
    }
    return records;
}

// ---------------------------------------------------------------------------
// Batteries

uint32_t batteryStatusCode(const std::string& status, const std::string& capacityLevel, bool powerOnline)
{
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
    return 1;
}

std::vector<Record> readBatteries(const std::string& root, bool portable)
{
    std::vector<Record> records;
    const std::string supplies = rootedPath(root, "/sys/class/power_supply");
    const std::vector<std::string> names = listFolder(supplies);

    bool powerOnline = false;
    for (const std::string& name : names) {
        const std::string dir = supplies + "/" + name;
        std::string type, scope, online;
        readTrimmed(dir + "/type", type);
        readTrimmed(dir + "/scope", scope);
        readTrimmed(dir + "/online", online);
        if ((type == "Mains" || startsWith(type, "USB")) && scope != "Device" && online == "1") {
            powerOnline = true;
        }
    }

    for (const std::string& name : names) {
        const std::string dir = supplies + "/" + name;
        std::string type, scope, present;
        readTrimmed(dir + "/type", type);
        readTrimmed(dir + "/scope", scope);
        if (type != "Battery" || scope == "Device") {
            continue;
        }
        if (readTrimmed(dir + "/present", present) && present == "0") {
            continue;
        }
        Record record;
        std::string model, manufacturer;
        readTrimmed(dir + "/model_name", model);
        readTrimmed(dir + "/manufacturer", manufacturer);
        record.setText("Name", model.empty() ? name : model);
        if (!portable) {
            record.setText("DeviceID", name);
            record.setText("Caption", name);
            record.setText("Description", trim(manufacturer + " " + model).empty()
                                              ? std::string("Internal Battery")
                                              : trim(manufacturer + " " + model));
        }

        std::string status, level;
        if (readTrimmed(dir + "/status", status)) {
            readTrimmed(dir + "/capacity_level", level);
            record.setUInt("BatteryStatus", batteryStatusCode(status, level, powerOnline));
        }
        std::string technology;
        if (readTrimmed(dir + "/technology", technology)) {
            record.setUInt("Chemistry", batteryChemistryCode(technology));
        }

        uint64_t voltage = 0;
        bool hasVoltage = (readUnsigned(dir + "/voltage_min_design", voltage) && voltage > 0) ||
                          (readUnsigned(dir + "/voltage_max_design", voltage) && voltage > 0);
        uint64_t energy = 0, charge = 0;
        uint64_t designMwh = 0;
        if (readUnsigned(dir + "/energy_full_design", energy) && energy > 0) {
            designMwh = energy / 1000;
        } else if (hasVoltage && readUnsigned(dir + "/charge_full_design", charge) && charge > 0) {
            designMwh = charge * voltage / 1000000000ull;
        }
        if (designMwh > 0) {
            record.setUInt("DesignCapacity",
                           static_cast<uint32_t>(std::min<uint64_t>(designMwh, 0xFFFFFFFEu)));
            if (portable) {
                record.setUInt("CapacityMultiplier", 1);
            }
        }
        if (hasVoltage) {
            record.setText("DesignVoltage", std::to_string(voltage / 1000));
        }

        if (!portable) {
            uint64_t percent = 0, now = 0, full = 0;
            bool known = readUnsigned(dir + "/capacity", percent);
            if (!known && readUnsigned(dir + "/energy_now", now) &&
                readUnsigned(dir + "/energy_full", full) && full > 0) {
                percent = (now * 100 + full / 2) / full;
                known = true;
            }
            if (!known && readUnsigned(dir + "/charge_now", now) &&
                readUnsigned(dir + "/charge_full", full) && full > 0) {
                percent = (now * 100 + full / 2) / full;
                known = true;
            }
            if (known) {
                record.setUInt("EstimatedChargeRemaining",
                               static_cast<uint32_t>(std::min<uint64_t>(percent, 100)));
            }
        }
        records.push_back(record);
    }
    return records;
}

// ---------------------------------------------------------------------------
// Monitor names

bool edidMonitorName(const std::vector<uint8_t>& edid, std::string& name)
{
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(header, header + 8, edid.begin())) {
        return false;
    }
    name.clear();
    for (size_t at = 54; at + 18 <= 126; at += 18) {
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != 0xFC) {
            continue;
        }
        std::string text;
        for (size_t i = at + 5; i < at + 18; ++i) {
            uint8_t c = edid[i];
            if (c == 0x0A || c == 0x00) {
                break;
            }
            text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        name = text;
        return true;
    }
    return true;
}

std::vector<Record> readMonitorIds(const std::string& root, const std::vector<MonitorInfo>& monitors)
{
    std::vector<Record> records;
    const std::string drm = rootedPath(root, "/sys/class/drm");
    const std::vector<std::string> connectors = listFolder(drm);
    for (const MonitorInfo& monitor : monitors) {
        std::vector<uint8_t> edid;
        bool found = false;
        if (!monitor.connector.empty()) {
            for (const std::string& entry : connectors) {
                size_t dash = entry.find('-');
                if (startsWith(entry, "card") && dash != std::string::npos &&
                    entry.substr(dash + 1) == monitor.connector &&
                    readBinary(drm + "/" + entry + "/edid", edid) && !edid.empty()) {
                    found = true;
                    break;
                }
            }
        }
        if (!found && !monitor.edid.empty()) {
            edid = monitor.edid;
            found = true;
        }
        std::string name;
        if (!found || !edidMonitorName(edid, name)) {
            continue;
        }
        Record record;
        record.setText("InstanceName", monitor.connector);
        record.setUInt("UserFriendlyNameLength", static_cast<uint32_t>(name.size()));
        if (!name.empty()) {
            record.setText("UserFriendlyName", name);
        }
        records.push_back(record);
    }
    return records;
}

} // namespace sysinf
