// The video-processing test's Gaussian blur on the first OpenCL device: the
// blur node's two launches recorded on the profiling queue and flushed frame
// after frame, each frame timed as the test times its launches (the event
// span from the first launch's start to the second's end) and by the wall
// clock around flush and finish; beside OpenCV 4.6's GaussianBlur (kernel
// 2r + 1, sigma (r + 0.5) / 3, replicated border) on its CPU path, the one a
// user would pick, and on a UMat through OpenCL on the CPU device
// (OPENCV_OPENCL_DEVICE=:CPU:, cv2.ocl.finish()), over the same RGBA sizes and
// radii. Both sides run on the cores and thread count of --cores and
// --threads (default: the process's cores, one thread each; OpenCV's
// setNumThreads); every case is at least five frames and a second, its
// median and spread ((highest - lowest) / median) printed. The ratios are of
// wall-clock frames, which both sides time alike. OpenCV runs in a child
// Python script and needs python3-opencv, installed by hand. Goal: at radii 3
// and 10 at least a third of OpenCV's CPU throughput.
//
//   plugins_videofilter_blur_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include <ocl_videofilter/gauss_filter.h>
#include <ocl_videofilter/oclQueue.h>

#include <qx/cl/context.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const double kGoal = 1.0 / 3.0;
const int kSizes[][2] = {{512, 512}, {1920, 1080}};
const int kRadii[] = {3, 10, 54};
// Frames per case: at least this many, and until this much time has passed.
const int kMinFrames = 5;
const double kMinSeconds = 1.0;

using Clock = std::chrono::steady_clock;
using Case = std::tuple<int, int, int>; // width, height, radius

struct Timing {
    bench::Spread spanMs;
    bench::Spread wallMs;
};

// Milliseconds of each blurred frame.
Timing timeBlur(int width, int height, int radius)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::uint32_t state = 12345;
    for (std::uint8_t& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = std::uint8_t(state >> 24);
    }
    ImageAttribute input(width, height, pixels.data()), output(width, height);
    ValueAttribute<int> radiusValue(radius), queueIndex(1);
    GaussFilterNode node;
    node.setAttribute(0, &input);
    node.setAttribute(1, &output);
    node.setAttribute(2, &radiusValue);
    node.setAttribute(3, &queueIndex);

    OClQueue* queue = queueAt(1);
    node.process();
    auto* first = static_cast<OClKernel*>(queue->items.at(0).get());
    auto* second = static_cast<OClKernel*>(queue->items.at(1).get());
    first->wantsEvent = true;
    second->wantsEvent = true;
    const EventSpan span(first, second);

    std::vector<double> spans, walls;
    const Clock::time_point begin = Clock::now();
    for (int frame = -1;
         frame < kMinFrames || std::chrono::duration<double>(Clock::now() - begin).count() < kMinSeconds;
         ++frame) {
        const Clock::time_point start = Clock::now();
        if (!queue->flush())
            throw qx::cl::Exception("the blur's launches failed", __FILE__, __LINE__);
        queue->finish();
        const Clock::time_point end = Clock::now();
        if (frame < 0)
            continue; // the first frame warms up
        spans.push_back(double(span.elapsed()) / 1e6);
        walls.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    queue->clear();
    return {bench::spreadOf(spans), bench::spreadOf(walls)};
}

// OpenCV's milliseconds per frame by path ("opencl", "cpu") and case, from the
// script's lines "<path> <width> <height> <radius> <median> <lowest>
// <highest> <frames>"; its line that names OpenCV's threads and cores into
// threads.
bool opencvTimings(int threadCount, std::map<std::string, std::map<Case, bench::Spread>>& out,
                   std::string& threads, std::string& note)
{
    std::string check;
    if (!bench::runTool("/usr/bin/python3 -c 'import cv2'", check)) {
        note = "python3-opencv is not installed (Debian package python3-opencv, installed by hand)";
        return false;
    }
    std::string command = "OPENCV_OPENCL_DEVICE=:CPU: /usr/bin/python3 " QCL_BENCH_SOURCE
                          "/videofilter_opencv_blur.py --seconds 1 --threads " +
                          std::to_string(threadCount);
    for (const auto& size : kSizes)
        command += " --size " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
    for (int radius : kRadii)
        command += " --radius " + std::to_string(radius);
    std::string output;
    if (!bench::runTool(command, output)) {
        note = "the OpenCV script failed:\n" + output;
        return false;
    }
    // Other lines (warnings of the OpenCL runtime) are passed over.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string path;
        int width = 0, height = 0, radius = 0;
        bench::Spread ms;
        if (fields >> path >> width >> height >> radius >> ms.median >> ms.low >> ms.high >> ms.count &&
            (path == "opencl" || path == "cpu"))
            out[path][Case(width, height, radius)] = ms;
        else if (line.compare(0, 7, "OpenCV ") == 0)
            threads = line;
    }
    if (out["opencl"].empty() || out["cpu"].empty()) {
        note = "no figures in the OpenCV script's output:\n" + output;
        return false;
    }
    return true;
}

