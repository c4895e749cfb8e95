// The Linux readers against the fixture trees of a laptop and of a bare VM,
// the pure mappings behind them, and one run against this machine.

#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/monitors.h>
#include <platform/sysinfo/record_parsers.h>
#include <platform/edid.h>

#include <gtest/gtest.h>
#include <qcltest/tempdir.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs the sysinfo readers on folder trees that stand in for the file system root and compares the
// records they return field by field. Two fixed trees lie below QCL_PLATFORM_FIXTURES, small ones
// are written on the spot through ScratchTree, and the ThisMachine tests use the real root and the
// display server. The helpers text and number turn a missing field into a marker value, so one
// comparison covers both presence and content. The Mappings tests need no tree: they hand codes,
// strings and byte tables straight to the conversion functions.
const std::string kFixtures = QCL_PLATFORM_FIXTURES;
const std::string kLaptop = kFixtures + "/laptop";
const std::string kVm = kFixtures + "/bare_vm";

// The marker survives when readRecordString leaves its output alone, which it does for a missing
// field and also for a field that holds a number. A test that expects "<absent>" therefore also
// fails on an empty string.
std::string text(const Record& record, const std::string& name)
{
    std::string value = "<absent>";
    readRecordString(&record, name, value);
    return value;
}

// Tries the 32-bit reader first and then the 64-bit one, because readRecordInt64 refuses a 32-bit
// field. The second reader also accepts text that starts with a decimal number. The result is -1
// when neither applies, so a stored -1 could not be told from a missing field.
int64_t number(const Record& record, const std::string& name)
{
    uint32_t u = 0;
    if (readRecordUInt(&record, name, u)) {
        return u;
    }
    int64_t wide = -1;
    // The return value is not needed: on failure wide keeps its -1.
    readRecordInt64(&record, name, wide);
    return wide;
}

// A scratch tree below the temporary folder, removed at the end; paths are
// given from the tree's root, starting with "/".
class ScratchTree {
public:
    const std::string& root() const { return dir_.path(); }
    // The path must start with "/", since its first character is cut off to make it relative to
    // the scratch folder. The method is const because only the disk changes, not the object.
    void file(const std::string& path, const std::string& content) const
    {
        dir_.write(path.substr(1), content);
    }
    // Makes the parent folders first, as symlink does not create them. The target is stored as
    // given and need not exist, so a tree can hold links that lead nowhere. A second link at the
    // same path fails the expectation.
    void link(const std::string& path, const std::string& target) const
    {
        std::filesystem::create_directories(std::filesystem::path(root() + path).parent_path());
        EXPECT_EQ(::symlink(target.c_str(), (root() + path).c_str()), 0);
    }

private:
    // The tree lasts as long as this member, so the readers have to run while the ScratchTree is
    // in scope.
    qcltest::TempDir dir_{"quintor_records"};
};

} // namespace

TEST(LaptopFixture, ComputerSystemAndOperatingSystem)
{
    auto system = readComputerSystem(kLaptop);
    // An ASSERT rather than an EXPECT, because indexing an empty vector in the next lines would be
    // undefined behaviour. The same holds for the size checks in the other tests.
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(text(system[0], "Manufacturer"), "Example Computers Inc.");
    EXPECT_EQ(text(system[0], "Model"), "ExampleBook 14");
    // The fixture's machine name is x86_64, as the Architecture check below shows, and that name
    // maps to this text.
    EXPECT_EQ(text(system[0], "SystemType"), "x64-based PC");

    auto os = readOperatingSystem(kLaptop);
    ASSERT_EQ(os.size(), 1u);
    EXPECT_EQ(text(os[0], "Caption"), "Ubuntu 22.04.3 LTS");
    EXPECT_EQ(text(os[0], "Name"), "Ubuntu");
    EXPECT_EQ(text(os[0], "VersionId"), "22.04");
    EXPECT_EQ(text(os[0], "KernelName"), "Linux");
    EXPECT_EQ(text(os[0], "KernelRelease"), "6.5.0-14-generic");
    EXPECT_EQ(text(os[0], "Architecture"), "x86_64");
    // The field has to be missing from the record altogether; an empty BuildId would fail here.
    EXPECT_EQ(text(os[0], "BuildId"), "<absent>");
}

