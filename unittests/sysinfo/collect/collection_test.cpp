// The collection against the fixture trees of a laptop and of a bare VM
// (every key and text), against a source that cannot run, and against
// scripted record sources for the record shapes that Linux never produces
// (a second battery class with other values, classic memory-type codes,
// failing queries of single classes).

#include <sysinf/collect/linux_collector.h>
#include <sysinf/keys.h>
#include <platform/sysinfo/linux_records.h>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <map>
#include <string>
#include <vector>

using namespace sysinf;
using namespace platform;

namespace {

const std::string kFixtures = QCL_PLATFORM_FIXTURES;

using Contents = std::map<std::string, std::string>;

// Flattens a store into a map of key to value text, walking from the empty prefix to reach the
// whole store. Comparing such maps catches missing and extra keys as well as wrong texts, but the
// value types are lost and have to be checked on the store itself.
Contents contents(const Properties& store)
{
    Contents out;
    for (auto it = store.iterate(""); !it.atEnd(); it.next()) {
        out[it.key()] = it.value().value();
    }
    return out;
}

// Runs one collection against a fixture tree instead of the running system. `records` has to live
// until collect() returns, because `sources` holds only a pointer to it.
Properties collectRoot(const std::string& root)
{
    Properties store;
    LinuxRecordSource records(root);
    CollectorSources sources;
    sources.records = &records; // its own monitor source goes with it
    // Both graphics probes would add keys that depend on the machine running the test, and the
    // exact map comparisons would then fail.
    sources.openGL = false;
    sources.openCL = false;
    LinuxCollector(&store, sources).collect();
    return store;
}

void expectTableKeys(const Properties& store)
{
    for (auto it = store.iterate(""); !it.atEnd(); it.next()) {
        EXPECT_TRUE(keys::isTableKey(it.key())) << it.key();
    }
}

// A record source that answers scripted objects per class and records the
// order of the queries.
class ScriptedRecords : public RecordSource {
public:
    // A class listed in neither map succeeds with no records, which is a different case from a
    // failed query. A class listed in both fails.
    std::map<std::string, std::vector<Record>> classes;
    std::map<std::string, int32_t> failing;
    // Mutable because query() is const. It is never cleared, so a second collection with the same
    // object appends its names to those of the first.
    mutable std::vector<std::string> asked;

    int32_t open() const override { return 0; }
    int32_t query(const std::string& recordClass, std::vector<Record>& out) const override
    {
        // Recorded before the outcome is chosen, so failing queries count in the order too. On
        // failure `out` stays as the caller passed it.
        asked.push_back(recordClass);
        auto f = failing.find(recordClass);
        if (f != failing.end()) {
            return f->second;
        }
        auto it = classes.find(recordClass);
        out = it == classes.end() ? std::vector<Record>() : it->second;
        return 0;
    }
};

class ScriptedMonitors : public MonitorSource {
public:
    std::vector<MonitorInfo> list;
    std::vector<MonitorInfo> monitors() const override { return list; }
};

// Places the monitor at x = 100 so that the width has to come from right minus left. For 1920 the
// right edge is 2020, and taking that for the width would show in the resolution texts.
MonitorInfo monitor(int64_t width, int64_t height)
{
    MonitorInfo m;
    m.left = 100;
    m.right = 100 + width;
    m.top = 0;
    m.bottom = height;
    return m;
}

Record record(std::initializer_list<std::pair<const char*, std::string>> texts,
              std::initializer_list<std::pair<const char*, uint32_t>> numbers = {})
{
    Record r;
    for (const auto& t : texts) {
        r.setText(t.first, t.second);
    }
    for (const auto& n : numbers) {
        r.setUInt(n.first, n.second);
    }
    return r;
}

// Collects from scripted sources; what the collection printed goes to
// `printed` when given.
Properties collectScripted(const ScriptedRecords& records, const ScriptedMonitors& monitors,
                           std::string* printed = nullptr)
{
    Properties store;
    CollectorSources sources;
    sources.records = &records;
    sources.monitors = &monitors;
    sources.openGL = false;
    sources.openCL = false;
    // GoogleTest allows one stdout capture at a time, so a test that calls this helper must not
    // have its own capture open.
    testing::internal::CaptureStdout();
    LinuxCollector(&store, sources).collect();
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    return store;
}

// What the collection writes where neither vendor library exists. Both fixture tests merge it into
// their expected maps, and insert() would keep an entry already listed there.
const Contents kMultiGpuAbsent = {
    {"multi_gpu/crossfire/enabled", "0"},
    {"multi_gpu/crossfire/error", "AGS_ERROR_MISSING_DLL"},
    {"multi_gpu/sli/enabled", "0"},
    {"multi_gpu/sli/error", "NVAPI_NVIDIA_DEVICE_NOT_FOUND"},
};

} // namespace

