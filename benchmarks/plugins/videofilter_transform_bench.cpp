// The video-processing test's transform node on the first OpenCL device: a
// source drawn into a destination of its size, turned by 30 degrees and
// scaled by 0.8 about the centres, at 512 x 512 and at 1920 x 1080, through
// the deferred queue as the test runs it (host geometry, two span-table
// writes and the launch, flushed and finished every frame), and the recorded
// work flushed again without the host part. Beside it OpenCV 4.6's
// warpAffine with the same inverse map and nearest sampling on the CPU, the
// path a user would pick, and through OpenCL (UMat;
// OPENCV_OPENCL_DEVICE=:CPU:, cv2.ocl.finish() after each call), in a child
// Python script that needs python3-opencv, installed by hand. Both sides run
// on the cores and thread count of --cores and --threads (default: the
// process's cores, one thread each; OpenCV's setNumThreads); each figure is
// the mean of 200 frames, taken three times (median and spread). Goal: at
// least half of OpenCV's CPU throughput at both sizes.
//
//   plugins_videofilter_transform_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include <ocl_videofilter/oclQueue.h>
#include <ocl_videofilter/transform_node.h>

#include <qx/timer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const float kAngle = 30.0f;
const float kScale = 0.8f;
const int kFrames = 200;
const int kRuns = 3;

struct Size {
    int width, height;
};

// Milliseconds per frame of the node's whole frame, and of the recorded work
// flushed again, once per run.
struct Figures {
    std::vector<double> frame;
    std::vector<double> flushOnly;
};

void finishFrame(OClQueue& queue)
{
    if (!queue.flush())
        std::printf("  flush failed: %s\n", queue.firstError().c_str());
    queue.finish();
}

Figures timeTransform(const Size& size)
{
    std::vector<std::uint8_t> pixels(std::size_t(size.width) * std::size_t(size.height) * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 2654435761u) >> 13);
    ImageAttribute source(size.width, size.height, pixels.data()), destination(size.width, size.height);
    VectorAttribute<2, float> position({float(size.width) / 2.0f, float(size.height) / 2.0f});
    ValueAttribute<float> angle(kAngle);
    VectorAttribute<2, float> scale({kScale, kScale});
    ValueAttribute<int> queueIndex(0);
    TransformNode node(size.width, size.height);
    node.setAttribute(0, &position);
    node.setAttribute(1, &angle);
    node.setAttribute(2, &scale);
    node.setAttribute(3, &source);
    node.setAttribute(4, &destination);
    node.setAttribute(6, &queueIndex);

    OClQueue& queue = *queueAt(0);
    node.process(); // warm-up
    finishFrame(queue);
    queue.clear();

    Figures figures;
    for (int run = 0; run < kRuns; ++run) {
        qx::Timer timer;
        timer.start();
        for (int i = 0; i < kFrames; ++i) {
            node.process();
            finishFrame(queue);
            queue.clear();
        }
        timer.stop();
        figures.frame.push_back(double(timer.elapsedUs()) / 1000.0 / kFrames);

        node.process();
        timer.reset();
        timer.start();
        for (int i = 0; i < kFrames; ++i)
            finishFrame(queue);
        timer.stop();
        queue.clear();
        figures.flushOnly.push_back(double(timer.elapsedUs()) / 1000.0 / kFrames);
    }
    return figures;
}

// "  OpenCV warpAffine OpenCL  512 x 512     1.234 ms" -> {"OpenCL 512x512", 1.234}.
std::map<std::string, double> openCvFigures(const std::string& output)
{
    std::map<std::string, double> figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::string opencv, call, path, times, unit;
        int width = 0, height = 0;
        double ms = 0.0;
        if (in >> opencv >> call >> path >> width >> times >> height >> ms >> unit && call == "warpAffine")
            figures[path + " " + std::to_string(width) + "x" + std::to_string(height)] = ms;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog errors;
    const std::string readPath = bench::readPath(argc, argv);
    bench::FirstDevice device;
    if (!device.context())
        return 0;
    initQueuePool({device.context()});
    createQueue(false);
    buildTransformProgram(readPath, false);

    const Size sizes[] = {{512, 512}, {1920, 1080}};
    std::printf("transform node, %g degrees, scale %g, nearest, %d frames on %s\n", double(kAngle),
                double(kScale), kFrames, device.name().c_str());
    std::printf("  %s\n", bench::conditionsLine(pinning).c_str());
    std::map<std::string, double> ours;
    for (const Size& size : sizes) {
        const Figures f = timeTransform(size);
        const bench::Spread frame = bench::spreadOf(f.frame);
        std::printf("  test frame         %4d x %-4d %s ms\n", size.width, size.height,
                    bench::describe(frame, "%.3f").c_str());
        std::printf("  test flush alone   %4d x %-4d %s ms\n", size.width, size.height,
                    bench::describe(bench::spreadOf(f.flushOnly), "%.3f").c_str());
        ours[std::to_string(size.width) + "x" + std::to_string(size.height)] = frame.median;
    }
    releaseQueuePool();

    if (bench::hasArgument(argc, argv, "--no-tools"))
        return 0;
    if (std::system("/usr/bin/python3 -c 'import cv2' >/dev/null 2>&1") != 0) {
        std::printf("  OpenCV: python3-opencv is not installed (install it by hand to compare)\n");
        return 0;
    }
    std::string output;
    std::string command = std::string("/usr/bin/python3 ") + QCL_BENCH_SOURCE +
                          "/videofilter_warpaffine.py " + std::to_string(kAngle) + " " +
                          std::to_string(kScale) + " " + std::to_string(kFrames) + " " +
                          std::to_string(pinning.threads()) + " " + std::to_string(kRuns);
    for (const Size& size : sizes)
        command += " " + std::to_string(size.width) + "x" + std::to_string(size.height);
    const bool ok = bench::runTool(command, output);
    std::printf("%s%s", output.c_str(), ok ? "" : "  OpenCV run failed\n");
    const std::map<std::string, double> theirs = openCvFigures(output);
    for (const auto& [size, ms] : ours) {
        const auto cpu = theirs.find("CPU " + size);
        const auto opencl = theirs.find("OpenCL " + size);
        if (cpu == theirs.end() || opencl == theirs.end() || !(ms > 0.0))
            continue;
        const double share = cpu->second / ms;
        std::printf("  %-9s throughput %5.2f of OpenCV's CPU path: goal (0.5) %s; %5.2f of its OpenCL path\n",
                    size.c_str(), share, share >= 0.5 ? "met" : "not met", opencl->second / ms);
    }
    std::printf("  at the end: %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