TEST(LaptopFixture, ProcessorsAndSmbiosMemoryBanks)
{
    auto cpus = readProcessors(kLaptop);
    ASSERT_EQ(cpus.size(), 1u);
    EXPECT_EQ(text(cpus[0], "Name"), "ExampleCPU X7-8550 @ 1.80GHz");
    EXPECT_EQ(text(cpus[0], "Manufacturer"), "GenuineExample");
    // A record stands for a processor package and not for a core: one package with 4 cores of two
    // threads each gives a single record with 8 logical processors.
    EXPECT_EQ(number(cpus[0], "NumberOfCores"), 4);
    EXPECT_EQ(number(cpus[0], "NumberOfLogicalProcessors"), 8);
    // The record counts in MHz while cpufreq counts in kHz, so 4000000 kHz reads as 4000.
    EXPECT_EQ(number(cpus[0], "MaxClockSpeed"), 4000); // cpufreq, not the current "cpu MHz"

    // Two DDR3-1600 modules of 4 GiB; the empty slot between them is no bank.
    auto banks = readPhysicalMemory(kLaptop);
    ASSERT_EQ(banks.size(), 2u);
    for (const auto& bank : banks) {
        // 4 GiB is 2 to the power of 32, one more than a 32-bit field can hold. The record keeps
        // the capacity as decimal text.
        EXPECT_EQ(text(bank, "Capacity"), "4294967296");
        // The two type fields use different numberings that happen to agree for this module, as
        // 0x18 is 24. For the SMBIOS code 0x12 the second field would be 20, see classicMemoryType
        // below.
        EXPECT_EQ(number(bank, "SMBIOSMemoryType"), 0x18);
        EXPECT_EQ(number(bank, "MemoryType"), 24);
        EXPECT_EQ(number(bank, "Speed"), 1600);
    }
}

TEST(LaptopFixture, DisksVideoControllersAndAdapters)
{
    // loop0 and the device-mapper volume (a link into devices/virtual) are not disks.
    auto disks = readDiskDrives(kLaptop);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(text(disks[0], "Caption"), "EXAMPLE SSD 500GB");
    EXPECT_EQ(text(disks[0], "DeviceID"), "nvme0n1");
    EXPECT_EQ(text(disks[0], "SerialNumber"), "EX500NV0001");
    EXPECT_EQ(text(disks[0], "MediaType"), "Fixed hard disk media");
    // sysfs states the size in sectors of 512 bytes, and 976773168 sectors times 512 give this
    // number. It needs more than 32 bits, so the helper number gets it from its second reader.
    EXPECT_EQ(number(disks[0], "Size"), 500107862016);

    // The audio function of PCI class 0x04 is left out.
    auto gpus = readVideoControllers(kLaptop);
    ASSERT_EQ(gpus.size(), 2u);
    // Vendor and device name from pci.ids, joined by a blank. The bare VM below shows what is
    // reported without that list.
    EXPECT_EQ(text(gpus[0], "Description"), "Example Silicon Inc. Integrated XE 620");
    // The driver's name, a blank and a version. This driver shows the kernel release from the
    // first test, while the second one has a version number of its own.
    EXPECT_EQ(text(gpus[0], "DriverVersion"), "i915 6.5.0-14-generic");
    // Built from the PCI ids in hexadecimal. SUBSYS puts the subsystem's device id, 225D, before
    // its vendor id, 17AA.
    EXPECT_EQ(text(gpus[0], "PNPDeviceID"), "PCI\\VEN_8086&DEV_5917&SUBSYS_225D17AA&REV_07");
    EXPECT_EQ(text(gpus[1], "Description"), "Example Graphics Ltd. XG 1050 Ti Mobile");
    EXPECT_EQ(text(gpus[1], "DriverVersion"), "nvidia 535.54.03");
    EXPECT_EQ(text(gpus[1], "PNPDeviceID"), "PCI\\VEN_10DE&DEV_1C82&SUBSYS_225D17AA&REV_A1");

    EXPECT_EQ(readWirelessAdapters(kLaptop).size(), 1u);
    EXPECT_EQ(readBluetoothAdapters(kLaptop).size(), 1u);
    EXPECT_TRUE(readAccelerometers(kLaptop).empty());
    EXPECT_TRUE(readWebcams(kLaptop).empty());
}

