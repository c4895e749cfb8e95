#pragma once
// A stopwatch over a monotonic counter, and a millisecond sleep.

#include <cstdint>

namespace qx {

// A tick counter. The default one counts nanoseconds of CLOCK_MONOTONIC;
// tests give the timer a clock of their own.
class Clock {
public:
    virtual ~Clock() {}
    virtual std::int64_t counter() const = 0;
    // Ticks per second.
    virtual std::int64_t frequency() const = 0;
};

const Clock& monotonicClock();

class Timer {
public:
    // The clock must outlive the timer.
    explicit Timer(const Clock& clock = monotonicClock());

    // Remembers the current counter value.
    void start();
    // Adds the ticks since the last start; the start value stays, so a
    // second stop adds the whole time since the same start again.
    void stop();
    // Clears the counted ticks; the start value stays.
    void reset();
    // Counted time in whole milliseconds / microseconds, truncated.
    std::int64_t elapsedMs() const;
    std::int64_t elapsedUs() const;

private:
    const Clock* clock_;
    std::int64_t frequency_;
    std::int64_t startValue_ = 0;
    std::uint64_t elapsedTicks_ = 0;
};

// Suspends the calling thread for the given number of milliseconds.
void sleep(std::uint32_t milliseconds);

} // namespace qx
