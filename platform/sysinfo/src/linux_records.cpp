/*
 * Answers record queries on Linux by matching the class name to the reader that builds its objects
 * from files under a root folder. The root is only a path prefix, so the readers can work on
 * another directory tree as well as on the live system. Callers use open() first to check the
 * root, because query() does not check it again. Monitors differ: they come from a source object
 * fixed at construction.
 */
#include <platform/sysinfo/linux_records.h>

#include <platform/sysfs_text.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

using namespace sysfs;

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
    // Resolving first makes "//" or a link to "/" count as the system root. A root that cannot be
    // resolved gives an empty text and does not count.
    return canonicalPath(root.empty() ? std::string("/") : root) == "/";
}

std::string rootedPath(const std::string& root, const std::string& path)
{
    // Root "/" shrinks to nothing, so "/sys/class/drm" stays as it is. No separator is added, so
    // the path must begin with a slash.
    std::string base = root;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + path;
}

// The monitor source is built from root_ because the parameter has been moved from, so root_ must
// be declared before monitors_.
LinuxRecordSource::LinuxRecordSource(std::string root)
    : root_(root.empty() ? std::string("/") : std::move(root)),
      monitors_(std::make_shared<SystemMonitorSource>(root_))
{
}

LinuxRecordSource::LinuxRecordSource(std::string root, std::shared_ptr<const MonitorSource> monitors)
    : root_(root.empty() ? std::string("/") : std::move(root)), monitors_(std::move(monitors))
{
    // A null source is replaced, so query() can use monitors_ without a check.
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
    // Listing the root needs read permission and reaching entries below it needs search
    // permission.
    if (::access(root_.c_str(), R_OK | X_OK) != 0) {
        return -errno;
    }
    return kRecordOk;
}

int32_t LinuxRecordSource::query(const std::string& recordClass, std::vector<Record>& out) const
{
    using namespace record_class;
    // Cleared before the class is known, so an unknown class leaves no objects from an earlier
    // query.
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

} // namespace platform
