#pragma once
// The optical-flow calculator on the first PoCL device over the pinwheel
// videos of the build (the 128 x 96 one outside the synchronised folder, or
// videos a test makes), with the true flow of their frame pairs and
// endpoint statistics of two flows.

#include <qcltest/plugin_test_support.h>
#include <ocl_motionfield/tvl1_calculator.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/files.h>

#include <qcltest/run_command.h>
#include <zo/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace flowtest {

const char* const kSmallVideo = "pinwheels_small.ogg";

// The read path of the small pinwheel video (its media/desktop/tvl1 folder).
inline std::string smallReadPath()
{
    return std::string(QCL_MOTIONFIELD_SMALL) + "/";
}

// Horizontal and vertical flow, one value per pixel each.
struct Flow {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> u1;
    std::vector<float> u2;
    // 1 where the pixel lies inside a pinwheel, at least rimMargin pixels
    // from its rim; 0 elsewhere (only for the true flow).
    std::vector<std::uint8_t> core;
};

// The true flow of every frame pair, from the side file the video's
// generator wrote beside it.
inline Flow trueFlow(const std::string& sideFile, float rimMargin)
{
    zo::JsonValue root;
    EXPECT_TRUE(root.fromString(plugtest::readFile(sideFile))) << sideFile;
    Flow flow;
    flow.width = std::int32_t(root["width"].number());
    flow.height = std::int32_t(root["height"].number());
    const std::size_t n = std::size_t(flow.width) * std::size_t(flow.height);
    flow.u1.assign(n, 0.0f);
    flow.u2.assign(n, 0.0f);
    flow.core.assign(n, 0);
    const zo::JsonValue& wheels = root["pinwheels"];
    for (std::size_t k = 0; k < wheels.size(); ++k) {
        const double cx = wheels[k]["x"].number();
        const double cy = wheels[k]["y"].number();
        const double r = wheels[k]["radius"].number();
        const double angle = wheels[k]["radians_per_frame"].number();
        for (std::int32_t y = 0; y < flow.height; ++y) {
            for (std::int32_t x = 0; x < flow.width; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double rho = std::hypot(dx, dy);
                if (rho >= r)
                    continue;
                const std::size_t i = std::size_t(y) * flow.width + x;
                flow.u1[i] = float(std::cos(angle) * dx - std::sin(angle) * dy - dx);
                flow.u2[i] = float(std::sin(angle) * dx + std::cos(angle) * dy - dy);
                flow.core[i] = rho < r - rimMargin ? 1 : 0;
            }
        }
    }
    return flow;
}

// Mean and 99th percentile of the endpoint distance between two flows,
// over the pixels where mask is set (every pixel without a mask).
struct Endpoints {
    double mean = 0.0;
    double p99 = 0.0;
};

inline Endpoints endpoints(const Flow& a, const Flow& b, const std::vector<std::uint8_t>& mask = {})
{
    std::vector<double> d;
    for (std::size_t i = 0; i < a.u1.size(); ++i) {
        if (mask.empty() || mask[i])
            d.push_back(std::hypot(double(a.u1[i]) - b.u1[i], double(a.u2[i]) - b.u2[i]));
    }
    Endpoints e;
    if (d.empty())
        return e;
    for (double v : d)
        e.mean += v;
    e.mean /= double(d.size());
    std::sort(d.begin(), d.end());
    e.p99 = d[std::min(d.size() - 1, std::size_t(0.99 * double(d.size())))];
    return e;
}

// The level-0 flow of the host path.
inline Flow hostFlow(const TVL1Calculator& c)
{
    Flow f;
    f.width = c.width;
    f.height = c.height;
    f.u1 = c.u1Levels[0];
    f.u2 = c.u2Levels[0];
    return f;
}

// The level-0 flow of the device paths (flow[0], two floats per pixel).
inline Flow deviceFlow(TVL1Calculator& c)
{
    std::vector<float> pairs(std::size_t(c.width) * c.height * 2);
    QX_CL_CHECK(c.queue->read(c.flow[0].get(), pairs.data()));
    Flow f;
    f.width = c.width;
    f.height = c.height;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        f.u1.push_back(pairs[i]);
        f.u2.push_back(pairs[i + 1]);
    }
    return f;
}

class CalculatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        contexts_ = plugtest::firstConfigContexts();
        ASSERT_FALSE(contexts_->empty()) << "needs an OpenCL device (PoCL)";
        qx::Paths::instance()->readPath = smallReadPath();
    }

    struct Options {
        std::uint32_t codePath = 0;
        bool median = true;
        bool lds = false;
        bool earlyExit = false;
        bool unorm = false;
    };
    // Writes a video with the video maker into the media folder of the
    // temporary folder (a read path that a test can switch to).
    void makeVideo(const std::string& name, const std::vector<std::string>& options)
    {
        const std::string folder = temp_.path() + "media/desktop/tvl1/";
        std::filesystem::create_directories(folder);
        std::vector<std::string> argv = {VIDEOMAKER, "--output", folder + name};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_EQ(0, qcltest::runCommand(argv, 60000, temp_.path() + "videomaker.log").exitCode) << name;
    }

    std::unique_ptr<TVL1Calculator> make(const Options& o, const char* video = kSmallVideo)
    {
        return std::unique_ptr<TVL1Calculator>(
            new TVL1Calculator(0, *contexts_, video, 250, 1.0f, o.median, o.lds, o.earlyExit, o.codePath,
                               o.unorm, plugtest::dataReadPath(), temp_.path(), false));
    }

    plugtest::TempDir temp_;
    qx::cl::OwnedContextList contexts_;
};

} // namespace flowtest
