/*
 * Runs the request loop of a render worker: take a notification, pose, render and read back, then
 * send the same object on with its pixels filled. A failed or cancelled frame leaves the loop by
 * the same way as a stop request, because stop() queues a plain notification that the next dequeue
 * finds.
 */
#include <ocl_pathtracer/render_worker.h>

#include <qx/cancel.h>
#include <qx/testbasecl.h>

#include <Poco/AutoPtr.h>

#include <cstring>
#include <iostream>

namespace qx {
namespace rt {

// Negative sizes count as 0, and the product is formed in size_t: 640 x 480 gives 1228800 bytes.
CalculatorNotification::CalculatorNotification(std::int32_t frameTime_, std::int32_t width_,
                                               std::int32_t height_)
    : frameTime(frameTime_), width(width_), height(height_),
      pixels(std::size_t(width_ > 0 ? width_ : 0) * 4u * std::size_t(height_ > 0 ? height_ : 0))
{
}

Worker::Worker(Poco::NotificationQueue* input, Poco::NotificationQueue* output, const Clock& clock)
    : timer(clock), input(input), output(output)
{
}

void Worker::run()
{
    // Static, so the flag outlives the scope that refers to it.
    static const std::atomic<bool> never{false};
    const CancelScope scope(cancelFlag ? *cancelFlag : never);
    Poco::AutoPtr<Poco::Notification> pNf(input->waitDequeueNotification());
    while (pNf) {
        CalculatorNotification* request = dynamic_cast<CalculatorNotification*>(pNf.get());
        if (!request) {
            // A stop request stays for the other workers: a failing worker
            // clears the queue, stop requests included, and leaves one.
            input->enqueueUrgentNotification(pNf);
            break;
        }
        try {
            renderRequest(*request);
            output->enqueueNotification(pNf);
        } catch (const Cancelled&) {
            stop();
        } catch (...) {
            fail(TestBaseCL::currentErrorText());
        }
        pNf = input->waitDequeueNotification();
    }
}

void Worker::renderRequest(CalculatorNotification& request)
{
    // Starting from index 0, renderFrame arrives at 1 in either mode and clears the iterative
    // buffers, so requests never blend.
    test->poseFrame(std::uint32_t(request.frameTime), *calculator);
    calculator->setAccumulationIndex(0);

    // renderFrame only enqueues, so finish belongs inside the timed span; posing and reading back
    // stay outside.
    timer.start();
    calculator->countFrame();
    calculator->renderFrame();
    calculator->finish();
    timer.stop();

    calculator->readOutput();
    request.renderMs = std::uint32_t(timer.elapsedMs());
    std::memcpy(request.pixels.data(), calculator->output(), request.pixels.size());
}

void Worker::fail(const std::string& text)
{
    // The host gets the text before stop() wakes the frame loop.
    std::cout << "Exception occurred: " << text << std::endl;
    test->reportFailure(text);
    stop();
}

void Worker::stop()
{
    // Clearing comes first, or it would drop the new notification too.
    input->clear();
    input->enqueueUrgentNotification(new Poco::Notification);
    output->clear();
    output->enqueueUrgentNotification(new Poco::Notification);
}

} // namespace rt
} // namespace qx
