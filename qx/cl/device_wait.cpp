#include <qx/cl/device_wait.h>

#include <qx/cancel.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

// The end of one piece of work, told by whichever thread ends it.
struct Completion {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    cl_int status = CL_SUCCESS;

    void finish(cl_int result)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            status = result;
        }
        ended.notify_all();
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
// reference over to the build, which releases it at its end.
struct Build : Completion {
    bool handedOver = false;

    // Ends the build; whether the caller's reference was handed over.
    bool end(cl_int status)
    {
        bool release = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            this->status = status;
            release = handedOver;
        }
        ended.notify_all();
        return release;
    }

    // Hands the caller's reference over unless the build has ended.
    bool handOver()
    {
        std::lock_guard<std::mutex> lock(mutex);
        handedOver = !done;
        return handedOver;
    }
};

// The build threads of this module. A finished one is joined when the next
// starts or when the builds are counted; the others by waitForGivenUpWork,
// at the latest when this module's statics are destroyed.
class BuildThreads {
public:
    static BuildThreads& instance()
    {
        static BuildThreads threads;
        return threads;
    }

    ~BuildThreads() { joinAll(); }

    void joinAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& entry : entries_)
            entry.thread.join();
        entries_.clear();
    }

    void start(const std::shared_ptr<Build>& build, std::thread thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        entries_.push_back(Entry{build, std::move(thread)});
    }

    int running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        return int(entries_.size());
    }

private:
    struct Entry {
        std::shared_ptr<Build> build;
        std::thread thread;
    };

    BuildThreads() = default;

    // Joins the threads whose build has ended.
    void reap()
    {
        auto done = std::partition(entries_.begin(), entries_.end(),
                                   [](Entry& entry) { return !entry.build->isDone(); });
        for (auto it = done; it != entries_.end(); ++it)
            it->thread.join();
        entries_.erase(done, entries_.end());
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The end markers of queues whose wait a cancel ended.
class GivenUpWork {
public:
    static GivenUpWork& instance()
    {
        static GivenUpWork work;
        return work;
    }

    // Takes over the marker.
    void add(cl_event marker)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        markers_.push_back(marker);
    }

    void waitForAll()
    {
        std::vector<cl_event> markers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            markers.swap(markers_);
        }
        if (!markers.empty())
            reportError(clWaitForEvents(cl_uint(markers.size()), markers.data()), QX_SOURCE_FILE, __LINE__);
        for (cl_event marker : markers)
            clReleaseEvent(marker);
    }

private:
    GivenUpWork() = default;

    std::mutex mutex_;
    std::vector<cl_event> markers_;
};

void CL_CALLBACK markerEnded(cl_event, cl_int status, void* data)
{
    auto* completion = static_cast<std::shared_ptr<Completion>*>(data);
    (*completion)->finish(status);
    delete completion;
}

// Waits for event, which the caller keeps. Cancelled when the cancel comes
// first.
cl_int awaitEvent(cl_event event)
{
    auto completion = std::make_shared<Completion>();
    auto* held = new std::shared_ptr<Completion>(completion);
    if (!clSetEventCallback || clSetEventCallback(event, CL_COMPLETE, markerEnded, held) != CL_SUCCESS) {
        delete held;
        // Without callbacks (OpenCL 1.0) the event is asked in turn.
        for (;;) {
            cl_int status = CL_QUEUED;
            const cl_int error =
                clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
            if (error != CL_SUCCESS)
                return error;
            if (status <= CL_COMPLETE)
                return status;
            throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return completion->await();
}

} // namespace

cl_int buildProgram(cl_program& program, cl_uint deviceCount, const cl_device_id* devices,
                    const char* options)
{
    if (!cancelScopeOpen())
        return clBuildProgram(program, deviceCount, devices, options, nullptr, nullptr);

    auto build = std::make_shared<Build>();
    std::vector<cl_device_id> deviceList(devices, devices + deviceCount);
    std::string optionText = options ? options : "";
    const cl_program handle = program;
    std::thread thread([handle, build, deviceList, optionText] {
        const cl_int status = clBuildProgram(handle, cl_uint(deviceList.size()), deviceList.data(),
                                             optionText.c_str(), nullptr, nullptr);
        // The caller's reference, when a cancel has handed it over.
        if (build->end(status))
            clReleaseProgram(handle);
    });
    BuildThreads::instance().start(build, std::move(thread));
    try {
        return build->await();
    } catch (const Cancelled&) {
        if (build->handOver())
            program = nullptr;
        throw;
    }
}

int buildsUnderWay()
{
    return BuildThreads::instance().running();
}

void waitForGivenUpWork()
{
    GivenUpWork::instance().waitForAll();
    BuildThreads::instance().joinAll();
}

cl_int waitForQueue(cl_command_queue queue)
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
    cl_int status = CL_SUCCESS;
    try {
        status = awaitEvent(marker);
    } catch (const Cancelled&) {
        GivenUpWork::instance().add(marker);
        throw;
    }
    clReleaseEvent(marker);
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

void LaunchLog::launched(cl_kernel kernel, cl_uint dimensions, const size_t* offset, const size_t* global,
                         const size_t* local)
{
    Launch launch{kernel, {}};
    const cl_uint n = std::min<cl_uint>(dimensions, 3);
    launch.sizes[0] = dimensions;
    for (cl_uint i = 0; i < n; ++i) {
        launch.sizes[1 + i] = offset ? offset[i] : 0;
        launch.sizes[4 + i] = global ? global[i] : 0;
        launch.sizes[7 + i] = local ? local[i] : 0;
    }
    if (seen_.insert(launch).second)
        newLaunch_ = true;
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
            status = waitForQueue(queue);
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
