// The platform base shared by the session and system-information layers: one
// power-supply reader with one set of battery and mains rules over the
// battery fixtures of both layers, the symbol finder over the modules of this
// process, and the blank normaliser.

#include <platform/module_symbols.h>
#include <platform/power_supply.h>
#include <platform/text.h>

#include <gtest/gtest.h>
#include <qcltest/tempdir.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Feeds folders of power-supply attributes, some from the fixtures and some written on the spot,
// to listPowerSupplies and then applies the battery and mains rules to the list it returns. The
// rules work on that list alone, so the capacity test can fill in a PowerSupplyInfo by hand
// without any files. The symbol tests depend on what is really loaded in the running process,
// while the text tests are plain input and output pairs. The two fixture roots are supplied by the
// build as macros.
const std::string kPlatformFixtures = QCL_PLATFORM_FIXTURES;
const std::string kSessionFixtures = QCL_SESSION_FIXTURES;

struct BatteryReading {
    std::vector<std::string> systemBatteries;
    bool mainsOnline = false;
    std::int64_t now = -1; // the last system battery's charge
    std::int64_t full = -1;
};

// Mains power is judged over the full list, while names and charge are taken from system batteries
// only. With several batteries the names add up, but the charge is that of the last one.
BatteryReading readBatteries(const std::string& root)
{
    BatteryReading reading;
    const std::vector<platform::PowerSupplyInfo> supplies = platform::listPowerSupplies(root);
    reading.mainsOnline = platform::anyMainsOnline(supplies);
    for (const platform::PowerSupplyInfo& supply : supplies) {
        if (!platform::isSystemBattery(supply))
            continue;
        reading.systemBatteries.push_back(supply.name);
        // Cleared for each battery, so that the charge of the one before cannot be taken for this
        // one's.
        reading.now = reading.full = -1;
        platform::batteryCharge(supply, reading.now, reading.full);
    }
    return reading;
}

void writeText(const std::string& path, const std::string& text)
{
    // An output stream does not create missing folders, so the parents come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the caller lists the folder.
    std::ofstream(path) << text;
}

} // namespace

