/*
 * Turns the entries of /sys/block into one record per disk. Loop, optical and floppy names and
 * devices that resolve below the virtual device tree are dropped first, and a device without a
 * readable size is dropped too. The other attributes are optional: a missing one leads to a
 * fallback or an unset field.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

namespace platform {

using namespace sysfs;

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
        // Entries in /sys/block are links, so the resolved path shows that dm-0 or zram0 has no
        // hardware behind it.
        if (canonicalPath(dir).find("/devices/virtual/") != std::string::npos) {
            continue;
        }
        uint64_t sectors = 0;
        if (!readUnsigned(dir + "/size", sectors)) {
            continue;
        }
        Record record;
        std::string model;
        readText(dir + "/device/model", model);
        std::string caption = model.empty() ? name : model;
        record.setText("Name", "/dev/" + name);
        record.setText("DeviceID", name);
        record.setText("Caption", caption);
        record.setText("Description", "Disk drive");
        if (!model.empty()) {
            record.setText("Model", model);
        }
        std::string removable;
        readText(dir + "/removable", removable);
        record.setText("MediaType", removable == "1" ? "Removable Media" : "Fixed hard disk media");
        // The first matching prefix wins: nvme0n1 gives NVMe, and an unmatched name leaves
        // InterfaceType unset.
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
        if ((readText(dir + "/device/serial", serial) || readText(dir + "/serial", serial)) &&
            !serial.empty()) {
            record.setText("SerialNumber", serial);
        }
        // The kernel counts size in 512-byte units whatever the disk's own sector size: 1953525168
        // gives 1000204886016 bytes.
        record.setUInt64("Size", sectors * 512);
        records.push_back(record);
    }
    return records;
}

} // namespace platform
