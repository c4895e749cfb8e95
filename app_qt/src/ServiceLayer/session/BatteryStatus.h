#pragma once
// The battery state, read once at construction from the kernel's power-supply
// devices. Only system batteries count: a battery that reports the scope
// "Device" (a mouse, a keyboard) is not the machine's. Mains power counts as
// connected while a system battery is present and a mains or USB supply is
// online, or the battery charges.

#include <string>

class BatteryStatus {
public:
    // Reads /sys/class/power_supply.
    BatteryStatus();
    // Reads the power-supply devices below the given folder.
    explicit BatteryStatus(const std::string& powerSupplyRoot);

    // Fills the battery fields; with several system batteries the last one by
    // name wins. Without a battery nothing is filled.
    static void query(BatteryStatus& status);
    static void query(BatteryStatus& status, const std::string& powerSupplyRoot);

    bool isCharging() const { return m_isCharging; }
    bool isPowerOnline() const { return m_isPowerOnline; }
    // Charge / full charge, -1.0 while unknown.
    double level() const { return m_level; }
    bool hasLevel() const { return m_level != -1.0; }

private:
    bool m_isCharging = false;
    bool m_isPowerOnline = false;
    double m_level = -1.0;
};

// Whether the machine has a battery whose level is known.
bool hasBattery();
// Whether a network interface other than the loopback one is up.
bool isInternetConnected();
bool isInternetConnected(const std::string& netRoot);