TEST(PowerSupplies, OneReaderForTheFixturesOfBothLayers)
{
    using Names = std::vector<std::string>;
    // With two batteries the expected 10000000 of 40000000 belongs to BAT1, the last one read. The
    // -1 values mean that no system battery was found. A missing folder gives an empty list and no
    // mains power, whereas "none" has mains power without a battery.
    const struct {
        std::string root;
        Names batteries;
        bool mainsOnline;
        std::int64_t now, full;
    } cases[] = {
        // The laptop of the system-information fixtures: the mouse's battery
        // has scope Device; the charge comes from energy before capacity.
        {kPlatformFixtures + "/laptop/sys/class/power_supply", Names{"BAT0"}, true, 39254400, 45120000},
        // The session's trees.
        {kSessionFixtures + "/power_supply/mains_charging", Names{"BAT0"}, true, 30000000, 40000000},
        {kSessionFixtures + "/power_supply/two_batteries", Names{"BAT0", "BAT1"}, false, 10000000, 40000000},
        {kSessionFixtures + "/power_supply/peripheral", Names{"BAT0"}, false, 64, 100},
        {kSessionFixtures + "/power_supply/none", Names{}, true, -1, -1},
        {kSessionFixtures + "/power_supply/missing", Names{}, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const BatteryReading reading = readBatteries(c.root);
        EXPECT_EQ(reading.systemBatteries, c.batteries);
        EXPECT_EQ(reading.mainsOnline, c.mainsOnline);
        EXPECT_EQ(reading.now, c.now);
        EXPECT_EQ(reading.full, c.full);
    }
}

TEST(PowerSupplies, MainsRules)
{
    // type, scope, online -> counts as mains power
    const struct {
        // A null scope or online means that the attribute file is not written at all. A supply
        // counts when its type is Mains or one of the USB kinds, its scope is not Device and
        // online is 1; a missing scope is no obstacle, a missing online is.
        const char* type;
        const char* scope;
        const char* online;
        bool mains;
    } cases[] = {
        {"Mains", nullptr, "1", true},      {"USB", nullptr, "1", true},     {"USB_C", "System", "1", true},
        {"USB_PD", nullptr, "0", false},    {"Mains", "Device", "1", false}, {"Battery", nullptr, "1", false},
        {"Mains", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + (c.scope ? c.scope : "-") + "/" +
                     (c.online ? c.online : "-"));
        // A new folder for every row, holding the single supply "S", so no attribute is left over
        // from the row before.
        qcltest::TempDir dir;
        // The line break imitates sysfs, where attribute text ends with one; the reader has to
        // drop it before comparing.
        writeText(dir.path() + "/S/type", std::string(c.type) + "\n");
        if (c.scope)
            writeText(dir.path() + "/S/scope", std::string(c.scope) + "\n");
        if (c.online)
            writeText(dir.path() + "/S/online", std::string(c.online) + "\n");
        EXPECT_EQ(platform::anyMainsOnline(platform::listPowerSupplies(dir.path())), c.mains);
    }
}

TEST(PowerSupplies, DesignCapacityFromEnergyOrChargeTimesVoltage)
{
    platform::PowerSupplyInfo battery;
    std::uint64_t mwh = 0;
    EXPECT_FALSE(platform::batteryDesignMilliwattHours(battery, mwh));
    // The fields are in millionths: 4000000 µAh at 7600000 µV is 4 Ah times 7.6 V, or 30.4 Wh,
    // hence 30400 mWh. The raw product is about 3e13, so the calculation needs more than 32 bits.
    battery.chargeFullDesign = 4000000;                                // 4000 mAh
    EXPECT_FALSE(platform::batteryDesignMilliwattHours(battery, mwh)); // no voltage
    battery.voltageMaxDesign = 7600000;                                // 7.6 V
    ASSERT_TRUE(platform::batteryDesignMilliwattHours(battery, mwh));
    EXPECT_EQ(mwh, 30400u);
    // Charge and voltage are still set, so the result shows that the energy value wins: 48000000
    // µWh is 48000 mWh, not 30400.
    battery.energyFullDesign = 48000000;
    ASSERT_TRUE(platform::batteryDesignMilliwattHours(battery, mwh));
    EXPECT_EQ(mwh, 48000u);
}

TEST(ModuleSymbols, FirstModuleThatDefinesTheSymbolItself)
{
    const std::vector<std::string> modules = platform::loadedModules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front(), ""); // the program

    // A libc function is found in libc, not through the program's scope.
    void* found = platform::findModuleSymbol("dlopen", true);
    ASSERT_NE(found, nullptr);
    Dl_info info;
    // dladdr names the module that contains the address and returns 0 when there is none.
    ASSERT_NE(dladdr(found, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libc"), std::string::npos) << info.dli_fname;
    // A plain dlsym on the program's handle would also search its dependencies and find dlopen.
    // The null result pins that only a module's own definitions count.
    EXPECT_EQ(platform::moduleSymbol("", "dlopen", true), nullptr);

    // A data symbol counts only without the functions-only switch.
    EXPECT_NE(platform::findModuleSymbol("environ", false), nullptr);
    EXPECT_EQ(platform::findModuleSymbol("environ", true), nullptr);

    EXPECT_EQ(platform::findModuleSymbol("no_module_defines_this_symbol", false), nullptr);
    // The symbol exists in this process, but a module that is not loaded yields nothing.
    EXPECT_EQ(platform::moduleSymbol("libnot-loaded.so.9", "dlopen", false), nullptr);
}

TEST(Text, BlankNormaliser)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  Intel(R)   Core \t i7 \n", "Intel(R) Core i7"},
        {"a b", "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::normalizeWhitespace(c.first), c.second) << '"' << c.first << '"';
    // The further arguments give the replacement and the characters to replace: the run "--"
    // becomes a single "+", and the "-" at the end is dropped, not turned into a "+".
    EXPECT_EQ(platform::normalizeWhitespace("a--b-c-", "+", "-"), "a+b+c");
    EXPECT_EQ(platform::trimWhitespace("\f a \v"), "\f a \v"); // only the device blanks
    // Form feed and vertical tab are removed here, unlike in the call above, so the two functions
    // are not interchangeable.
    EXPECT_EQ(platform::trim("\f a \v"), "a");
    // Three digits padded to four with a leading zero, and no 0x in front.
    EXPECT_EQ(platform::hex(0x1af, 4, false), "01af");
    // Only ASCII letters change; the bytes of the umlaut stay as they are.
    EXPECT_EQ(platform::toLower("eDP-1 Ä"), "edp-1 Ä");
}
