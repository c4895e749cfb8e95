#include <ocl_pathtracer/render_worker.h>

#include <qx/testbasecl.h>

#include <Poco/AutoPtr.h>

#include <cstring>
#include <iostream>

namespace qx {
namespace rt {

CalculatorNotification::CalculatorNotification(std::int32_t frameTime_, std::int32_t width_,
                                               std::int32_t height_)
    : frameTime(frameTime_), width(width_), height(height_),
      pixels(std::size_t(width_ > 0 ? width_ : 0) * 4u * std::size_t(height_ > 0 ? height_ : 0))
{
}

Worker::Worker(Poco::NotificationQueue* input, Poco::NotificationQueue* output, const Clock& clock)
    : input_(input), output_(output), timer_(clock)
{
}

void Worker::run()
{
    Poco::AutoPtr<Poco::Notification> pNf(input_->waitDequeueNotification());
    while (pNf) {
        CalculatorNotification* request = dynamic_cast<CalculatorNotification*>(pNf.get());
        if (!request) {
            // A stop request stays for the other workers: a failing worker
            // clears the queue, stop requests included, and leaves one.
            input_->enqueueUrgentNotification(pNf);
            break;
        }
        try {
            renderRequest(*request);
            output_->enqueueNotification(pNf);
        } catch (...) {
            fail(TestBaseCL::currentErrorText());
        }
        pNf = input_->waitDequeueNotification();
    }
}

void Worker::renderRequest(CalculatorNotification& request)
{
    test->poseFrame(std::uint32_t(request.frameTime), *calculator);
    calculator->setAccumulationIndex(0);

    timer_.start();
    calculator->countFrame();
    calculator->renderFrame();
    calculator->finish();
    timer_.stop();

    calculator->readOutput();
    request.renderMs = std::uint32_t(timer_.elapsedMs());
    std::memcpy(request.pixels.data(), calculator->output(), request.pixels.size());
}

void Worker::fail(const std::string& text)
{
    std::cout << "Exception occurred: " << text << std::endl;
    test->reportFailure(text);
    input_->clear();
    input_->enqueueUrgentNotification(new Poco::Notification);
    output_->clear();
    output_->enqueueUrgentNotification(new Poco::Notification);
}

} // namespace rt
} // namespace qx
