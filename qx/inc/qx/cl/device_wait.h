#pragma once
// Waits on OpenCL work that a test's cancel ends (qx/cancel.h).
//
// OpenCL cannot interrupt a program build or a kernel compile under way, and
// with a cold kernel cache both take seconds: the build in clBuildProgram,
// and the first launch of a kernel at each work size, which the device
// compiles on its own thread before it runs it. A test that waits for them
// here stops as soon as its cancel comes: the wait throws Cancelled and the
// work goes on to its end without it. OpenCL keeps every object that a
// queued command uses until the command has ended, so the test may release
// its queue, memory objects, kernels and programs at once; host memory is
// the one thing it does not keep, so a wait gives up only device work (see
// LaunchLog). Outside a cancel scope these are the plain blocking calls.
//
// Work given up this way is noted in the process-wide register of
// unfinished work (zo/unfinished.h), where the framework of every plug-in
// notes its own, until it ends; what it holds (a build's program, a queue's
// end marker with its queue and context) is released at its end. The next
// test waits for all of it as its set-up ends (awaitGivenUpWork), so that
// its timed part never shares the device with an earlier test's work.
//
// Work given up may still run when the process ends; a process that gives
// work up ends without its static destructors (the application does), since
// the implementation's libraries must not be torn down under it.

#include <qx/cl/loader.h>
#include <qx/cl/opencl.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace cl {

// At most this many pieces of given-up work run in the process before a
// new build starts: a program build under a cancel scope that finds this
// many first waits until fewer run (kGivenUpWaitLimit at most, logged). A
// cancel ends that wait at once and gives nothing up, and a cancel always
// gives its own work up at once, so the screen after a key never waits for
// given-up work; the work of one test's queues may take the count past the
// cap, which then holds back the next build. The shipped tests give up one
// or two builds and a few queues per stop.
constexpr std::size_t kMaxGivenUpWork = 4;

// The longest a wait for given-up work lasts: the next test's wait as its
// set-up ends (a cold build of the largest shipped programs takes about
// fifteen seconds on a loaded machine) and a build's wait below the cap.
// Past it the test goes on beside the work, and says so in the log.
constexpr std::chrono::seconds kGivenUpWaitLimit{60};

// clBuildProgram for the devices, without a notify callback. Under a cancel
// scope the build runs on a thread of its own, and a cancel ends the wait
// (Cancelled) while the build runs on, noted as given-up work described by
// what ("the build of bitcoin.cl"). The program stays locked until the
// build ends (releasing it would wait for that), so the caller's reference
// then goes to the build, which releases it at its end, and program is set
// to null. A build's thread is joined once it has ended, at the latest when
// this module's statics are destroyed.
cl_int buildProgram(cl_program& program, cl_uint deviceCount, const cl_device_id* devices,
                    const char* options, const std::string& what = "a program build");

// How many builds of this module are still running, those that a cancel
// left among them (where the platform has no event callbacks, with the
// threads that wait for queues).
int buildsUnderWay();

// Waits until the work that cancels gave up anywhere in the process has
// ended, without a limit, and joins this module's build threads. For a
// process that ends with its static destructors (a test program).
void waitForGivenUpWork();

// Waits until no work that a cancel gave up runs anywhere in the process,
// limit at most, and logs what it waited for and how the wait ended. Under a
// cancel scope a cancel ends the wait (Cancelled). A test's set-up ends with
// it (TestBaseCL), behind the loading screen, so that its timed part starts
// on a device that holds no earlier test's work. Whether none runs.
bool awaitGivenUpWork(std::chrono::milliseconds limit = kGivenUpWaitLimit);

// Waits until every command enqueued on queue so far has ended, and returns
// the status they ended with (CL_SUCCESS, or the error of a failed command).
// Under a cancel scope a cancel ends the wait (Cancelled) and the commands
// run on, noted as given-up work described by what; the end marker that the
// wait queued is released when they end.
cl_int waitForQueue(cl_command_queue queue, const std::string& what = "the commands of a queue");