TEST(LaptopFixture, SystemBatteryOnMainsButNotThePeripheralOne)
{
    // The flag chooses between two shapes of battery record. The plain one has
    // EstimatedChargeRemaining, the portable one CapacityMultiplier instead; the other fields
    // checked here are the same in both rounds.
    for (bool portable : {false, true}) {
        auto batteries = readBatteries(kLaptop, portable);
        ASSERT_EQ(batteries.size(), 1u) << portable; // the mouse's battery has scope Device
        const Record& b = batteries[0];
        EXPECT_EQ(text(b, "Name"), "5B10EX001");
        EXPECT_EQ(number(b, "BatteryStatus"), 2); // not charging, AC online
        EXPECT_EQ(number(b, "Chemistry"), 6);
        EXPECT_EQ(number(b, "DesignCapacity"), 48000);
        // In millivolts and kept as text: 11.1 V.
        EXPECT_EQ(text(b, "DesignVoltage"), "11100");
        EXPECT_EQ(number(b, "EstimatedChargeRemaining"), portable ? -1 : 87); // -1: absent
        EXPECT_EQ(number(b, "CapacityMultiplier"), portable ? 1 : -1);
    }
}

TEST(LaptopFixture, TwoMonitorsFromDrmWithTheirEdidNames)
{
    auto monitors = DrmMonitorSource(kLaptop).monitors();
    ASSERT_EQ(monitors.size(), 2u); // DP-1 is disconnected
    EXPECT_EQ(monitors[0].connector, "HDMI-A-1");
    EXPECT_EQ(monitors[0].right - monitors[0].left, 1280);
    EXPECT_EQ(monitors[0].bottom - monitors[0].top, 1024);
    EXPECT_EQ(monitors[1].connector, "eDP-1");
    EXPECT_EQ(monitors[1].right, 1920);
    EXPECT_EQ(monitors[1].bottom, 1080);

    // names[0] has to describe monitors[0], so the readers must agree on the order: the HDMI
    // monitor first, then the built-in panel.
    auto names = readMonitorIds(kLaptop, monitors);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(text(names[0], "UserFriendlyName"), "View 19");
    // Counts the characters of "View 19": four letters, a blank and two digits.
    EXPECT_EQ(number(names[0], "UserFriendlyNameLength"), 7);
    // These 13 characters fill the text field of an EDID descriptor completely, so the name has to
    // end without the line feed that closes shorter ones.
    EXPECT_EQ(text(names[1], "UserFriendlyName"), "EXAMPLE 14FHD");

    // A fixture root never asks the display server.
    EXPECT_EQ(SystemMonitorSource(kLaptop).monitors().size(), 2u);
}

// A source that is missing is not an error for the readers: they return an empty list, or a record
// that lacks the fields in question.
TEST(BareVmFixture, MissingSourcesGiveNoObjects)
{
    EXPECT_TRUE(readComputerSystem(kVm).empty()); // no DMI
    EXPECT_TRUE(readBatteries(kVm, false).empty());
    EXPECT_TRUE(DrmMonitorSource(kVm).monitors().empty());
    EXPECT_TRUE(readBluetoothAdapters(kVm).empty());
    EXPECT_TRUE(readWirelessAdapters(kVm).empty());

    auto cpus = readProcessors(kVm);
    ASSERT_EQ(cpus.size(), 1u); // no "physical id": one package
    EXPECT_EQ(number(cpus[0], "NumberOfCores"), 2);
    EXPECT_EQ(number(cpus[0], "NumberOfLogicalProcessors"), 2);
    EXPECT_EQ(number(cpus[0], "MaxClockSpeed"), 2400); // "cpu MHz" rounded, no cpufreq

    // No SMBIOS: one bank of MemTotal, with neither type nor speed.
    auto banks = readPhysicalMemory(kVm);
    ASSERT_EQ(banks.size(), 1u);
    // MemTotal is given in units of 1024 bytes, and 4028180 times 1024 make this number.
    EXPECT_EQ(text(banks[0], "Capacity"), "4124856320");
    EXPECT_FALSE(banks[0].has("MemoryType"));
    EXPECT_FALSE(banks[0].has("SMBIOSMemoryType"));
    EXPECT_FALSE(banks[0].has("Speed"));

    auto disks = readDiskDrives(kVm);
    ASSERT_EQ(disks.size(), 1u);
    // With no model to show, the caption falls back to the kernel's name for the disk.
    EXPECT_EQ(text(disks[0], "Caption"), "vda");
    EXPECT_EQ(text(disks[0], "SerialNumber"), "vm-disk-01");
    // 41943040 sectors of 512 bytes, which is 20 GiB.
    EXPECT_EQ(number(disks[0], "Size"), 21474836480);

    auto gpus = readVideoControllers(kVm); // no pci.ids, no driver bound
    ASSERT_EQ(gpus.size(), 1u);
    // Without names the description is made of a text for the PCI class and the vendor and device
    // ids in brackets.
    EXPECT_EQ(text(gpus[0], "Description"), "Display controller [1234:1111]");
    EXPECT_FALSE(gpus[0].has("DriverVersion"));
    // The ids are padded to their full width: a subsystem of zero still takes eight digits, and
    // revision 2 is written as 02.
    EXPECT_EQ(text(gpus[0], "PNPDeviceID"), "PCI\\VEN_1234&DEV_1111&SUBSYS_00000000&REV_02");
}

