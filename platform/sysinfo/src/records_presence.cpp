/*
 * Detects wireless, Bluetooth, accelerometer and webcam devices by listing sysfs class and bus
 * folders. Each reader applies its own test to the entries and passes matches to namedRecord,
 * which gives all four the same Name and Description fields. An empty result means that no entry
 * passed the test; read failures are not reported separately.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

namespace platform {

using namespace sysfs;

// ---------------------------------------------------------------------------
// Adapters and sensors

namespace {

// An empty description falls back to the name, so readWebcams can pass on a device name that
// turned out empty.
Record namedRecord(const std::string& name, const std::string& description)
{
    Record record;
    record.setText("Name", name);
    record.setText("Description", description.empty() ? name : description);
    return record;
}

// Lowers text but not part, so part has to be given in lower case.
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
        // Either marker is enough: the wireless folder belongs to the older wireless extensions,
        // the phy80211 entry to cfg80211 drivers.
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
            // One channel file such as in_accel_x_raw marks the device, so the rest of the folder
            // need not be scanned.
            if (startsWith(entry, "in_accel_")) {
                accel = true;
                break;
            }
        }
        if (accel) {
            std::string name;
            readText(dir + "/name", name);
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
        // A node without a readable index is kept.
        if (readText(dir + "/index", index) && index != "0") {
            continue; // further nodes of one device (metadata)
        }
        std::string name;
        readText(dir + "/name", name);
        const std::string driver = linkTargetName(dir + "/device/driver");
        // The driver name finds USB cameras whatever they are called; other drivers need a telling
        // device name.
        if (driver == "uvcvideo" || containsNoCase(name, "webcam") || containsNoCase(name, "camera")) {
            records.push_back(namedRecord(node, name));
        }
    }
    return records;
}

} // namespace platform