TEST(Collection, LaptopFixture)
{
    Properties store = collectRoot(kFixtures + "/laptop");
    // The comparison covers the whole store, so a new key written by the collection has to be
    // added here too. The frequency is 4000 although the processor name says 1.80GHz: it is not
    // read from the name.
    Contents expected = {
        {"battery/is/charging", "0"},
        {"battery/is/connected", "1"},
        {"battery/level", "0.87"},
        {"battery/mah", "4324"},
        {"battery/technology", "Lithium-ion"},
        {"cpu/0/cores", "4"},
        {"cpu/0/frequency", "4000"},
        {"cpu/0/major", "ExampleCPU X7-8550 @ 1.80GHz"},
        {"cpu/0/minor", "Number of Cores: 4  Number of Logical Processors: 8"},
        {"cpu/0/name", "ExampleCPU X7-8550 @ 1.80GHz"},
        {"cpu/0/threads", "8"},
        {"cpu/count", "1"},
        {"device/major", "Example Computers Inc."},
        {"device/minor", "ExampleBook 14"},
        {"device/name", "ExampleBook 14"},
        {"display/0/major", "View 19"},
        {"display/0/minor", "1280x1024"},
        {"display/0/res/x", "1280"},
        {"display/0/res/y", "1024"},
        {"display/1/major", "EXAMPLE 14FHD"},
        {"display/1/minor", "1920x1080"},
        {"display/1/res/x", "1920"},
        {"display/1/res/y", "1080"},
        {"display/count", "2"},
        {"features/accelerometer", "0"},
        {"features/bluetooth", "1"},
        {"features/camera (face)", "0"},
        {"features/wifi", "1"},
        {"gpu/0/ids", "0x5917"},
        {"gpu/0/major", "Example Silicon Inc. Integrated XE 620"},
        {"gpu/0/minor", "i915 6.5.0-14-generic"},
        {"gpu/0/name", "Example Silicon Inc. Integrated XE 620"},
        {"gpu/0/vendor", "0x8086"},
        {"gpu/1/ids", "0x1c82"},
        {"gpu/1/major", "Example Graphics Ltd. XG 1050 Ti Mobile"},
        {"gpu/1/minor", "nvidia 535.54.03"},
        {"gpu/1/name", "Example Graphics Ltd. XG 1050 Ti Mobile"},
        {"gpu/1/vendor", "0x10de"},
        {"gpu/count", "2"},
        {"memory/major", "8 GB"},
        {"memory/minor", "2 x 4 Gb DDR3 1600 MHz"},
        {"memory/size", "8589934592"},
        {"os/arch", "x64"},
        {"os/build", "14"},
        {"os/major", "Ubuntu 22.04.3 LTS 64-bit"},
        {"os/name", "Ubuntu 22.04.3 LTS"},
        {"os/short", "linux"},
        {"storage/0/major", "EXAMPLE SSD 500GB"},
        {"storage/0/minor", "465 GB"},
        {"storage/count", "1"},
    };
    expected.insert(kMultiGpuAbsent.begin(), kMultiGpuAbsent.end());
    EXPECT_EQ(contents(store), expected);
    expectTableKeys(store);

    // The map comparison cannot tell a bool "0" from an int "0", so this sample pins the stored
    // types. The vendor id stays a string although it looks like a number.
    const std::pair<const char*, const char*> types[] = {
        {"display/0/res/x", "long"}, {"display/count", "int"},  {"cpu/0/frequency", "long"},
        {"memory/size", "long"},     {"os/build", "int"},       {"battery/level", "double"},
        {"battery/mah", "long"},     {"features/wifi", "bool"}, {"gpu/0/vendor", "string"},
    };
    for (const auto& t : types) {
        // A missing key has to end the test here, because the next line dereferences what find()
        // returns.
        ASSERT_TRUE(store.has(t.first)) << t.first;
        EXPECT_EQ(store.find(t.first)->type(), t.second) << t.first;
    }
}

