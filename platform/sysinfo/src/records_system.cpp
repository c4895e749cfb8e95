/*
 * Describes the machine and its operating system in at most one record each. The machine record
 * depends on the DMI folder, while the system record merges os-release values with kernel data.
 * Both take kernel data from readKernelInfo, which asks the running kernel for the system root and
 * reads files for another root, so a copied tree is not mixed with the host's values.
 */
#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_parsers.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <sys/utsname.h>

namespace platform {

using namespace sysfs;

// ---------------------------------------------------------------------------
// Computer system and operating system

std::string systemTypeForMachine(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64") {
        return "x64-based PC";
    }
    // Matches i386 to i686: four characters, with a digit from 3 to 6 before the 86.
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
    // Other machines keep their own name, so riscv64 becomes riscv64-based PC.
    return machine + "-based PC";
}

KernelInfo readKernelInfo(const std::string& root)
{
    KernelInfo info;
    if (isSystemRoot(root)) {
        struct utsname names;
        // If uname fails, the fields stay empty, which the readers treat as unknown.
        if (::uname(&names) == 0) {
            info.name = names.sysname;
            info.release = names.release;
            info.version = names.version;
            info.machine = names.machine;
        }
        return info;
    }
    readText(rootedPath(root, "/proc/sys/kernel/ostype"), info.name);
    readText(rootedPath(root, "/proc/sys/kernel/osrelease"), info.release);
    readText(rootedPath(root, "/proc/sys/kernel/version"), info.version);
    readText(rootedPath(root, "/proc/sys/kernel/arch"), info.machine);
    return info;
}

std::vector<Record> readComputerSystem(const std::string& root)
{
    std::vector<Record> records;
    const std::string dmi = rootedPath(root, "/sys/class/dmi/id");
    // The folder decides whether there is a record at all; once it exists, unreadable fields are
    // just left unset.
    if (!isDirectory(dmi)) {
        return records;
    }
    Record record;
    std::string text;
    if (readText(dmi + "/sys_vendor", text)) {
        record.setText("Manufacturer", text);
    }
    if (readText(dmi + "/product_name", text)) {
        record.setText("Model", text);
    }
    std::string systemType = systemTypeForMachine(readKernelInfo(root).machine);
    if (!systemType.empty()) {
        record.setText("SystemType", systemType);
    }
    records.push_back(record);
    return records;
}

std::vector<Record> readOperatingSystem(const std::string& root)
{
    std::vector<Record> records;
    Record record;
    bool any = false;
    std::string text;
    // The second path is tried when the first cannot be read; the two are not merged.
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
    // These pointers refer to the local kernel, which has to outlive the loop.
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
    // The flag prevents a record without fields when neither source gave a value.
    if (any) {
        records.push_back(record);
    }
    return records;
}

} // namespace platform
