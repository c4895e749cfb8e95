#pragma once
// Named timers sampled together, written as per-sample times.
//
// A sample is a timer's accumulated time in whole microseconds, truncated to
// 32 bits. `write` appends one line per timer, ordered by the timer's
// address: the name, a blank, then each sample's difference to the one
// before it (the first to 0) followed by a blank, and a line feed. A file
// that cannot be opened or written is skipped without a word. The set does
// not own the timers; they must outlive it.

#include <qx/timer.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TimerSet {
public:
    struct Entry {
        std::string name;
        std::vector<std::int32_t> samples;
    };

    // A timer already present keeps its entry.
    void add(const qx::Timer* timer, const std::string& name);
    void sample();
    void write(const std::string& fileName) const;

    const std::map<const qx::Timer*, Entry>& entries() const { return entries_; }

private:
    std::map<const qx::Timer*, Entry> entries_;
};
