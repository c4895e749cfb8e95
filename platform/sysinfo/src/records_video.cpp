/*
 * Lists PCI display devices and describes them with names, driver version and a Windows-style
 * device id. The loop over the PCI bus filters by class, then combines ids from sysfs, names from
 * the pci.ids text and the bound driver. The name list and the kernel release are loaded on first
 * need and shared by the later devices.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

namespace platform {

using namespace sysfs;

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
        // The top byte of the 24-bit class is the base class: 0x030000 and 0x030200 both shift to
        // 3, while 0x040300 gives 4 and is skipped.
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
        // A separate flag is needed because the text is also empty when no list was found, and the
        // search would then run for each device.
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
            // Unresolved names still leave a usable text, with the ids in brackets and the vendor
            // name in front if it is known.
            description = (vendorName.empty() ? std::string() : vendorName + " ") + "Display controller [" +
                          hex(vendor & 0xFFFF, 4, false) + ":" + hex(device & 0xFFFF, 4, false) + "]";
        }
        record.setText("Description", description);

        const std::string driver = linkTargetName(dir + "/driver");
        if (!driver.empty()) {
            std::string version;
            // Many modules have no version file of their own; the kernel release stands in for it.
            if (!readText(rootedPath(root, "/sys/module/" + driver + "/version"), version) ||
                version.empty()) {
                if (!kernelRead) {
                    kernelRelease = readKernelInfo(root).release;
                    kernelRead = true;
                }
                version = kernelRelease;
            }
            record.setText("DriverVersion", version.empty() ? driver : driver + " " + version);
        }
        // The subsystem device precedes its vendor: 0x1234 and 0x1028 give SUBSYS_12341028. The
        // masks keep the numbers within their digit counts.
        record.setText("PNPDeviceID",
                       "PCI\\VEN_" + hex(vendor & 0xFFFF, 4, true) + "&DEV_" + hex(device & 0xFFFF, 4, true) +
                           "&SUBSYS_" + hex(subDevice & 0xFFFF, 4, true) + hex(subVendor & 0xFFFF, 4, true) +
                           "&REV_" + hex(revision & 0xFF, 2, true));
        records.push_back(record);
    }
    return records;
}

} // namespace platform
