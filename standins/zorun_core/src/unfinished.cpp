/*
 * Keeps a process-wide register of named work under way. Callers pair begin with end through a
 * ticket, and waitUntilAtMost blocks until few enough pieces remain. One mutex guards the register
 * and the ticket counter.
 */
#include <zo/unfinished.h>

#include <algorithm>

namespace zo {

constexpr std::chrono::milliseconds UnfinishedWork::kStopPoll;

UnfinishedWork& UnfinishedWork::instance()
{
    // Never destroyed: work given up may end while the process ends.
    static UnfinishedWork* const work = new UnfinishedWork;
    return *work;
}

UnfinishedWork::Ticket UnfinishedWork::begin(const std::string& what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Ticket ticket = next_++;
    pieces_.emplace(ticket, what);
    return ticket;
}

void UnfinishedWork::end(Ticket ticket)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unknown or already ended ticket changes nothing, so no waiter is woken.
        if (pieces_.erase(ticket) == 0)
            return;
    }
    changed_.notify_all();
}

std::size_t UnfinishedWork::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_.size();
}

std::vector<std::string> UnfinishedWork::underWay() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& piece : pieces_)
        names.push_back(piece.second);
    return names;
}

bool UnfinishedWork::waitUntilAtMost(std::size_t most, std::chrono::milliseconds limit,
                                     const std::function<bool()>& stop)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    while (pieces_.size() > most) {
        // The condition is asked without the lock: it may look at anything.
        lock.unlock();
        const bool stopped = stop && stop();
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (stopped || now >= deadline)
            break;
        // Sleeps for kStopPoll at most, because a change in what stop answers notifies nobody;
        // near the deadline only the remaining time is slept.
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kStopPoll, deadline - now));
    }
    // Judged by the count, so work that ended during the last check still gives true.
    return pieces_.size() <= most;
}

} // namespace zo