TEST(Collection, BareVmFixture)
{
    Properties store = collectRoot(kFixtures + "/bare_vm");
    // Pins what absent hardware looks like: N/A for the device, a zero display count without
    // display/0 keys, and NotPresent as the single battery key. The 4124856320 bytes are 3.84
    // times 2^30, and both memory texts cut that down to 3.
    Contents expected = {
        {"battery/major", "NotPresent"},
        {"cpu/0/cores", "2"},
        {"cpu/0/frequency", "2400"},
        {"cpu/0/major", "Virtual CPU version 2.5+"},
        {"cpu/0/minor", "Number of Cores: 2  Number of Logical Processors: 2"},
        {"cpu/0/name", "Virtual CPU version 2.5+"},
        {"cpu/0/threads", "2"},
        {"cpu/count", "1"},
        {"device/major", "N/A"},
        {"device/minor", "N/A"},
        {"device/name", "N/A"},
        {"display/count", "0"},
        {"features/accelerometer", "0"},
        {"features/bluetooth", "0"},
        {"features/camera (face)", "0"},
        {"features/wifi", "0"},
        {"gpu/0/ids", "0x1111"},
        {"gpu/0/major", "Display controller [1234:1111]"},
        {"gpu/0/minor", ""},
        {"gpu/0/name", "Display controller [1234:1111]"},
        {"gpu/0/vendor", "0x1234"},
        {"gpu/count", "1"},
        {"memory/major", "3 GB"},
        {"memory/minor", "1 x 3 Gb"},
        {"memory/size", "4124856320"},
        {"os/arch", "x64"},
        {"os/build", "1"},
        {"os/major", "Debian GNU/Linux 12 (bookworm) 64-bit"},
        {"os/name", "Debian GNU/Linux 12 (bookworm)"},
        {"os/short", "linux"},
        {"storage/0/major", "vda"},
        {"storage/0/minor", "20 GB"},
        {"storage/count", "1"},
    };
    expected.insert(kMultiGpuAbsent.begin(), kMultiGpuAbsent.end());
    EXPECT_EQ(contents(store), expected);
    expectTableKeys(store);
}

TEST(Collection, SameTextsUnderACommaDecimalLocale)
{
    const Contents laptop = contents(collectRoot(kFixtures + "/laptop"));
    const Contents vm = contents(collectRoot(kFixtures + "/bare_vm"));

    // A null locale argument only asks for the current name. The copy into a string matters
    // because later setlocale calls may overwrite the buffer behind the returned pointer.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    const std::locale oldCpp;
    // A failing setlocale changes nothing, so leaving the test here needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is needed (locales-all)";
    // C functions such as strtod follow the C locale, while newly created C++ streams take the
    // global C++ locale. Both are switched so that either way of reading or printing a number is
    // covered.
    std::locale::global(std::locale("de_DE.UTF-8"));
    const Contents laptopDe = contents(collectRoot(kFixtures + "/laptop"));
    const Contents vmDe = contents(collectRoot(kFixtures + "/bare_vm"));
    // The order counts: installing a named C++ locale also sets the C locale, so setlocale has to
    // come last to put the old C locale back.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());

    EXPECT_EQ(laptopDe, laptop);
    EXPECT_EQ(vmDe, vm);
    // A reader that expects a decimal comma would stop at the point and yield 2399, as would plain
    // truncation, so 2400 shows that the fraction was read and rounded.
    EXPECT_EQ(vmDe.at("cpu/0/frequency"), "2400"); // "cpu MHz" 2399.998
    EXPECT_EQ(laptopDe.at("battery/level"), "0.87");
}

TEST(Collection, SourceThatCannotRunWritesOnlyTheErrorKey)
{
    Properties store;
    LinuxRecordSource records("/nonexistent/quintor/root");
    CollectorSources sources;
    sources.records = &records;
    testing::internal::CaptureStdout();
    LinuxCollector(&store, sources).collect(); // OpenGL and OpenCL enabled: never reached
    // The status is printed as an unsigned 32-bit value: 0xfffffffe is -2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not connect. Error code = 0xfffffffe\n");
    EXPECT_EQ(contents(store), (Contents{{"wmi", "ERROR"}}));
}

