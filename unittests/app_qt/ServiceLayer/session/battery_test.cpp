// The battery status over fixture trees standing in for /sys/class/power_supply.

#include <qcltest/session_test_helpers.h>

#include "ServiceLayer/session/BatteryStatus.h"

#include <gtest/gtest.h>

using sessiontest::fixture;

TEST(BatteryStatus, FixtureTable)
{
    struct Case {
        const char* tree;
        bool charging;
        bool powerOnline;
        double level;
    } cases[] = {
        // A desktop whose mains supply is online but which has no battery.
        {"power_supply/none", false, false, -1.0},
        {"power_supply/missing", false, false, -1.0},
        {"power_supply/mains_charging", true, true, 0.75},
        // The last system battery by name wins; a battery not present is skipped.
        {"power_supply/two_batteries", false, false, 0.25},
        // A mouse's charging battery is not the machine's.
        {"power_supply/peripheral", false, false, 0.64},
    };
    for (const Case& c : cases) {
        BatteryStatus status(fixture(c.tree));
        EXPECT_EQ(status.isCharging(), c.charging) << c.tree;
        EXPECT_EQ(status.isPowerOnline(), c.powerOnline) << c.tree;
        EXPECT_FLOAT_EQ(static_cast<float>(status.level()), static_cast<float>(c.level)) << c.tree;
        EXPECT_EQ(status.hasLevel(), c.level != -1.0) << c.tree;
    }
}

TEST(BatteryStatus, ChargingBatteryMeansPowerOnlineWithoutMainsEntry)
{
    sessiontest::TempDir dir;
    sessiontest::writeText(dir.path() + "/BAT0/type", "Battery\n");
    sessiontest::writeText(dir.path() + "/BAT0/status", "Charging\n");
    sessiontest::writeText(dir.path() + "/BAT0/energy_full", "0\n");
    BatteryStatus status(dir.path());
    EXPECT_TRUE(status.isCharging());
    EXPECT_TRUE(status.isPowerOnline());
    EXPECT_FALSE(status.hasLevel());
}

TEST(BatteryStatus, InternetProbeLooksForAnInterfaceUp)
{
    sessiontest::TempDir dir;
    sessiontest::writeText(dir.path() + "/lo/operstate", "unknown\n");
    sessiontest::writeText(dir.path() + "/eth0/operstate", "down\n");
    EXPECT_FALSE(isInternetConnected(dir.path()));
    sessiontest::writeText(dir.path() + "/wlan0/operstate", "up\n");
    EXPECT_TRUE(isInternetConnected(dir.path()));
}