TEST(ScratchTrees, WebcamAndAccelerometerArePresenceClasses)
{
    ScratchTree tree;
    // A UVC camera has a capture node (index 0) and a metadata node (index 1);
    // a TV tuner is no webcam.
    tree.file("/sys/class/video4linux/video0/name", "Integrated Camera: Integrated C\n");
    tree.file("/sys/class/video4linux/video0/index", "0\n");
    // The target is never created, so the link leads nowhere. The reader has to get the driver's
    // name, uvcvideo, from the link itself.
    tree.link("/sys/class/video4linux/video0/device/driver", "../../../../bus/usb/drivers/uvcvideo");
    tree.file("/sys/class/video4linux/video1/name", "Integrated Camera: Integrated C\n");
    tree.file("/sys/class/video4linux/video1/index", "1\n");
    tree.link("/sys/class/video4linux/video1/device/driver", "../../../../bus/usb/drivers/uvcvideo");
    tree.file("/sys/class/video4linux/video2/name", "Tuner 800\n");
    tree.file("/sys/bus/iio/devices/iio:device0/name", "accel_3d\n");
    // The iio folder lists sensors of many kinds. The kernel gives accelerometers in_accel
    // channels, while the light sensor below has in_illuminance_raw and must not be counted.
    tree.file("/sys/bus/iio/devices/iio:device0/in_accel_x_raw", "12\n");
    tree.file("/sys/bus/iio/devices/iio:device1/name", "als\n");
    tree.file("/sys/bus/iio/devices/iio:device1/in_illuminance_raw", "300\n");

    auto cams = readWebcams(tree.root());
    ASSERT_EQ(cams.size(), 1u);
    // The line feed at the end of the name file is gone from the record.
    EXPECT_EQ(text(cams[0], "Description"), "Integrated Camera: Integrated C");
    auto accels = readAccelerometers(tree.root());
    ASSERT_EQ(accels.size(), 1u);
    // The sensor's name followed by a fixed word, so that the description tells the kind of device
    // even when the name does not.
    EXPECT_EQ(text(accels[0], "Description"), "accel_3d Accelerometer");
}

TEST(ScratchTrees, ChargeBasedBatteryAndAbsentSlot)
{
    ScratchTree tree;
    // BAT0 states charge instead of energy and has no capacity file, so both the design energy and
    // the percentage must be calculated. It has no present file either and still counts as fitted.
    tree.file("/sys/class/power_supply/BAT0/type", "Battery\n");
    tree.file("/sys/class/power_supply/BAT0/status", "Charging\n");
    tree.file("/sys/class/power_supply/BAT0/capacity_level", "Low\n");
    tree.file("/sys/class/power_supply/BAT0/technology", "Li-poly\n");
    tree.file("/sys/class/power_supply/BAT0/charge_full_design", "4000000\n"); // 4000 mAh
    tree.file("/sys/class/power_supply/BAT0/voltage_min_design", "7600000\n"); // 7.6 V
    tree.file("/sys/class/power_supply/BAT0/charge_now", "1000000\n");
    tree.file("/sys/class/power_supply/BAT0/charge_full", "3900000\n");
    tree.file("/sys/class/power_supply/BAT1/type", "Battery\n");
    // A present value of 0 marks an empty slot. BAT1 must be dropped although its type is Battery.
    tree.file("/sys/class/power_supply/BAT1/present", "0\n");

    auto batteries = readBatteries(tree.root(), false);
    ASSERT_EQ(batteries.size(), 1u);
    // "Charging" with the level "Low" gives 8. The tree has no mains supply, and the code does not
    // depend on one here.
    EXPECT_EQ(number(batteries[0], "BatteryStatus"), 8);
    EXPECT_EQ(number(batteries[0], "Chemistry"), 8);
    // Charge times voltage: 4000 mAh at 7.6 V are 30400 mWh.
    EXPECT_EQ(number(batteries[0], "DesignCapacity"), 30400);
    // 1000000 of 3900000 are 25.6 percent, rounded to 26. The base is the present full charge;
    // with the design charge of 4000000 the result would be 25.
    EXPECT_EQ(number(batteries[0], "EstimatedChargeRemaining"), 26);
    // sysfs counts in microvolts and the record in millivolts.
    EXPECT_EQ(text(batteries[0], "DesignVoltage"), "7600");
}