TEST(Collection, ProbesRunInOrder)
{
    ScriptedRecords records;
    ScriptedMonitors monitors;
    // The result is dropped because only `asked` matters here. With empty scripts each query
    // succeeds with nothing, and PortableBattery is not in the expected list: without a Battery
    // record it is not asked for.
    collectScripted(records, monitors);
    const std::vector<std::string> order = {
        "ComputerSystem",   "MonitorID",     "OperatingSystem", "Processor",
        "PhysicalMemory",   "DiskDrive",     "VideoController", "WirelessAdapter",
        "BluetoothAdapter", "Accelerometer", "Webcam",          "Battery",
    };
    EXPECT_EQ(records.asked, order);
}

TEST(Collection, ComputerSystemAndMonitorNames)
{
    ScriptedRecords records;
    // The second object's model is "System Product Name", a board maker's placeholder, and the
    // expected device name is its SystemType instead.
    records.classes["ComputerSystem"] = {
        record({{"Manufacturer", "First"}, {"Model", "Old"}}),
        record({{"Manufacturer", "Board Maker"},
                {"Model", "System Product Name"},
                {"SystemType", "x64-based PC"}}),
    };
    // Names and monitors are paired by position when their counts match. The second entry has a
    // name length of 0 and gets "Default Display", which differs from the generic name used when
    // the counts disagree.
    records.classes["MonitorID"] = {record({{"UserFriendlyName", "Left"}}, {{"UserFriendlyNameLength", 4}}),
                                    record({}, {{"UserFriendlyNameLength", 0}})};
    ScriptedMonitors monitors;
    monitors.list = {monitor(1920, 1080), monitor(1280, 1024)};
    Properties store = collectScripted(records, monitors);
    EXPECT_EQ(getStringValue(store, "device/name"), "x64-based PC"); // the last object wins
    EXPECT_EQ(getStringValue(store, "device/major"), "Board Maker");
    EXPECT_EQ(getStringValue(store, "display/0/major"), "Left");
    EXPECT_EQ(getStringValue(store, "display/1/major"), "Default Display");
    EXPECT_EQ(getStringValue(store, "display/1/minor"), "1280x1024");

    // One name for two monitors: every monitor is generic.
    records.classes["MonitorID"].pop_back();
    store = collectScripted(records, monitors);
    EXPECT_EQ(getStringValue(store, "display/0/major"), "Generic PnP Display");
    EXPECT_EQ(getStringValue(store, "display/1/major"), "Generic PnP Display");

    // No computer-system object at all.
    records.classes.erase("ComputerSystem");
    store = collectScripted(records, monitors);
    EXPECT_EQ(getStringValue(store, "device/name"), "N/A");
    EXPECT_EQ(getStringValue(store, "device/major"), "N/A");
}

TEST(Collection, FailingQueriesOfSingleClassesGiveTheirDefaults)
{
    ScriptedRecords records;
    for (const char* c : {"MonitorID", "Processor", "PhysicalMemory", "DiskDrive", "VideoController",
                          "WirelessAdapter", "Webcam", "Battery", "OperatingSystem"}) {
        records.failing[c] = -5;
    }
    ScriptedMonitors monitors;
    monitors.list = {monitor(800, 600)};
    std::string out;
    const Properties store = collectScripted(records, monitors, &out);
    // -5 printed as an unsigned 32-bit value is 0xfffffffb. One occurrence is enough for find(),
    // so the number of messages is not checked.
    EXPECT_NE(out.find("Query failed. Error code = 0xfffffffb\n"), std::string::npos);

    // Only these keys are compared; the store may hold others. One monitor with no names is a
    // count mismatch, hence the generic display name.
    const Contents expected = {
        {"display/0/major", "Generic PnP Display"},
        {"cpu/count", "0"},
        {"memory/size", "0"},
        {"memory/major", "0 GB"},
        {"memory/minor", ""},
        {"storage/count", "0"},
        {"gpu/count", "0"},
        {"features/wifi", "0"},
        {"features/camera (face)", "0"},
        {"battery/major", "NotPresent"},
        {"os/name", "Linux"},
        {"os/short", "linux"},
    };
    for (const auto& e : expected) {
        // The fallback text tells a missing key from one with an empty value, which memory/minor
        // is expected to have.
        EXPECT_EQ(store.getString(e.first, "<absent>"), e.second) << e.first;
    }
    EXPECT_FALSE(store.has("os/arch"));
    EXPECT_FALSE(store.has("camera/count"));
}

