#pragma once
// The ray-tracing test's render workers: one per OpenCL context, each on a
// thread of Poco's default pool. The frame loop sends frame requests through
// the input queue; a worker poses the shared scene at the request's time,
// renders the frame on its own calculator and sends the picture back in the
// same notification through the output queue.
//
// A plain Poco::Notification is a stop request when a worker takes it from
// input, and the report of a failed or stopped worker when the frame loop
// takes it from output. A worker that fails, with any exception, prints
// "Exception occurred: <text>", hands the text to its host, drops every
// waiting request and frame and sends one plain notification each way, so
// the frame loop always wakes up. A worker renders inside a qx::CancelScope
// over its cancel flag: a frame that stops on the cancel (qx::Cancelled) is
// no failure, and the worker only drops the requests and frames and sends
// the two notifications. A worker that takes a stop request puts it back for
// the next one, so clearing the queue never leaves a worker waiting for ever.

#include <ocl_pathtracer/raytrace_parts.h>

#include <qx/timer.h>

#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {
namespace rt {

// What a worker needs of the test that owns the shared animation state.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // Poses the shared camera and scene at ms and uploads both into
    // calculator, as one unit against every other worker.
    virtual void poseFrame(std::uint32_t ms, FrameCalculator& calculator) = 0;
    // A worker's failure; the first text is kept.
    virtual void reportFailure(const std::string& text) = 0;
};

// A frame request, and the finished frame on its way back.
class CalculatorNotification : public Poco::Notification {
public:
    // Allocates width x 4 x height bytes of pixels.
    CalculatorNotification(std::int32_t frameTime, std::int32_t width, std::int32_t height);

    std::int32_t frameTime;
    std::int32_t width;
    std::int32_t height;
    // The worker's accumulated render time after this frame; set by the
    // worker.
    std::uint32_t renderMs = 0;
    // RGBA rows of width pixels.
    std::vector<std::uint8_t> pixels;
};

class Worker : public Poco::Runnable {
public:
    // The queues outlive the worker; the clock drives its render timer.
    Worker(Poco::NotificationQueue* input, Poco::NotificationQueue* output,
           const Clock& clock = monotonicClock());

    // Takes requests from input until a plain notification (a stop request)
    // comes, which it leaves in front of input.
    void run() override;

    WorkerHost* test = nullptr;
    FrameCalculator* calculator = nullptr;
    // The test's cancel flag, which outlives the worker; null: never
    // cancelled.
    const std::atomic<bool>* cancelFlag = nullptr;
    // The accumulated render time; read after the worker returned.
    Timer timer;

private:
    void renderRequest(CalculatorNotification& request);
    void fail(const std::string& text);
    // Drops every waiting request and frame; one plain notification each way.
    void stop();

    Poco::NotificationQueue* input;
    Poco::NotificationQueue* output;
};

} // namespace rt
} // namespace qx