// What one in-order queue has enqueued since its last complete wait: the
// launches of a kernel at work sizes it was never launched at on the queue
// (each may be compiled first) and its transfers of host memory that may
// not have ended. The queue reports its launches and transfers here and
// waits through wait. A launch at the sizes that its kernel was last
// launched at on the queue (the common case: a frame loop) costs one
// comparison, without a lock or an allocation.
class LaunchLog {
public:
    LaunchLog() = default;
    // Releases the events of the transfers it still holds.
    ~LaunchLog();
    LaunchLog(const LaunchLog&) = delete;
    LaunchLog& operator=(const LaunchLog&) = delete;

    // Notes a launch; offset, global and local may be null.
    void launched(cl_kernel kernel, cl_uint dimensions, const size_t* offset, const size_t* global,
                  const size_t* local)
    {
        Launch launch{kernel, {dimensions}};
        const cl_uint n = dimensions < 3 ? dimensions : 3;
        for (cl_uint i = 0; i < n; ++i) {
            launch.sizes[1 + i] = offset ? offset[i] : 0;
            launch.sizes[4 + i] = global ? global[i] : 0;
            launch.sizes[7 + i] = local ? local[i] : 0;
        }
        Launch& recent = recent_[slotOf(kernel)];
        if (!(launch == recent))
            launchedElsewhere(launch, recent);
    }
    // A transfer of host memory: after a new launch a wait for the queue
    // first (see wait), so that no transfer is ever queued behind a
    // compile, then enqueue(event slot), which returns the OpenCL status. The slot is slot, where the
    // caller wants the transfer's event (may be null); a non-blocking
    // transfer that succeeded is noted with an event reference of its own.
    template <typename Enqueue>
    cl_int transfer(cl_command_queue queue, cl_bool blocking, cl_event* slot, Enqueue enqueue)
    {
        beforeHostTransfer(queue);
        cl_event own = nullptr;
        const cl_int status = enqueue(slot ? slot : blocking ? nullptr : &own);
        if (status != CL_SUCCESS || blocking)
            return status;
        if (slot && *slot && clRetainEvent(*slot) == CL_SUCCESS)
            own = *slot;
        hostTransferQueued(own);
        return status;
    }
    // Waits for every command of the queue. With a new launch among them,
    // under a cancel scope, a cancel ends the wait (Cancelled) once the
    // noted host transfers have ended: what may still run then is device
    // work alone, and abandoned() holds from then on; later waits wait only
    // for the host transfers noted since (all commands when one of them is
    // untracked). A wait without a new launch is as long as the work.
    cl_int wait(cl_command_queue queue);
    // A cancel ended a wait while commands were still queued: whoever
    // releases the queue does not wait for them.
    bool abandoned() const { return abandoned_; }

private:
    // A kernel and its launch's dimension count, offset, global and local
    // sizes.
    struct Launch {
        cl_kernel kernel;
        size_t sizes[10];
        bool operator<(const Launch& other) const;
        bool operator==(const Launch& other) const
        {
            if (kernel != other.kernel)
                return false;
            for (int i = 0; i < 10; ++i)
                if (sizes[i] != other.sizes[i])
                    return false;
            return true;
        }
    };
    // The last launches noted, one per slot of kernels.
    static constexpr int kRecentSlots = 8;
    static int slotOf(cl_kernel kernel)
    {
        return int((reinterpret_cast<size_t>(kernel) >> 4) % kRecentSlots);
    }

    // A launch unlike the last one in its kernel's slot: it becomes that,
    // and a launch never noted before is new.
    void launchedElsewhere(const Launch& launch, Launch& recent);

    void beforeHostTransfer(cl_command_queue queue);
    // Notes a transfer that may not have ended when its enqueue returned,
    // and takes over event, which may be null (such a transfer cannot be
    // waited for alone, so no later wait gives the queue up).
    void hostTransferQueued(cl_event event);
    void waitForTransfers();
    void forgetTransfers();

    Launch recent_[kRecentSlots] = {};
    std::set<Launch> seen_;
    bool newLaunch_ = false;
    // The kernels launched anew since the last complete wait, for the log
    // of given-up work ("churn, scan").
    std::string newKernels_;
    std::vector<cl_event> transfers_;
    bool untracked_ = false;
    bool abandoned_ = false;
};

} // namespace cl
} // namespace qx