TEST(Collection, MemoryBanksMergedAndNamed)
{
    ScriptedRecords records;
    // Capacity is passed as text because 4294967296 is 2^32, one more than a uint32_t field can
    // hold.
    auto bank = [](const char* capacity, uint32_t type, uint32_t speed) {
        return record({{"Capacity", capacity}}, {{"MemoryType", type}, {"Speed", speed}});
    };
    // Classic codes as another platform's source would give them.
    records.classes["PhysicalMemory"] = {bank("4294967296", 24, 1600), bank("536870912", 21, 800),
                                         bank("4294967296", 24, 1600)};
    ScriptedMonitors monitors;
    Properties store = collectScripted(records, monitors);
    // The two equal 4 Gb banks become one entry with a count although they are not adjacent in the
    // input, and the 512 Mb bank comes first although it was listed second.
    EXPECT_EQ(getStringValue(store, "memory/minor"), "1 x 512 Mb DDR2 800 MHz, 2 x 4 Gb DDR3 1600 MHz");
    EXPECT_EQ(getStringValue(store, "memory/major"), "8 GB");
    // 2 x 4294967296 + 536870912 = 9126805504. The size keeps the half gigabyte that the "8 GB"
    // text drops.
    EXPECT_EQ(getLongValue(store, "memory/size"), 9126805504);

    records.classes["PhysicalMemory"] = {bank("536870912", 20, 400), bank("536870912", 20, 400)};
    store = collectScripted(records, monitors);
    // The total is 1073741824 bytes, a full 2^30, yet the text is "0 GB". That fits counting whole
    // gigabytes bank by bank: 0 + 0 here, and 4 + 0 + 4 = 8 in the case before.
    EXPECT_EQ(getStringValue(store, "memory/major"), "0 GB");
    EXPECT_EQ(getStringValue(store, "memory/minor"), "2 x 512 Mb DDR 400 MHz");

    // Code 0 gives DDR3 here but an empty text in the SMBIOS table below. The numberings agree at
    // 24, which is 0x18, while DDR is 20 here and 0x12, or 18, there, so a code must go to the
    // function of its own numbering.
    const std::pair<uint32_t, const char*> classic[] = {
        {0, "DDR3"}, {1, "non-DDR memory"}, {19, "non-DDR memory"}, {20, "DDR"}, {21, "DDR2"}, {24, "DDR3"},
    };
    for (const auto& c : classic) {
        EXPECT_EQ(classicMemoryTypeText(c.first), c.second) << c.first;
    }
    // SMBIOS types name newer kinds by their own names and never make an
    // unknown type a known one.
    const std::pair<uint32_t, const char*> smbios[] = {
        {0x18, "DDR3"}, {0x1A, "DDR4"}, {0x22, "DDR5"}, {0x1E, "LPDDR4"}, {0x0F, "non-DDR memory"},
        {0x12, "DDR"},  {0x02, ""},     {0x01, ""},     {0x00, ""},
    };
    for (const auto& s : smbios) {
        EXPECT_EQ(smbiosMemoryTypeText(s.first), s.second) << s.first;
    }
}

