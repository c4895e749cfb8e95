// The optical-flow calculator's buffer path against its host path on the
// small pinwheel video, on a video whose coarsest level is odd, and step by
// step on pyramid levels that do not halve exactly.

#include "motionfield_fixture.h"

#include <qx/cl/program.h>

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
    std::unique_ptr<TVL1Calculator> solved(const Options& o, const char* video = flowtest::kSmallVideo)
    {
        std::unique_ptr<TVL1Calculator> c = make(o, video);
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

// A video of 144 x 112 pixels (the video maker's moving test pattern): its
// levels halve exactly down to 9 x 7, so the coarsest level is solved, and
// its flow up-sampled, at a size odd in both directions. A video's frame is
// a multiple of 16 pixels, so its five levels always halve exactly; the
// steps between levels that do not are checked on their own below.
TEST_F(MotionfieldBufferTest, BufferPathEqualsHostPathWhereTheCoarsestLevelIsOdd)
{
    makeVideo("odd_levels.ogg", {"--width", "144", "--height", "112", "--fps", "1", "--frames", "4"});
    qx::Paths::instance()->readPath = temp_.path();
    for (const bool median : {true, false}) {
        SCOPED_TRACE(median ? "median" : "no median");
        Options o;
        o.median = median;
        const std::unique_ptr<TVL1Calculator> host = solved(o, "odd_levels.ogg");
        EXPECT_EQ(9, host->levelWidths[4]);
        EXPECT_EQ(7, host->levelHeights[4]);
        const flowtest::Flow hostFlow = flowtest::hostFlow(*host);
        double motion = 0.0;
        for (std::size_t i = 0; i < hostFlow.u1.size(); ++i)
            motion += std::hypot(hostFlow.u1[i], hostFlow.u2[i]);
        EXPECT_GT(motion / double(hostFlow.u1.size()), 0.5) << "the pattern moves between the frames";
        o.codePath = 1;
        const std::unique_ptr<TVL1Calculator> device = solved(o, "odd_levels.ogg");
        const flowtest::Endpoints d = flowtest::endpoints(flowtest::deviceFlow(*device), hostFlow);
        std::cout << "144 x 112, " << (median ? "median" : "no median") << ": endpoint difference mean "
                  << d.mean << ", 99th percentile " << d.p99 << "\n";
        EXPECT_LT(d.mean, 0.001);
        EXPECT_LT(d.p99, 0.01);
    }
}

// The pyramid's two steps between a level and one that is not exactly its
// half, and between levels that halve exactly: the host's against the
// device's kernels, each given both levels' own sizes.
TEST_F(MotionfieldBufferTest, PyramidStepsEqualTheDeviceWhereLevelsDoNotHalveExactly)
{
    Options o;
    o.codePath = 1;
    std::unique_ptr<TVL1Calculator> c = make(o);
    const struct {
        std::int32_t fineWidth, fineHeight;
    } cases[] = {{9, 7}, {11, 6}, {8, 9}, {18, 14}};
    for (const auto& size : cases) {
        const std::int32_t fw = size.fineWidth, fh = size.fineHeight, w = fw / 2, h = fh / 2;
        SCOPED_TRACE(std::to_string(fw) + " x " + std::to_string(fh));
        const std::size_t finePixels = std::size_t(fw) * std::size_t(fh);
        const std::size_t pixels = std::size_t(w) * std::size_t(h);
        auto values = [](std::size_t n, std::uint32_t seed) {
            std::vector<float> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = float((std::uint32_t(i) * 2654435761u + seed) % 1000u) / 100.0f - 5.0f;
            return v;
        };
        // The kernel's output over x by y work items, from (input, output,
        // sizeX, sizeY).
        auto run = [&](qx::cl::Kernel* kernel, const std::vector<float>& input, std::size_t outputFloats,
                       std::int32_t sizeX, std::int32_t sizeY, std::int32_t x, std::int32_t y) {
            qx::cl::Buffer in(c->context, CL_MEM_READ_WRITE, input.size() * 4);
            qx::cl::Buffer out(c->context, CL_MEM_READ_WRITE, outputFloats * 4);
            QX_CL_CHECK(c->queue->write(&in, input.data()));
            qx::cl::KernelArgs args(kernel);
            args << &in << &out << sizeX << sizeY;
            QX_CL_CHECK(args.error());
            QX_CL_CHECK(c->queue->enqueueKernel(kernel, qx::cl::WorkSize(std::size_t(x), std::size_t(y)),
                                                qx::cl::WorkSize::nullRange));
            std::vector<float> output(outputFloats);
            QX_CL_CHECK(c->queue->read(&out, output.data()));
            return output;
        };

        // Downsampling: one float per pixel, over the coarser level.
        const std::vector<float> fine = values(finePixels, 7);
        const std::vector<float> deviceCoarse = run(c->bufferKernels.downSample, fine, pixels, fw, fh, w, h);
        std::vector<float> hostCoarse(pixels, -1000.0f);
        TVL1Calculator::downsampleCpu(fine.data(), hostCoarse.data(), fw, fh, w, h);
        for (std::size_t i = 0; i < pixels; ++i)
            ASSERT_NEAR(deviceCoarse[i], hostCoarse[i], 1e-4f) << "downsampled pixel " << i;

        // Upsampling: the flow's two components, doubled by the kernel, over
        // the finer level.
        const std::vector<float> u1 = values(pixels, 11), u2 = values(pixels, 13);
        std::vector<float> pairs;
        for (std::size_t i = 0; i < pixels; ++i) {
            pairs.push_back(u1[i]);
            pairs.push_back(u2[i]);
        }
        const std::vector<float> devicePairs =
            run(c->bufferKernels.upSample, pairs, finePixels * 2, w, h, fw, fh);
        std::vector<float> hostU1(finePixels, -1000.0f), hostU2(finePixels, -1000.0f);
        TVL1Calculator::upsampleCpu(u1.data(), hostU1.data(), w, h, fw, fh);
        TVL1Calculator::upsampleCpu(u2.data(), hostU2.data(), w, h, fw, fh);
        for (std::size_t i = 0; i < finePixels; ++i) {
            ASSERT_NEAR(devicePairs[2 * i], 2.0f * hostU1[i], 1e-4f) << "upsampled pixel " << i;
            ASSERT_NEAR(devicePairs[2 * i + 1], 2.0f * hostU2[i], 1e-4f) << "upsampled pixel " << i;
        }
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
