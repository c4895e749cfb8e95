// The optical-flow calculator's buffer path against its host path on the
// small pinwheel video.

#include "motionfield_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

class MotionfieldBufferTest : public flowtest::CalculatorFixture {
protected:
    // Frame 2 against frame 1 on the code path of o.
    std::unique_ptr<TVL1Calculator> solved(const Options& o)
    {
        std::unique_ptr<TVL1Calculator> c = make(o);
        if (o.codePath == 0) {
            c->uploadFrameCpu(2);
            testing::internal::CaptureStdout();
            c->frameCpu(2);
            testing::internal::GetCapturedStdout();
        } else {
            c->uploadFrameBuffer(2);
            c->frameBuffer(2);
            c->readOutputBuffer();
        }
        return c;
    }
};

// The device reproduces the host's arithmetic up to float rounding (fast
// relaxed maths, another order of sums): over the 500 iterations of a level
// the endpoints stay within 0.001 pixels on average and 0.01 pixels at the
// 99th percentile, and the colours within a level on average.
TEST_F(MotionfieldBufferTest, BufferPathEqualsHostPath)
{
    const struct {
        const char* what;
        bool median;
        bool lds;
        bool earlyExit;
    } cases[] = {
        {"median", true, false, false},
        {"no median", false, false, false},
        {"median, fused kernel", true, true, false},
        {"no median, fused kernel", false, true, false},
        {"early exit", true, false, true},
    };
    std::map<std::tuple<bool, bool>, std::unique_ptr<TVL1Calculator>> hosts;
    for (const auto& c : cases) {
        std::unique_ptr<TVL1Calculator>& host = hosts[std::make_tuple(c.median, c.earlyExit)];
        if (!host) {
            Options o;
            o.median = c.median;
            o.earlyExit = c.earlyExit;
            host = solved(o);
        }
        Options o;
        o.codePath = 1;
        o.median = c.median;
        o.lds = c.lds;
        o.earlyExit = c.earlyExit;
        std::unique_ptr<TVL1Calculator> device = solved(o);
        const flowtest::Endpoints d =
            flowtest::endpoints(flowtest::deviceFlow(*device), flowtest::hostFlow(*host));
        std::cout << c.what << ": endpoint difference mean " << d.mean << ", 99th percentile " << d.p99
                  << "\n";
        EXPECT_LT(d.mean, 0.001) << c.what;
        EXPECT_LT(d.p99, 0.01) << c.what;
        double colour = 0.0;
        for (std::size_t i = 0; i < host->colorFloats.size(); ++i)
            colour += std::fabs(host->colorFloats[i] - device->colorFloats[i]);
        EXPECT_LT(colour / double(host->colorFloats.size()), 1.0) << c.what << ": mean colour difference";
    }
}

TEST_F(MotionfieldBufferTest, FrameOneAgainstItselfIsStillAndTheFrameIsExchanged)
{
    Options o;
    o.codePath = 1;
    std::unique_ptr<TVL1Calculator> c = make(o);
    c->uploadFrameBuffer(1);
    c->frameBuffer(1);
    const flowtest::Flow still = flowtest::deviceFlow(*c);
    for (std::size_t i = 0; i < still.u1.size(); ++i)
        ASSERT_LT(std::hypot(still.u1[i], still.u2[i]), 0.05f) << i;

    c->uploadFrameBuffer(3);
    const std::vector<float> uploaded = c->currentFrameFloats;
    qx::cl::Buffer* uploadedBuffer = c->currentFrameBuffer.get();
    qx::cl::Buffer* uploadedLevel = c->currentPyramid[0].get();
    c->frameBuffer(3);
    EXPECT_EQ(uploaded, c->previousFrameFloats);
    EXPECT_EQ(uploadedBuffer, c->previousFrameBuffer.get());
    EXPECT_EQ(uploadedLevel, c->previousPyramid[0].get());
    std::vector<float> device(uploaded.size());
    QX_CL_CHECK(c->queue->read(c->previousFrameBuffer.get(), device.data()));
    EXPECT_EQ(uploaded, device);
}

} // namespace
