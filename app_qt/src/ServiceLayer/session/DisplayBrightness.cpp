/*
 * Holds the level arithmetic, the helper-thread runner and the two procedures that run on it.
 * TestMode passes the procedures to runOnHelperThread, which works on a private record and copies
 * it back after the join. The free functions at the end forward to the process-wide TestMode.
 */
#include "ServiceLayer/session/DisplayBrightness.h"

#include "ServiceLayer/session/TestMode.h"

#include <platform/session/session_platform.h>

#include <zo/format.h>
#include <zo/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

BrightnessLevels BrightnessLevels::zeroed()
{
    BrightnessLevels record;
    record.current = 0;
    record.minimum = 0;
    record.maximum = 0;
    return record;
}

double BrightnessLevels::fraction() const
{
    // Guards the division, and covers both the unknown (-1) and the zeroed record.
    if (maximum <= 0)
        return 0.0;
    return static_cast<double>(current) / static_cast<double>(maximum);
}

void BrightnessLevels::setFraction(double fraction)
{
    // Written as a negation because every comparison with NaN is false, so NaN also lands here.
    if (!(fraction >= 0.0))
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;
    // Rounds to the nearest level: a maximum of 100 and a fraction of 0.456 give floor(46.1) = 46.
    const int target = static_cast<int>(std::floor(static_cast<double>(maximum) * fraction + 0.5));
    // An empty level list matches nothing, so current then becomes the maximum.
    const bool supported = std::any_of(levels.begin(), levels.end(), [target](std::uint32_t level) {
        return level >= static_cast<std::uint32_t>(target);
    });
    current = supported ? target : maximum;
}

bool runOnHelperThread(const BrightnessProcedure& procedure, const BrightnessLevels* input,
                       BrightnessLevels* output)
{
    BrightnessLevels record = BrightnessLevels::zeroed();
    if (input)
        record = *input;
    try {
        // Capturing locals by reference works because the join below ends the thread before they
        // go out of scope. The inner catch is needed since an exception leaving a thread's
        // function terminates the program.
        std::thread helper([&procedure, &record] {
            try {
                procedure(record);
            } catch (...) {
                // A procedure reports through its result, which no caller reads.
            }
        });
        helper.join();
    } catch (const std::system_error&) {
        // Returns before the copy, so output keeps the caller's values.
        return true;
    }
    if (output)
        *output = record;
    return false;
}

int queryBrightnessLevels(platform::SessionPlatform& platform, BrightnessLevels& record)
{
    int level = 0;
    // A failed read leaves the record as it came; from a zeroed one the caller sees maximum 0 and
    // can tell that nothing was read.
    if (!platform.readBrightness(level))
        return 1;
    record.current = level;
    record.minimum = 0;
    record.maximum = 100;
    record.levels.resize(101);
    for (std::uint32_t i = 0; i <= 100; ++i)
        record.levels[i] = i;
    return 0;
}

int applyBrightnessLevel(platform::SessionPlatform& platform, BrightnessLevels& record)
{
    // Printed once per run of failures: the brightness timer retries every 100 ms.
    static std::atomic<bool> failing{false};
    // The range is tested first, so a level outside 0..100 never reaches the platform and counts
    // as a failure.
    if (record.current >= 0 && record.current <= 100 && platform.writeBrightness(record.current)) {
        failing = false;
        return 0;
    }
    // exchange returns the previous value, so only the first failure after a success logs.
    if (!failing.exchange(true))
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("Cannot set the display brightness to %s", record.current));
    return 1;
}

void setDisplayBrightness(double fraction)
{
    TestMode::instance().setDisplayBrightness(fraction);
}

void restoreDisplayBrightness()
{
    TestMode::instance().restoreDisplayBrightness();
}

double currentDisplayBrightness()
{
    return TestMode::instance().currentDisplayBrightness();
}
