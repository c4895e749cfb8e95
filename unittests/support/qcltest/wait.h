#pragma once
// Bounded waits for tests. A test never waits without a deadline: a condition
// is polled until it holds or the deadline passes (the caller then fails the
// test), and a worker thread is joined only once it has ended, or the program
// ends with a message when it has not: the worker still uses the test's
// objects, so neither leaving it behind nor waiting on for ever is an option.
// Header only and free of GoogleTest, so that test plug-ins can use it too.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace qcltest {

// Long enough for a loaded machine to start an OpenCL test (kernels compiled
// on a cold cache), short against the CTest time-out.
constexpr std::chrono::milliseconds kWaitLimit{60000};

// Polls the condition every step until it holds; false once the limit has
// passed without it.
template <class Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds limit = kWaitLimit,
             std::chrono::milliseconds step = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A thread whose end is awaited with a deadline.
class BoundedThread {
public:
    template <class Function>
    explicit BoundedThread(Function&& function)
        : ended_(endSignal_.get_future()), thread_([this, f = std::forward<Function>(function)]() mutable {
              f();
              endSignal_.set_value();
          })
    {
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;
    ~BoundedThread()
    {
        if (thread_.joinable())
            join();
    }

    // Joins the thread once it has ended; ends the program when it has not
    // ended within the limit.
    void join(std::chrono::milliseconds limit = kWaitLimit)
    {
        if (ended_.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "A worker thread of the test did not end within %lld ms\n",
                         static_cast<long long>(limit.count()));
            std::fflush(nullptr);
            std::abort();
        }
        thread_.join();
    }

private:
    std::promise<void> endSignal_;
    std::future<void> ended_;
    std::thread thread_;
};

} // namespace qcltest
