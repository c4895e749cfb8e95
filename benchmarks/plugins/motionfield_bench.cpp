// The optical-flow test's calculator on the first OpenCL device: one frame
// of the buffer path (5 levels, 5 warps, 20 iterations, median) in megapixels
// per second, with and without the fused update kernel (on a CPU device the
// test's warm-up chooses the first: its "mpixel/sec" is this figure), the
// image path's four variants as the test probes them on other devices, and
// one frame of the host path, on pairs of the 1280 x 720 pinwheel video; beside OpenCV 4.6's
// DualTVL1OpticalFlow (contrib optflow module) with matched parameters on
// the same decoded pairs in the same run (motionfield_opencv.py, a child
// Python script; python3-opencv is installed by hand). Both sides run on the
// cores and thread count of --cores and --threads (default: the process's
// cores, one thread each; OpenCV's setNumThreads); the buffer path and
// OpenCV each time the three pairs one by one (median and spread). Both
// flows' mean endpoint error against the true flow of the video is printed
// too. Goals: at least OpenCV's pixels per second; an endpoint error at most
// 1.2 times OpenCV's.
//
//   plugins_motionfield_bench [--data DIR] [--no-tools] [--no-host] [--cores LIST] [--threads N]

#include "bench_support.h"
#include <ocl_motionfield/tvl1_calculator.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>
#include <qx/files.h>
#include <qx/png.h>
#include <qx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kVideo = "pinwheels_1fps.ogg";
// Frame pairs (i - 1, i) for i in 2 .. kLastFrame.
const int kLastFrame = 4;

std::unique_ptr<TVL1Calculator> makeCalculator(qx::cl::ContextList& contexts, const std::string& readPath,
                                               std::uint32_t codePath, bool lds, bool unorm = false)
{
    return std::unique_ptr<TVL1Calculator>(new TVL1Calculator(
        0, contexts, kVideo, 250, 1.0f, true, lds, false, codePath, unorm, readPath, "/tmp/", false));
}

void savePicture(const std::vector<float>& rgba, std::int32_t width, std::int32_t height,
                 const std::string& path)
{
    qx::PNG::Image picture(width, height, qx::PNG::Image::RGBA);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        picture.pixels()[i] = std::uint8_t(rgba[i] + 0.5f);
    qx::PNG::save(picture, path, false);
}

// Times one frame of the buffer path per pair after an untimed one; with a
// folder, writes each pair's frames and flow there for the comparison.
void runBuffer(qx::cl::ContextList& contexts, const std::string& readPath, bool lds,
               const std::string& folder)
{
    std::unique_ptr<TVL1Calculator> c = makeCalculator(contexts, readPath, 1, lds);
    c->uploadFrameBuffer(1);
    c->frameBuffer(1);
    std::vector<double> rates;
    for (int i = 2; i <= kLastFrame; ++i) {
        c->uploadFrameBuffer(i);
        const std::vector<float> current = c->currentFrameFloats;
        const std::vector<float> previous = c->previousFrameFloats;
        qx::Timer timer;
        timer.reset();
        timer.start();
        c->frameBuffer(i);
        timer.stop();
        rates.push_back(double(c->width) * c->height / double(timer.elapsedUs()));
        if (folder.empty())
            continue;
        char name[64];
        std::snprintf(name, sizeof(name), "/pair%d", i);
        savePicture(previous, c->width, c->height, folder + name + "_0.png");
        savePicture(current, c->width, c->height, folder + name + "_1.png");
        std::vector<float> flow(std::size_t(c->width) * c->height * 2);
        QX_CL_CHECK(c->queue->read(c->flow[0].get(), flow.data()));
        std::ofstream(folder + name + "_flow.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(flow.data()), std::streamsize(flow.size() * sizeof(float)));
    }
    const bench::Spread rate = bench::spreadOf(rates);
    std::printf("  buffer path%-14s %8.2f mpixel/sec  %7.1f ms per frame  %s\n", lds ? ", fused kernel" : "",
                rate.median, double(c->width) * c->height / 1e3 / rate.median, bench::describe(rate).c_str());
}

// The image path as the test runs it on a device that is not a CPU (the
// calculator told so): the probe's figure for each variant.
void runImage(qx::cl::ContextList& contexts, const std::string& readPath, bool unorm, bool lds)
{
    std::unique_ptr<TVL1Calculator> c = makeCalculator(contexts, readPath, 2, lds, unorm);
    c->cpuDevice = false;
    const double ms = c->probeFrameTime();
    std::printf("  image path, %-6s%-14s %8.2f mpixel/sec  %7.1f ms per frame\n", unorm ? "8-bit" : "float",
                lds ? ", fused kernel" : "", double(c->width) * c->height / 1e3 / ms, ms);
}

void runHost(qx::cl::ContextList& contexts, const std::string& readPath)
{
    std::unique_ptr<TVL1Calculator> c = makeCalculator(contexts, readPath, 0, false);
    c->uploadFrameCpu(2);
    std::ostringstream progress;
    std::streambuf* out = std::cout.rdbuf(progress.rdbuf());
    qx::Timer timer;
    timer.reset();
    timer.start();
    c->frameCpu(2);
    timer.stop();
    std::cout.rdbuf(out);
    const double seconds = double(timer.elapsedUs()) / 1e6;
    std::printf("  host path                  %8.2f mpixel/sec  %7.1f ms per frame\n",
                double(c->width) * c->height / 1e6 / seconds, seconds * 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    qx::Paths::instance()->readPath = readPath;
    bench::FirstDevice device;
    if (!device.context())
        return 1;
    std::printf("TV-L1 optical flow, pairs 1-2 to %d-%d of the 1280 x 720 pinwheel video on %s\n",
                kLastFrame - 1, kLastFrame, device.name().c_str());
    std::printf("  %s\n", bench::conditionsLine(pinning).c_str());
    qx::cl::ContextList contexts{device.context()};
    const bool tools = !bench::hasArgument(argc, argv, "--no-tools") &&
                       std::system("/usr/bin/python3 -c 'import cv2; cv2.optflow' >/dev/null 2>&1") == 0;
    const std::string folder =
        tools ? std::filesystem::temp_directory_path().string() + "/qcl_motionfield_bench" : std::string();
    if (tools)
        std::filesystem::create_directories(folder);
    runBuffer(contexts, readPath, false, folder);
    runBuffer(contexts, readPath, true, std::string());
    for (bool unorm : {false, true}) {
        for (bool lds : {false, true})
            runImage(contexts, readPath, unorm, lds);
    }
    if (!bench::hasArgument(argc, argv, "--no-host"))
        runHost(contexts, readPath);
    if (bench::hasArgument(argc, argv, "--no-tools"))
        return 0;
    if (!tools) {
        std::printf(
            "  OpenCV: python3-opencv with its optflow module is not installed (install it by hand to "
            "compare)\n");
        return 0;
    }
    std::string output;
    const std::string command = std::string("/usr/bin/python3 ") + QCL_BENCH_SOURCE +
                                "/motionfield_opencv.py " + folder + " " + QCL_MOTIONFIELD_FLOW + " " +
                                std::to_string(pinning.threads());
    const bool ok = bench::runTool(command, output);
    std::printf("%s%s", output.c_str(), ok ? "" : "  OpenCV run failed\n");
    std::printf("  at the end: %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
