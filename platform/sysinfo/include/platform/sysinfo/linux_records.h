#pragma once
// The record source of a Linux machine. Every class is read from files below
// a root folder ("/" for the running machine, a fixture tree in tests): DMI
// and SMBIOS from /sys/class/dmi and /sys/firmware/dmi, the kernel and the
// distribution from uname and /etc/os-release, processors from /proc/cpuinfo
// and cpufreq, memory from SMBIOS type 17 or /proc/meminfo, disks from
// /sys/block, video controllers from PCI class 0x03, adapters and sensors
// from /sys/class, batteries from /sys/class/power_supply, monitor names from
// the EDID blocks of /sys/class/drm. A missing file or folder means "no
// object" (or an absent property), never a failed query. The texts and
// tables read are parsed by the pure parsers of record_parsers.h.

#include <platform/sysinfo/monitors.h>
#include <platform/sysinfo/record_source.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The classes a LinuxRecordSource answers, with their properties (T text,
// U 32-bit number, U64 64-bit number).
namespace record_class {
// One object when DMI is present: Manufacturer, Model, SystemType (T).
extern const char* const kComputerSystem;
// One object per monitor of the monitor source, in its order, for the
// monitors whose EDID is known: InstanceName (T, connector),
// UserFriendlyName (T), UserFriendlyNameLength (U, 0 when the EDID names no
// monitor).
extern const char* const kMonitorId;
// One object: Caption, Name, Version, VersionId, Id, BuildId (T, from
// os-release, when present), KernelName, KernelRelease, KernelVersion,
// Architecture (T, from uname).
extern const char* const kOperatingSystem;
// One object per processor package: Manufacturer, Name, Description (T),
// MaxClockSpeed (U, MHz), NumberOfCores, NumberOfLogicalProcessors (U).
extern const char* const kProcessor;
// One object per installed memory device of SMBIOS type 17, or else one
// object for the whole MemTotal: Capacity (T, bytes), MemoryType (U, the
// classic memory-type code, only for the types that have one),
// SMBIOSMemoryType (U), Speed (U, MT/s).
extern const char* const kPhysicalMemory;
// One object per disk of /sys/block (no loop, virtual or optical device):
// Name, Caption, Description, DeviceID, InterfaceType, MediaType, Model,
// SerialNumber (T), Size (U64, bytes).
extern const char* const kDiskDrive;
// One object per PCI function of class 0x03: Description, DriverVersion,
// PNPDeviceID (T, "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx").
extern const char* const kVideoController;
// Presence classes: Name, Description (T).
extern const char* const kWirelessAdapter;
extern const char* const kBluetoothAdapter;
extern const char* const kAccelerometer;
extern const char* const kWebcam;
// One object per system battery (type Battery, scope not Device, present):
// Name, Caption, Description, DeviceID (T), BatteryStatus, Chemistry,
// DesignCapacity (mWh), EstimatedChargeRemaining (percent) (U),
// DesignVoltage (T, mV).
extern const char* const kBattery;
// The same batteries with Name, BatteryStatus, Chemistry, DesignCapacity,
// CapacityMultiplier (U), DesignVoltage (T).
extern const char* const kPortableBattery;
} // namespace record_class

// uname's four texts (sysname, release, version, machine).
struct KernelInfo {
    std::string name;
    std::string release;
    std::string version;
    std::string machine;
};

class LinuxRecordSource : public RecordSource {
public:
    // The root of the machine's files; the monitor source is chosen for it
    // (the display server's monitors for the running machine when a display
    // can be opened, else the connectors of /sys/class/drm).
    explicit LinuxRecordSource(std::string root = "/");
    LinuxRecordSource(std::string root, std::shared_ptr<const MonitorSource> monitors);

    const std::string& root() const { return root_; }
    const MonitorSource& monitorSource() const { return *monitors_; }

    // 0 when the root is a readable folder; else the negated errno.
    int32_t open() const override;
    int32_t query(const std::string& recordClass, std::vector<Record>& out) const override;

private:
    std::string root_;
    std::shared_ptr<const MonitorSource> monitors_;
};

// True when the root names the running machine's own "/".
bool isSystemRoot(const std::string& root);
// root + path, where path starts with "/".
std::string rootedPath(const std::string& root, const std::string& path);

// Readers, one per class; each takes the root folder.
std::vector<Record> readComputerSystem(const std::string& root);
std::vector<Record> readMonitorIds(const std::string& root, const std::vector<MonitorInfo>& monitors);
std::vector<Record> readOperatingSystem(const std::string& root);
std::vector<Record> readProcessors(const std::string& root);
std::vector<Record> readPhysicalMemory(const std::string& root);
std::vector<Record> readDiskDrives(const std::string& root);
std::vector<Record> readVideoControllers(const std::string& root);
std::vector<Record> readWirelessAdapters(const std::string& root);
std::vector<Record> readBluetoothAdapters(const std::string& root);
std::vector<Record> readAccelerometers(const std::string& root);
std::vector<Record> readWebcams(const std::string& root);
std::vector<Record> readBatteries(const std::string& root, bool portable);

// uname for the running machine; for another root the files
// proc/sys/kernel/ostype, osrelease, version and arch below it.
KernelInfo readKernelInfo(const std::string& root);

// Battery status code of a power_supply status text (with its capacity level
// and whether mains or USB power is online): 1 discharging, 2 on mains and
// not charging, 3 full, 4 low, 5 critical, 6 charging, 7 charging and high,
// 8 charging and low, 9 charging and critical.
uint32_t batteryStatusCode(const std::string& status, const std::string& capacityLevel, bool powerOnline);
// Chemistry code of a power_supply technology text: 2 unknown, 3 lead acid,
// 4 NiCd, 5 NiMH, 6 Li-ion, 8 Li-poly, 1 any other.
uint32_t batteryChemistryCode(const std::string& technology);

// "x64-based PC" for x86_64 and the like: the system type of a machine text.
std::string systemTypeForMachine(const std::string& machine);

} // namespace platform
