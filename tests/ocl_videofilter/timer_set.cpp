/*
 * Collects running totals from a set of timers and appends them to a text file as differences, so
 * samples taken at 100, 250 and 400 microseconds are written as 100 150 150.
 */
#include "timer_set.h"

#include <cstdio>

void TimerSet::add(const qx::Timer* timer, const std::string& name)
{
    entries_.emplace(timer, Entry{name, {}});
}

void TimerSet::sample()
{
    for (auto& [timer, entry] : entries_)
        entry.samples.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(timer->elapsedUs())));
}

void TimerSet::write(const std::string& fileName) const
{
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (!file)
        return;
    for (const auto& [timer, entry] : entries_) {
        std::fprintf(file, "%s ", entry.name.c_str());
        // Being 64 bits wide, it keeps the subtraction of two 32-bit samples from overflowing.
        std::int64_t previous = 0;
        for (const std::int32_t sample : entry.samples) {
            std::fprintf(file, "%lld ", static_cast<long long>(sample - previous));
            previous = sample;
        }
        std::fputc('\n', file);
    }
    std::fclose(file);
}
