#pragma once
// The system-information collection of a Linux machine: computer model,
// displays, operating system, processors, memory, OpenGL, disks, graphics
// adapters, multi-GPU set-up, adapters and sensors, battery and OpenCL, in
// this order, written under the keys of the key table. Every probe reads one
// class of the record source and falls back to its "not available" values;
// only a record source that cannot run at all ends the collection early
// ("wmi" = "ERROR").

#include <sysinf/collect/multi_gpu.h>
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/monitors.h>
#include <platform/sysinfo/record_source.h>
#include <sysinf/properties.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sysinf {

struct ComputerSystemDesc {
    std::string manufacturer = "N/A";
    std::string model = "N/A";
    std::string systemType = "N/A";
};

struct MonitorDesc {
    std::string name;
};

struct CPUDesc {
    std::string manufacturer;
    std::string name;
    std::string description;
    int64_t maxClockSpeed = 0; // MHz
    uint32_t cores = 0;
    uint32_t logicalProcessors = 0;
};

struct MemoryBankDesc {
    std::string type;
    std::string speed;
    int64_t capacity = 0; // bytes
    bool operator==(const MemoryBankDesc& o) const
    {
        return type == o.type && speed == o.speed && capacity == o.capacity;
    }
};

struct StorageInfo {
    std::string name;
    std::string caption;
    std::string description;
    std::string deviceId;
    std::string interfaceType;
    std::string mediaType;
    std::string model;
    std::string pnpDeviceId;
    std::string serialNumber;
    int64_t size = 0; // bytes
};

struct GPUDesc {
    std::string description;
    std::string driverVersion;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

struct BatteryDesc {
    std::string name;
    std::string caption;
    std::string description;
    uint32_t status = 2;
    uint32_t chemistry = 2;
    uint32_t designCapacity = 0;           // mWh
    uint32_t estimatedChargeRemaining = 0; // percent
    int64_t designVoltage = 0;             // mV
};

// Probes. Those that fill a list return the query's status (negative when it
// could not be run).
ComputerSystemDesc queryComputerSystem(const platform::RecordSource& records);
int32_t queryMonitorNames(const platform::RecordSource& records, std::vector<MonitorDesc>& out);
int32_t queryProcessors(const platform::RecordSource& records, std::vector<CPUDesc>& out);
int32_t queryMemoryBanks(const platform::RecordSource& records, std::vector<MemoryBankDesc>& out);
int32_t queryDiskDrives(const platform::RecordSource& records, std::vector<StorageInfo>& out);
int32_t queryVideoControllers(const platform::RecordSource& records, std::vector<GPUDesc>& out);
int32_t queryBatteries(const platform::RecordSource& records, std::vector<BatteryDesc>& out);
GPUDesc readGpuDesc(const platform::Record* record);
StorageInfo readStorageInfo(const platform::Record* record);
bool hasWirelessAdapter(const platform::RecordSource& records);
bool hasBluetoothAdapter(const platform::RecordSource& records);
bool hasAccelerometer(const platform::RecordSource& records);
// The description of the first webcam; empty without one.
std::string webcamDescription(const platform::RecordSource& records);

// Equal banks counted together; each distinct kind once, in the reverse order
// of first appearance (A, B, A gives (B, 1), (A, 2)).
std::vector<std::pair<MemoryBankDesc, int>> mergeMemoryBanks(const std::vector<MemoryBankDesc>& banks);
// "2 x 4 Gb DDR3 1600 MHz, 1 x 512 Mb DDR2 800 MHz": the merged groups; a
// group without type or speed leaves them out rather than leave blanks.
std::string memorySummary(const std::vector<std::pair<MemoryBankDesc, int>>& groups);
// The memory-type text of a classic memory-type code: 20 "DDR", 21 "DDR2",
// 0 and 22 and above "DDR3", 1 to 19 "non-DDR memory".
std::string classicMemoryTypeText(uint32_t memoryType);
// The memory-type text of an SMBIOS memory type: the classic texts for the
// kinds the classic table names, the SMBIOS name of a newer kind ("DDR4",
// "LPDDR4", "DDR5", ...), empty for other and unknown.
std::string smbiosMemoryTypeText(uint32_t smbiosType);

// The two battery flags of a battery status code.
void batteryStatusFlags(uint32_t status, bool& charging, bool& connected);
// The chemistry name of a chemistry code; false for codes without one.
bool batteryChemistryName(uint32_t chemistry, std::string& name);

// "0x" and at least four lower-case hexadecimal digits.
std::string pciIdText(uint32_t id);

// What a collection reads; the sources given must outlive the collector. A
// null record source means the running machine's, a null monitor source the
// one that belongs to a LinuxRecordSource (else the running machine's), a
// null vendor layer this platform's own.
struct CollectorSources {
    const platform::RecordSource* records = nullptr;
    const platform::MonitorSource* monitors = nullptr;
    MultiGpuVendorLayer* vendors = nullptr;
    bool openGL = true;
    bool openCL = true;
    // The OpenCL libraries tried, in order; empty for the default names.
    std::vector<std::string> openCLLibraries;
};

class LinuxCollector {
public:
    // The running machine.
    explicit LinuxCollector(Properties* store);
    // The machine whose files lie below root ("/" for the running one).
    LinuxCollector(Properties* store, const std::string& root);
    LinuxCollector(Properties* store, const CollectorSources& sources);
    ~LinuxCollector();
    LinuxCollector(const LinuxCollector&) = delete;
    LinuxCollector& operator=(const LinuxCollector&) = delete;

    // Runs every probe in order on the store, which should be empty. Reports
    // and logs nothing; the record source's failure lines go to standard
    // output.
    void collect();

    void collectOpenGL(Properties& store);
    void collectMultiGpu(Properties& store);

private:
    void collectDevice(const ComputerSystemDesc& system);
    void collectDisplays();
    void collectOperatingSystem();
    void collectProcessors();
    void collectMemory();
    void collectDisks();
    void collectGraphicsAdapters();
    void collectFeatures();
    void collectBattery();
    void collectOpenCLInfo();

    Properties* store_;
    std::unique_ptr<platform::LinuxRecordSource> ownedRecords_;
    std::unique_ptr<platform::MonitorSource> ownedMonitors_;
    std::unique_ptr<MultiGpuVendorLayer> ownedVendors_;
    CollectorSources sources_;
};

} // namespace sysinf