TEST(Mappings, BatteryStatusAndChemistry)
{
    struct StatusCase {
        const char* status;
        const char* level;
        bool online;
        uint32_t code;
    };
    // While charging, the level picks one of the codes 6 to 9; while discharging it picks 1, 4 or
    // 5. Mains power decides the "Not charging" rows: 2 with it, 1 without.
    const StatusCase statuses[] = {
        {"Charging", "Normal", true, 6},
        {"Charging", "High", true, 7},
        {"Charging", "Low", true, 8},
        {"Charging", "Critical", true, 9},
        {"Full", "Full", true, 3},
        {"Discharging", "Normal", false, 1},
        {"Discharging", "Low", false, 4},
        {"Discharging", "Critical", false, 5},
        {"Not charging", "Normal", true, 2},
        {"Not charging", "Normal", false, 1},
        {"Unknown", "", true, 2},
    };
    for (const auto& c : statuses) {
        EXPECT_EQ(batteryStatusCode(c.status, c.level, c.online), c.code) << c.status << "/" << c.level;
    }
    // The word "Unknown" has a code of its own, 2. A name the mapping does not list, such as
    // "LiFe", and an empty name both give 1.
    const std::pair<const char*, uint32_t> chemistries[] = {
        {"Li-ion", 6}, {"Li-poly", 8}, {"NiMH", 5}, {"NiCd", 4}, {"Unknown", 2}, {"LiFe", 1}, {"", 1},
    };
    for (const auto& c : chemistries) {
        EXPECT_EQ(batteryChemistryCode(c.first), c.second) << c.first;
    }
}

TEST(Mappings, SystemTypeOsReleaseAndMemoryTypes)
{
    EXPECT_EQ(systemTypeForMachine("x86_64"), "x64-based PC");
    EXPECT_EQ(systemTypeForMachine("i686"), "X86-based PC");
    EXPECT_EQ(systemTypeForMachine("aarch64"), "ARM64-based PC");
    // A machine name without a mapping is put before the suffix unchanged, so a new architecture
    // still gives a readable text.
    EXPECT_EQ(systemTypeForMachine("riscv64"), "riscv64-based PC");

    // One line for each form: a comment, double quotes with escaped quotes inside, no quotes,
    // single quotes, an empty line and a line without an equals sign.
    auto values =
        parseOsRelease("# comment\nNAME=\"Fancy \\\"OS\\\"\"\nID=fancy\nVERSION='1 (one)'\n\nBROKEN\n");
    EXPECT_EQ(values["NAME"], "Fancy \"OS\"");
    EXPECT_EQ(values["ID"], "fancy");
    EXPECT_EQ(values["VERSION"], "1 (one)");
    // Asked with count, because indexing the map would insert the missing key and give an empty
    // string.
    EXPECT_EQ(values.count("BROKEN"), 0u);

    // The second number is the expected classic code, and -1 stands for a type that has none. In
    // that case classicMemoryType must return false, so that the record gets no MemoryType.
    const std::pair<uint32_t, int64_t> types[] = {
        {0x12, 20}, {0x13, 21}, {0x18, 24}, {0x1A, 26}, {0x0F, 17}, {0x01, -1}, {0x02, -1}, {0x22, -1},
    };
    for (const auto& t : types) {
        uint32_t code = 99;
        bool known = classicMemoryType(t.first, code);
        EXPECT_EQ(known ? int64_t(code) : -1, t.second) << t.first;
    }
}

