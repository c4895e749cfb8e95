#include <qx/cl/device_wait.h>

#include <qx/cancel.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <zo/format.h>
#include <zo/log.h>
#include <zo/unfinished.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qx {
namespace cl {

namespace {

// How often a wait looks at the cancel flag; the end of the work itself
// wakes it at once.
constexpr std::chrono::milliseconds kCancelPoll(10);

// The end of one piece of work, told by whichever thread ends it. A waiter
// that a cancel stops gives the work up: it is noted in the process-wide
// register until it ends, and what the waiter held for it is released then.
struct Completion {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    cl_int status = CL_SUCCESS;
    zo::UnfinishedWork::Ticket ticket = 0;
    cl_event heldEvent = nullptr;

    void finish(cl_int result)
    {
        zo::UnfinishedWork::Ticket given = 0;
        cl_event event = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            status = result;
            std::swap(given, ticket);
            std::swap(event, heldEvent);
        }
        ended.notify_all();
        if (event)
            clReleaseEvent(event);
        if (given)
            zo::UnfinishedWork::instance().end(given);
    }

    // Gives the work up unless it has ended: it is noted as what, and event
    // (may be null), a reference the waiter held, is released at its end.
    // Whether it was given up.
    bool giveUp(const std::string& what, cl_event event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (done)
            return false;
        ticket = zo::UnfinishedWork::instance().begin(what);
        heldEvent = event;
        return true;
    }

    // The status once done; Cancelled when the cancel comes first.
    cl_int await()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            if (cancelRequested())
                throw Cancelled();
            ended.wait_for(lock, kCancelPoll);
        }
        return status;
    }

    bool isDone()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// A build on a thread of its own. While it runs the program is locked:
// releasing it would wait for the end, so a caller that stops hands its
// reference over to the build, which releases it at its end, before the
// given-up work ends in the register.
struct Build : Completion {
    cl_program handedOver = nullptr;
    bool ending = false;

    void end(cl_int result)
    {
        cl_program program = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
            std::swap(program, handedOver);
        }
        if (program)
            clReleaseProgram(program);
        finish(result);
    }

    // Hands the caller's reference over unless the build has ended.
    bool handOver(cl_program program, const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ending)
            return false;
        handedOver = program;
        ticket = zo::UnfinishedWork::instance().begin(what);
        return true;
    }
};

// The threads of this module that end given-up work: its builds, and the
// waits for a marker where the platform has no event callbacks. A finished
// one is joined when the next starts or when the builds are counted; the
// others by waitForGivenUpWork, at the latest when this module's statics are
// destroyed.
class WorkThreads {
public:
    static WorkThreads& instance()
    {
        static WorkThreads threads;
        return threads;
    }

    ~WorkThreads() { joinAll(); }

    void joinAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& entry : entries_)
            entry.thread.join();
        entries_.clear();
    }

    void start(const std::shared_ptr<Completion>& work, std::thread thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        entries_.push_back(Entry{work, std::move(thread)});
    }

    int running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        return int(entries_.size());
    }

private:
    struct Entry {
        std::shared_ptr<Completion> work;
        std::thread thread;
    };

    WorkThreads() = default;

    // Joins the threads whose build has ended.
    void reap()
    {
        auto done = std::partition(entries_.begin(), entries_.end(),
                                   [](Entry& entry) { return !entry.work->isDone(); });
        for (auto it = done; it != entries_.end(); ++it)
            it->thread.join();
        entries_.erase(done, entries_.end());
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

void CL_CALLBACK markerEnded(cl_event, cl_int status, void* data)
{
    auto* completion = static_cast<std::shared_ptr<Completion>*>(data);
    (*completion)->finish(status);
    delete completion;
}

// Waits for event. Cancelled when the cancel comes first: the caller's
// reference then goes with the given-up work, noted as what, and is
// released at its end.
cl_int awaitEvent(cl_event event, const std::string& what)
{
    auto completion = std::make_shared<Completion>();
    auto* held = new std::shared_ptr<Completion>(completion);
    if (!clSetEventCallback || clSetEventCallback(event, CL_COMPLETE, markerEnded, held) != CL_SUCCESS) {
        delete held;
        // Without callbacks (OpenCL 1.0) a thread of this module waits.
        std::thread waiter([event, completion] {
            clWaitForEvents(1, &event);
            cl_int status = CL_COMPLETE;
            const cl_int error =
                clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
            completion->finish(error != CL_SUCCESS ? error : status);
        });
        WorkThreads::instance().start(completion, std::move(waiter));
    }
    try {
        const cl_int status = completion->await();
        clReleaseEvent(event);
        return status;
    } catch (const Cancelled&) {
        if (!completion->giveUp(what, event))
            clReleaseEvent(event);
        throw;
    }
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& piece : texts)
        text += (text.empty() ? "" : "; ") + piece;
    return text;
}

// Before a build under a cancel scope: while kMaxGivenUpWork pieces of
// given-up work run, waits until fewer do. Cancelled when the cancel comes
// first.
void waitForRoom()
{
    zo::UnfinishedWork& work = zo::UnfinishedWork::instance();
    if (work.count() < kMaxGivenUpWork)
        return;
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("%s pieces of given-up work run; the build waits until "
                                         "fewer than %s do: %s",
                                         work.count(), kMaxGivenUpWork, joined(work.underWay())));
    work.waitUntilAtMost(kMaxGivenUpWork - 1, kGivenUpWaitLimit, [] { return cancelRequested(); });
    throwIfCancelled();
}

} // namespace

