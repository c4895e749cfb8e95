#pragma once
// Work that its caller stopped waiting for and that runs on to its end
// without it, on a thread or a device of its own: one register per process.
// The library is shared, so the application and every plug-in (each with its
// own copies of everything it links statically) note their work in the same
// register, and a later step of any of them can wait until it has ended.
//
// Threads: every member may be called from any thread; end may be called
// from a callback of the implementation that runs the work.

#include <zo/export.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zo {

class ZO_API UnfinishedWork {
public:
    using Ticket = std::uint64_t;
    // How often a wait asks its stop condition; the end of a piece of work
    // wakes it at once.
    static constexpr std::chrono::milliseconds kStopPoll{10};

    // The process-wide register.
    static UnfinishedWork& instance();

    // Notes a piece of work under way, described by what (for logs); its
    // ticket, never 0, is handed to end.
    Ticket begin(const std::string& what);
    // The piece of the ticket has ended; a ticket that is not under way is
    // ignored.
    void end(Ticket ticket);

    // How many pieces are under way.
    std::size_t count() const;
    // Their descriptions, oldest first.
    std::vector<std::string> underWay() const;

    // Waits until at most most pieces are under way, until limit has passed
    // or until stop (may be empty) answers true; stop is asked at the start
    // and every kStopPoll. Whether at most most are under way at its end.
    bool waitUntilAtMost(std::size_t most, std::chrono::milliseconds limit,
                         const std::function<bool()>& stop = {});

    // A register of its own, for tests.
    UnfinishedWork() = default;
    UnfinishedWork(const UnfinishedWork&) = delete;
    UnfinishedWork& operator=(const UnfinishedWork&) = delete;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Ticket, std::string> pieces_;
    Ticket next_ = 1;
};

} // namespace zo