TEST(Collection, BatteryValuesFromBothClasses)
{
    ScriptedRecords records;
    ScriptedMonitors monitors;
    // Unknown status and chemistry: the portable-battery class of the same
    // name fills them, with the capacity from its multiplier.
    records.classes["Battery"] = {
        record({{"Name", "Pack \"A\""}, {"DesignVoltage", "0"}}, {{"EstimatedChargeRemaining", 42}}),
        record({{"Name", "Second"}}, {{"BatteryStatus", 6}, {"Chemistry", 6}}),
    };
    records.classes["PortableBattery"] = {
        record({{"Name", "Other"}}, {{"BatteryStatus", 1}}),
        record(
            {{"Name", "Pack \"A\""}, {"DesignVoltage", "7400"}},
            {{"BatteryStatus", 7}, {"Chemistry", 8}, {"DesignCapacity", 370}, {"CapacityMultiplier", 100}}),
    };
    // The first Battery object is the one reported: the charge of 42 is its own, and "Second" with
    // chemistry 6 is passed over. "Other" is a decoy whose status 1 would turn both flags off, and
    // the quotes in the name check that the match copes with them.
    Properties store = collectScripted(records, monitors);
    EXPECT_TRUE(getBoolValue(store, "battery/is/charging"));
    EXPECT_TRUE(getBoolValue(store, "battery/is/connected"));
    EXPECT_DOUBLE_EQ(getDoubleValue(store, "battery/level"), 0.42);
    // 370 x 100 = 37000 mWh, and at 7400 mV that is 37000 x 1000 / 7400 = 5000 mAh. The voltage
    // comes from the portable object too, since the Battery one says 0.
    EXPECT_EQ(getLongValue(store, "battery/mah"), 5000);
    EXPECT_EQ(getStringValue(store, "battery/technology"), "Lithium Polymer");
    EXPECT_FALSE(store.has("battery/major"));

    // Without a voltage there is no mAh value; chemistry 2 has no name.
    records.classes.erase("PortableBattery");
    store = collectScripted(records, monitors);
    EXPECT_FALSE(store.has("battery/mah"));
    EXPECT_FALSE(store.has("battery/technology"));
    EXPECT_FALSE(getBoolValue(store, "battery/is/charging"));
    EXPECT_TRUE(getBoolValue(store, "battery/is/connected")); // status 2: on mains

    const struct {
        uint32_t status;
        bool charging, connected;
    } flags[] = {{1, false, false},  {2, false, true},  {3, false, true}, {4, false, false},
                 {5, false, false},  {6, true, true},   {9, true, true},  {0, false, false},
                 {10, false, false}, {11, false, false}};
    for (const auto& f : flags) {
        // Both start as true so that the rows expecting false prove that the function writes its
        // outputs; a status it ignored would leave true behind.
        bool charging = true, connected = true;
        batteryStatusFlags(f.status, charging, connected);
        EXPECT_EQ(charging, f.charging) << f.status;
        EXPECT_EQ(connected, f.connected) << f.status;
    }
}

TEST(Collection, WebcamAndAdapterIds)
{
    ScriptedRecords records;
    records.classes["Webcam"] = {record({{"Description", "USB Video Device"}}),
                                 record({{"Description", "Second"}})};
    records.classes["VideoController"] = {
        record({{"Description", "Adapter"}, {"PNPDeviceID", "PCI\\VEN_10DE&DEV_1C82&SUBSYS_0&REV_A1"}}),
        record({{"Description", "Odd"}, {"PNPDeviceID", "PCI\\VEN_ZZZZ&DEV_12"}}),
    };
    ScriptedMonitors monitors;
    Properties store = collectScripted(records, monitors);
    EXPECT_TRUE(getBoolValue(store, "features/camera (face)"));
    // One camera is reported although two webcam records were given, and its text comes from the
    // first.
    EXPECT_EQ(getIntValue(store, "camera/count"), 1);
    EXPECT_EQ(getStringValue(store, "camera/0/type"), "CAMERA_TYPE_FRONT");
    EXPECT_EQ(getStringValue(store, "camera/0/major"), "USB Video Device");
    EXPECT_EQ(getStringValue(store, "gpu/0/vendor"), "0x10de");
    EXPECT_EQ(getStringValue(store, "gpu/0/ids"), "0x1c82");
    // ZZZZ is not hexadecimal and DEV_12 has two digits instead of four; both become 0x0000 rather
    // than a partial value such as 0x0012.
    EXPECT_EQ(getStringValue(store, "gpu/1/vendor"), "0x0000");
    EXPECT_EQ(getStringValue(store, "gpu/1/ids"), "0x0000");
    // Four digits are a minimum width: zero is padded to 0x0000 above, while a fifth digit is
    // kept.
    EXPECT_EQ(pciIdText(0x12345), "0x12345");
    expectTableKeys(store);
}