cl_int buildProgram(cl_program& program, cl_uint deviceCount, const cl_device_id* devices,
                    const char* options, const std::string& what)
{
    if (!cancelScopeOpen())
        return clBuildProgram(program, deviceCount, devices, options, nullptr, nullptr);

    waitForRoom();
    auto build = std::make_shared<Build>();
    std::vector<cl_device_id> deviceList(devices, devices + deviceCount);
    std::string optionText = options ? options : "";
    const cl_program handle = program;
    std::thread thread([handle, build, deviceList, optionText] {
        build->end(clBuildProgram(handle, cl_uint(deviceList.size()), deviceList.data(), optionText.c_str(),
                                  nullptr, nullptr));
    });
    WorkThreads::instance().start(build, std::move(thread));
    try {
        return build->await();
    } catch (const Cancelled&) {
        if (build->handOver(handle, what))
            program = nullptr;
        throw;
    }
}

int buildsUnderWay()
{
    return WorkThreads::instance().running();
}

void waitForGivenUpWork()
{
    zo::UnfinishedWork::instance().waitUntilAtMost(0, std::chrono::hours(24));
    WorkThreads::instance().joinAll();
}

bool awaitGivenUpWork(std::chrono::milliseconds limit)
{
    zo::UnfinishedWork& work = zo::UnfinishedWork::instance();
    const std::vector<std::string> pieces = work.underWay();
    if (pieces.empty())
        return true;
    const auto start = std::chrono::steady_clock::now();
    zo::log::Logger::log(
        zo::log::kInfo,
        zo::format::str("Waiting for the work that stopped tests left running: %s", joined(pieces)));
    const bool idle = work.waitUntilAtMost(0, limit, [] { return cancelRequested(); });
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (idle) {
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("The work that stopped tests left running ended "
                                                             "after %s ms",
                                                             ms));
        return true;
    }
    if (cancelRequested()) {
        zo::log::Logger::log(
            zo::log::kInfo,
            zo::format::str("Stopped after %s ms of waiting for the work that stopped tests left "
                            "running",
                            ms));
        throw Cancelled();
    }
    zo::log::Logger::log(
        zo::log::kWarning,
        zo::format::str("The work that stopped tests left running still runs after %s ms; the "
                        "test goes on beside it: %s",
                        ms, joined(work.underWay())));
    return false;
}

cl_int waitForQueue(cl_command_queue queue, const std::string& what)
{
    if (!cancelScopeOpen() || (!clEnqueueMarkerWithWaitList && !clEnqueueMarker))
        return clFinish(queue);
    cl_event marker = nullptr;
    cl_int error = clEnqueueMarkerWithWaitList ? clEnqueueMarkerWithWaitList(queue, 0, nullptr, &marker)
                                               : clEnqueueMarker(queue, &marker);
    if (error == CL_SUCCESS)
        error = clFlush(queue);
    if (error != CL_SUCCESS) {
        if (marker)
            clReleaseEvent(marker);
        return error;
    }
    const cl_int status = awaitEvent(marker, what);
    // A failed command ends the marker with its (negative) error.
    return status < 0 ? status : CL_SUCCESS;
}

// --- LaunchLog --------------------------------------------------------------------

bool LaunchLog::Launch::operator<(const Launch& other) const
{
    if (kernel != other.kernel)
        return kernel < other.kernel;
    return std::lexicographical_compare(sizes, sizes + 10, other.sizes, other.sizes + 10);
}

LaunchLog::~LaunchLog()
{
    forgetTransfers();
}

void LaunchLog::launchedElsewhere(const Launch& launch, Launch& recent)
{
    recent = launch;
    if (!seen_.insert(launch).second)
        return;
    newLaunch_ = true;
    char name[128] = {};
    if (clGetKernelInfo(launch.kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name) - 1, name, nullptr) !=
        CL_SUCCESS)
        std::snprintf(name, sizeof(name), "a kernel");
    if ((", " + newKernels_ + ", ").find(", " + std::string(name) + ", ") == std::string::npos)
        newKernels_ += (newKernels_.empty() ? "" : ", ") + std::string(name);
}

void LaunchLog::beforeHostTransfer(cl_command_queue queue)
{
    if (newLaunch_ && cancelScopeOpen())
        QX_CL_CHECK(wait(queue));
}

void LaunchLog::hostTransferQueued(cl_event event)
{
    if (event)
        transfers_.push_back(event);
    else
        untracked_ = true;
}

cl_int LaunchLog::wait(cl_command_queue queue)
{
    cl_int status = CL_SUCCESS;
    if (abandoned_ && !untracked_) {
        // A stopped test's queue: only its host memory is waited for.
        waitForTransfers();
    } else if (!newLaunch_ || untracked_ || !cancelScopeOpen()) {
        // Nothing that may be compiling: the wait is as long as the work.
        status = clFinish(queue);
    } else {
        try {
            status = waitForQueue(queue, "the first launches of " + newKernels_ + " on a queue");
        } catch (const Cancelled&) {
            // Host memory may go once the caller has stopped: its transfers
            // end first. Queued before any new launch, they do not wait
            // for a compile.
            waitForTransfers();
            abandoned_ = true;
            throw;
        }
    }
    forgetTransfers();
    untracked_ = false;
    newLaunch_ = false;
    newKernels_.clear();
    return status;
}

void LaunchLog::waitForTransfers()
{
    if (!transfers_.empty())
        reportError(clWaitForEvents(cl_uint(transfers_.size()), transfers_.data()), QX_SOURCE_FILE, __LINE__);
    forgetTransfers();
}

void LaunchLog::forgetTransfers()
{
    for (cl_event event : transfers_)
        clReleaseEvent(event);
    transfers_.clear();
}

} // namespace cl
} // namespace qx