TEST(Mappings, EdidNames)
{
    // A base block of 128 bytes with only the fixed header filled in. The checksum byte stays 0
    // although the header adds up to 250 modulo 256, so edidMonitorName must accept a block whose
    // checksum does not match.
    std::vector<uint8_t> edid(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    std::string name = "kept";
    EXPECT_TRUE(edidMonitorName(edid, name)); // an EDID without a name descriptor
    // Success without a name empties the output, whereas the failures at the end of this test
    // leave "kept" in place. A caller can so tell a nameless monitor from an unusable EDID.
    EXPECT_EQ(name, "");

    // An 18-byte display descriptor: the tag 0xFC marks a monitor name, the text starts at byte 5,
    // and the line feed 0x0A ends it before the blanks used as padding.
    const uint8_t descriptor[18] = {0,    0,   0,   0xFC, 0,   'A', 'B', 0x01, 'C',
                                    0x0A, ' ', ' ', ' ',  ' ', ' ', ' ', ' ',  ' '};
    // The four descriptors start at byte 54 and are 18 bytes apart, so 90 is the third. The name
    // has to be searched for and not expected in the first place.
    std::copy(descriptor, descriptor + 18, edid.begin() + 90);
    EXPECT_TRUE(edidMonitorName(edid, name));
    EXPECT_EQ(name, "AB C"); // a control character becomes a blank

    name = "kept";
    // 100 bytes are less than a base block and would cut the name descriptor, which ends at byte
    // 108.
    EXPECT_FALSE(edidMonitorName(std::vector<uint8_t>(edid.begin(), edid.begin() + 100), name));
    // Damages the fixed header, so the block no longer counts as an EDID although its name
    // descriptor is intact.
    edid[1] = 0;
    EXPECT_FALSE(edidMonitorName(edid, name));
    EXPECT_EQ(name, "kept");
}

TEST(Mappings, SmbiosTablesOfOddShapes)
{
    // Builds a memory device structure, type 17, of 0x22 bytes with numbers in little-endian
    // order. Bytes 4 and 5 hold the handle of the array the module belongs to, 0x0C the size, 0x12
    // the type, 0x15 the speed and 0x1C the extended size. Bytes left at zero play no part in the
    // test.
    auto device = [](uint16_t array, uint16_t size, uint32_t extended, uint8_t type, uint16_t speed) {
        std::vector<uint8_t> s(0x22, 0);
        s[0] = 17;
        s[1] = 0x22;
        s[4] = array & 0xFF;
        s[5] = array >> 8;
        s[0x0C] = size & 0xFF;
        s[0x0D] = size >> 8;
        s[0x12] = type;
        s[0x15] = speed & 0xFF;
        s[0x16] = speed >> 8;
        for (int i = 0; i < 4; ++i) {
            s[0x1C + i] = (extended >> (8 * i)) & 0xFF;
        }
        // Two zero bytes close the structure's empty string area. They are not counted in its
        // length byte, and without them the walk would take the next structure for strings.
        s.push_back(0);
        s.push_back(0);
        return s;
    };
    // Builds a memory array structure, type 16: 15 bytes as its length says, plus the two closing
    // zeros. The devices refer to it by handle, and the use byte tells whether it is system memory
    // (3) or something else.
    auto array = [](uint16_t handle, uint8_t use) {
        std::vector<uint8_t> s = {
            16, 0x0F, uint8_t(handle & 0xFF), uint8_t(handle >> 8), 3, use, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return s;
    };
    std::vector<uint8_t> table;
    auto append = [&](const std::vector<uint8_t>& s) { table.insert(table.end(), s.begin(), s.end()); };
    append(array(0x10, 0x03));
    append(array(0x20, 0x04));                         // video memory
    append(device(0x10, 0x7FFF, 65536, 0x1A, 0xFFFF)); // 64 GiB, extended size, DDR4 of unknown speed
    append(device(0x10, 0x8000 | 512, 0, 0x02, 0));    // 512 KiB in KiB units, unknown type
    append(device(0x20, 2048, 0, 0x12, 400));          // on the video array: not system memory
    append(device(0x10, 0, 0, 0x18, 1600));            // empty slot
    auto records = parseSmbiosMemoryDevices(table);
    ASSERT_EQ(records.size(), 2u);
    // The size 0x7FFF refers to the extended field, which counts in MiB: 65536 times 1048576.
    EXPECT_EQ(text(records[0], "Capacity"), "68719476736");
    EXPECT_EQ(number(records[0], "MemoryType"), 26);
    EXPECT_FALSE(records[0].has("Speed"));
    // The top bit of the size switches the unit from MiB to KiB: 512 times 1024.
    EXPECT_EQ(text(records[1], "Capacity"), "524288");
    EXPECT_FALSE(records[1].has("MemoryType"));

    // A structure cut short ends the walk without reading past the table.
    std::vector<uint8_t> cut(table.begin(), table.begin() + static_cast<long>(table.size()) - 40);
    // A device takes 36 bytes, so cutting 40 removes the empty slot and the last 4 bytes of the
    // video module before it. The two valid banks lie ahead of the cut, hence the upper limit of
    // 2.
    EXPECT_LE(parseSmbiosMemoryDevices(cut).size(), 2u);
    // The length byte claims 0x40 bytes where only 4 exist.
    EXPECT_TRUE(parseSmbiosMemoryDevices({17, 0x40, 0, 0}).empty());
    EXPECT_TRUE(parseSmbiosMemoryDevices({}).empty());
}

TEST(ThisMachine, RealRootAnswersEveryClass)
{
    LinuxRecordSource source("/");
    ASSERT_EQ(source.open(), 0);
    for (const char* recordClass :
         {record_class::kComputerSystem, record_class::kMonitorId, record_class::kOperatingSystem,
          record_class::kProcessor, record_class::kPhysicalMemory, record_class::kDiskDrive,
          record_class::kVideoController, record_class::kWirelessAdapter, record_class::kBluetoothAdapter,
          record_class::kAccelerometer, record_class::kWebcam, record_class::kBattery,
          record_class::kPortableBattery}) {
        std::vector<Record> records;
        // Only the status is compared: a class without any device on this machine must still
        // succeed, with an empty list.
        EXPECT_EQ(source.query(recordClass, records), 0) << recordClass;
    }

    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    KernelInfo kernel = readKernelInfo("/");
    // readKernelInfo gets its values by way of a root folder, uname asks the running kernel; for
    // the real root both must agree.
    EXPECT_EQ(kernel.release, names.release);
    EXPECT_EQ(kernel.machine, names.machine);

    auto cpus = readProcessors("/");
    ASSERT_FALSE(cpus.empty());
    int64_t threads = 0;
    for (const auto& cpu : cpus) {
        // Adds up over all packages, since each record counts only its own threads. A missing
        // field would subtract 1 and so spoil the total.
        threads += number(cpu, "NumberOfLogicalProcessors");
    }
    EXPECT_EQ(threads, ::sysconf(_SC_NPROCESSORS_CONF));

    auto banks = readPhysicalMemory("/");
    ASSERT_FALSE(banks.empty());
    for (const auto& disk : readDiskDrives("/")) {
        // rfind with position 0 looks only at the start of the name, and returns 0 exactly when it
        // begins with "loop".
        EXPECT_NE(text(disk, "DeviceID").rfind("loop", 0), 0u);
        // Zero is allowed, as a drive without a medium has no size; -1 would mean that the field
        // is missing.
        EXPECT_GE(number(disk, "Size"), 0);
    }
}

TEST(ThisMachine, RandrListsTheDisplaysMonitorsOrNothingWithoutDisplay)
{
    const char* display = std::getenv("DISPLAY");
    std::vector<MonitorInfo> monitors;
    // Without a display this half is passed over, and only the failing case below is tested.
    if (display && *display) {
        EXPECT_TRUE(RandrMonitorSource().list(monitors));
        ASSERT_FALSE(monitors.empty());
        EXPECT_GT(monitors[0].right - monitors[0].left, 0);
        EXPECT_GT(monitors[0].bottom - monitors[0].top, 0);
    }
    // Copied before the variable is removed, because the pointer from getenv need not stay valid
    // after that.
    std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    // monitors may still hold the displays found above. list must clear it even when it fails, as
    // the next check demands.
    EXPECT_FALSE(RandrMonitorSource().list(monitors));
    EXPECT_TRUE(monitors.empty());
    // The environment belongs to the whole process, so tests that run later need the value back.
    if (!saved.empty()) {
        ::setenv("DISPLAY", saved.c_str(), 1);
    }
}
