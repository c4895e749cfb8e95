// The optical-flow calculator's image path against its host path on the
// small pinwheel video, and the timing probe with which the test chooses a
// code path.

#include "motionfield_fixture.h"

#include <qx/cl/program.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace {

const float kRejected = std::numeric_limits<float>::max();

class MotionfieldImageTest : public flowtest::CalculatorFixture {
protected:
    // Frame 2 against frame 1 on the image path.
    std::unique_ptr<TVL1Calculator> solvedImage(bool unorm, bool lds)
    {
        Options o;
        o.codePath = 2;
        o.unorm = unorm;
        o.lds = lds;
        std::unique_ptr<TVL1Calculator> c = make(o);
        c->uploadFrameImage(2);
        c->frameImage(2);
        c->readOutputImage();
        return c;
    }
};

// Float images hold the host's values exactly as buffers do, so the bound
// of the buffer path holds; 8-bit images round the grey levels, gradients
// and dual variable to 256 steps, which moves the flow by a few tenths of a
// pixel in places.
TEST_F(MotionfieldImageTest, ImagePathEqualsHostPath)
{
    std::unique_ptr<TVL1Calculator> host = make({});
    host->uploadFrameCpu(2);
    testing::internal::CaptureStdout();
    host->frameCpu(2);
    testing::internal::GetCapturedStdout();
    const flowtest::Flow reference = flowtest::hostFlow(*host);
    const struct {
        const char* what;
        bool unorm;
        bool lds;
        double mean;
        double p99;
    } cases[] = {
        {"float images", false, false, 0.001, 0.01},
        {"float images, fused kernel", false, true, 0.001, 0.01},
        {"8-bit images", true, false, 0.1, 0.3},
        {"8-bit images, fused kernel", true, true, 0.1, 0.3},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TVL1Calculator> device = solvedImage(c.unorm, c.lds);
        const flowtest::Endpoints d = flowtest::endpoints(flowtest::deviceFlow(*device), reference);
        std::cout << c.what << ": endpoint difference mean " << d.mean << ", 99th percentile " << d.p99
                  << "\n";
        EXPECT_LT(d.mean, c.mean) << c.what;
        EXPECT_LT(d.p99, c.p99) << c.what;
        double colour = 0.0;
        for (std::size_t i = 0; i < host->colorFloats.size(); ++i)
            colour += std::fabs(host->colorFloats[i] - device->colorFloats[i]);
        EXPECT_LT(colour / double(host->colorFloats.size()), c.unorm ? 4.0 : 1.0) << c.what;
        if (c.unorm) {
            // The 8-bit copy of the frame holds the decoded colours.
            for (std::size_t i = 0; i < device->previousFrameBytes.size(); ++i)
                ASSERT_NEAR(host->previousFrameFloats[i], float(device->previousFrameBytes[i]), 1.0f) << i;
        } else {
            EXPECT_EQ(host->previousFrameFloats, device->previousFrameFloats);
        }
    }
}

// The fused kernel against the separate update kernels on float images.
TEST_F(MotionfieldImageTest, FusedKernelEqualsSeparateKernels)
{
    const flowtest::Flow separate = flowtest::deviceFlow(*solvedImage(false, false));
    const flowtest::Endpoints d =
        flowtest::endpoints(flowtest::deviceFlow(*solvedImage(false, true)), separate);
    EXPECT_LT(d.mean, 0.001);
    EXPECT_LT(d.p99, 0.01);
}

// The probe measures code path 1 on a CPU device and code path 2 on any
// other; clearing cpuDevice makes the calculator treat PoCL's CPU device as
// a GPU. A work-group limit below 256 cannot be met on PoCL: the test lowers
// the fused kernel's recorded limit instead.
TEST_F(MotionfieldImageTest, ProbeMeasuresOnlyTheDevicesCodePath)
{
    const struct {
        const char* what;
        std::uint32_t codePath;
        bool lds;
        bool seam;
        std::size_t fusedLimit; // 0 keeps the kernel's own
        bool measured;
    } cases[] = {
        {"host path, CPU", 0, false, false, 0, false},
        {"host path, not a CPU", 0, false, true, 0, false},
        {"buffers, CPU", 1, false, false, 0, true},
        {"buffers, not a CPU", 1, false, true, 0, false},
        {"images, CPU", 2, false, false, 0, false},
        {"images, not a CPU", 2, false, true, 0, true},
        {"fused images, not a CPU", 2, true, true, 0, true},
        {"fused images, limit 128", 2, true, true, 128, false},
        {"fused buffers, limit 128", 1, true, false, 128, false},
    };
    qx::Paths::instance()->readPath = flowtest::smallReadPath();
    for (const auto& c : cases) {
        Options o;
        o.codePath = c.codePath;
        o.lds = c.lds;
        std::unique_ptr<TVL1Calculator> calculator = make(o);
        EXPECT_TRUE(calculator->cpuDevice) << "PoCL's device is a CPU";
        if (c.seam)
            calculator->cpuDevice = false;
        if (c.fusedLimit) {
            TVL1Calculator::KernelSet& set =
                c.codePath == 1 ? calculator->bufferKernels : calculator->imageKernels;
            set.updateUP->maxWorkGroupSize = c.fusedLimit;
        }
        // Each frame operation reads the clock twice; one step of 2.5 ms.
        plugtest::ScriptedClock clock(2500);
        const float ms = calculator->probeFrameTime(clock);
        if (c.measured)
            EXPECT_FLOAT_EQ(2.5f, ms) << c.what;
        else
            EXPECT_EQ(kRejected, ms) << c.what;
    }
}

} // namespace
