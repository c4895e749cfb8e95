/*
 * Measures time in clock ticks and converts them only when asked. Each start and stop pair adds to
 * the total until reset clears it.
 */
#include <qx/timer.h>

#include <cerrno>
#include <ctime>

namespace qx {

namespace {

class MonotonicClock : public Clock {
public:
    std::int64_t counter() const override
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    std::int64_t frequency() const override { return 1000000000; }
};

// Whole units of 1/scale seconds in ticks, truncated, without rounding
// errors.
std::int64_t scaled(std::uint64_t ticks, std::int64_t frequency, std::uint64_t scale)
{
    // A clock without a usable frequency yields 0 instead of a division by zero.
    if (frequency <= 0)
        return 0;
    // The product needs 128 bits: nanosecond ticks times 1000000 outgrow 64 bits after about five
    // hours. 1500000 ticks at 1000000000 per second and scale 1000 give 1.
    const unsigned __int128 value =
        static_cast<unsigned __int128>(ticks) * scale / static_cast<std::uint64_t>(frequency);
    return static_cast<std::int64_t>(value);
}

} // namespace

const Clock& monotonicClock()
{
    static const MonotonicClock clock;
    return clock;
}

Timer::Timer(const Clock& clock) : clock_(&clock), frequency_(clock.frequency()) {}

void Timer::start()
{
    startValue_ = clock_->counter();
}

void Timer::stop()
{
    elapsedTicks_ += static_cast<std::uint64_t>(clock_->counter() - startValue_);
}

void Timer::reset()
{
    elapsedTicks_ = 0;
}

std::int64_t Timer::elapsedMs() const
{
    return scaled(elapsedTicks_, frequency_, 1000);
}

std::int64_t Timer::elapsedUs() const
{
    return scaled(elapsedTicks_, frequency_, 1000000);
}

void sleep(std::uint32_t milliseconds)
{
    // 1500 ms splits into 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can end the sleep early; nanosleep then stores the time left, and the loop sleeps
    // on.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace qx