double mpixels(int width, int height, double ms)
{
    return ms > 0.0 ? double(width) * height / 1e3 / ms : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());
    bench::FirstDevice device;
    if (!device.context())
        return 1;
    std::map<Case, Timing> ours;
    try {
        initQueuePool({device.context()});
        createQueue(false);
        createQueue(true);
        buildGaussPrograms(readPath, false);
        tuneGaussKernels();
        for (const auto& size : kSizes)
            for (int radius : kRadii)
                ours[Case(size[0], size[1], radius)] = timeBlur(size[0], size[1], radius);
        releaseQueuePool();
    } catch (const qx::cl::Exception& e) {
        std::printf("the blur did not run: %s\n", e.text);
        return 1;
    } catch (const std::exception& e) {
        std::printf("the blur did not run: %s\n", e.what());
        return 1;
    }

    std::map<std::string, std::map<Case, bench::Spread>> opencv;
    std::string note, threads;
    const bool compared = bench::hasArgument(argc, argv, "--no-tools")
                              ? (note = "comparison skipped (--no-tools)", false)
                              : opencvTimings(pinning.threads(), opencv, threads, note);

    std::printf("Gaussian blur of RGBA frames on %s\n", device.name().c_str());
    if (compared)
        std::printf("%s\n", threads.c_str());
    std::printf("mpixel/sec of the median frame (its ms, spread of the frames)\n");
    std::printf("%-10s %6s  %-24s %-24s %-24s %-24s %s\n", "size", "radius", "test (event span)",
                "test (wall clock)", "OpenCV CPU", "OpenCV OpenCL", "test / CPU, / OpenCL");
    bool met = true;
    for (const auto& size : kSizes) {
        for (int radius : kRadii) {
            const Case c(size[0], size[1], radius);
            const Timing& t = ours[c];
            const auto cell = [&](const bench::Spread& ms) {
                char text[40];
                std::snprintf(text, sizeof(text), "%8.2f (%7.2f, %3.0f%%)",
                              mpixels(size[0], size[1], ms.median), ms.median, ms.percent());
                return std::string(text);
            };
            std::printf("%4dx%-5d %6d  %-24s %-24s", size[0], size[1], radius, cell(t.spanMs).c_str(),
                        cell(t.wallMs).c_str());
            if (!compared) {
                std::printf("\n");
                continue;
            }
            const bench::Spread cl = opencv["opencl"][c], cpu = opencv["cpu"][c];
            const double toCpu = cpu.median > 0.0 ? cpu.median / t.wallMs.median : 0.0;
            const double toCl = cl.median > 0.0 ? cl.median / t.wallMs.median : 0.0;
            const bool goal = radius == 3 || radius == 10;
            met = met && (!goal || toCpu >= kGoal);
            std::printf(" %-24s %-24s %6.2f, %6.2f%s\n", cell(cpu).c_str(), cell(cl).c_str(), toCpu, toCl,
                        goal ? (toCpu >= kGoal ? "  goal met" : "  goal NOT met") : "");
        }
    }
    if (compared)
        std::printf("goal: at radii 3 and 10 at least %.2f of OpenCV's CPU throughput -> %s\n", kGoal,
                    met ? "met" : "NOT met");
    else
        std::printf("OpenCV: no figures: %s\n", note.c_str());
    std::printf("at the end: %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
