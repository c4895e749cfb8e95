#pragma once
// Display brightness: the levels record that travels between the calling
// thread and the short helper threads that talk to the backlight, and the
// operations that save, apply and restore the brightness around a battery
// test (together with TestMode).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class SessionPlatform;
}

struct BrightnessLevels {
    int current = -1; // -1 while unknown
    int minimum = -1; // first supported level, -1 while unknown
    int maximum = -1; // last supported level, -1 while unknown
    std::vector<std::uint32_t> levels;

    // current, minimum and maximum 0 and no levels: what a helper thread
    // hands back when the display could not be asked.
    static BrightnessLevels zeroed();

    std::size_t count() const { return levels.size(); }
    // current / maximum; 0 while the maximum is not positive.
    double fraction() const;
    // Clamps the fraction to [0, 1] (NaN counts as 0), takes
    // target = floor(maximum * fraction + 0.5), and sets current to the target
    // when some supported level is at or above it, else to the maximum.
    void setFraction(double fraction);
};

using BrightnessProcedure = std::function<int(BrightnessLevels&)>;

// Runs the procedure on a new thread over a private record that starts
// zeroed, is filled from input when given and copied to output when given,
// whatever the procedure did. Waits for the thread without a time limit.
// False when the thread ran, true when it could not be started.
bool runOnHelperThread(const BrightnessProcedure& procedure, const BrightnessLevels* input,
                       BrightnessLevels* output);

// Thread procedures; 0 on success, 1 on failure.
// Fills current, minimum 0, maximum 100 and the levels 0..100.
int queryBrightnessLevels(platform::SessionPlatform& platform, BrightnessLevels& record);
// Sets the record's current level.
int applyBrightnessLevel(platform::SessionPlatform& platform, BrightnessLevels& record);

// The process-wide TestMode's brightness operations (see TestMode).
void setDisplayBrightness(double fraction);
void restoreDisplayBrightness();
double currentDisplayBrightness();
