// The face-detection test's detection speed on the first OpenCL device: its
// "mpixel/sec" (frame pixels per second of detection over the timed loop's
// 24 window sizes, after the warm-up's tuning) and the windows it scans per
// second, on buffers and on images, beside the packaged cascade detector of
// OpenCV 4.6 (detectMultiScale, scale 1.1) on the same decoded 1280 x 720
// frames, on its CPU path and its OpenCL path (OPENCV_OPENCL_DEVICE=:CPU:),
// with all sizes and with sizes 40 to 109 (the test's sizes lie in that
// range). The two scan different numbers of windows over the same sizes, so
// the windows per second compare the work and the pixels per second the
// result. Both sides run on the cores and thread count of --cores and
// --threads (default: the process's cores, one thread each; OpenCV's
// setNumThreads), each three passes over the frames (median and spread).
// OpenCV runs in a child Python script and needs python3-opencv, installed
// by hand. Goal: at least OpenCV's figure.
//
//   plugins_facefinder_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include <ocl_facefinder/face_detection_calculator.h>
#include <ocl_facefinder/face_detection_app.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <qx/files.h>
#include <qx/png.h>
#include <qx/timer.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_theora.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kFrames = 10;
const int kPasses = 3;

// Processor time of the whole process (the OpenCL device's threads
// included) in microseconds: on a loaded machine the wall time says little.
std::int64_t processCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

void runDetector(bool imagePath, const std::string& readPath, qx::cl::ContextList& contexts,
                 const std::string& cascade, const qx::PNG::Image& picture)
{
    FaceDetection detector(cascade, imagePath, FaceDetectionApp::kCascade);
    detector.init(0, contexts, readPath, "/tmp/", false, false);
    detector.setInput(FaceDetectionApp::kVideo, picture, FaceDetectionApp::kPicture);
    detector.setScales({40}, {3});
    detector.processFrame(0.0f);
    detector.tune();
    std::vector<std::uint32_t> sizes, steps;
    FaceDetectionApp::loopScales(&sizes, &steps);
    detector.setScales(sizes, steps);
    // Every frame is detected once per pass; a pass's time is its frames'.
    std::vector<double> passSeconds(kPasses, 0.0);
    std::int64_t cpuUs = 0;
    qx::Timer integralTimer;
    qx::Timer readTimer;
    integralTimer.reset();
    readTimer.reset();
    std::size_t faces = 0;
    for (int i = 0; i < kFrames; ++i) {
        detector.processFrame(float(i + FaceDetectionApp::kFirstVideoSecond));
        QX_CL_CHECK(detector.queue()->finish());
        // The integral tables alone, then the whole detection.
        integralTimer.start();
        if (imagePath)
            detector.buildIntegralImage();
        else
            detector.buildIntegralBuffer();
        QX_CL_CHECK(detector.queue()->finish());
        integralTimer.stop();
        for (int pass = 0; pass < kPasses; ++pass) {
            const std::int64_t cpuBefore = processCpuUs();
            const auto start = std::chrono::steady_clock::now();
            detector.detect();
            passSeconds[pass] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpuUs += processCpuUs() - cpuBefore;
        }
        readTimer.start();
        detector.readResults();
        readTimer.stop();
        faces += detector.faces().size();
    }
    const double detections = double(kFrames) * kPasses;
    std::printf("  per frame on %-7s detection %7.1f ms (%7.1f ms of processor time; integral tables %6.1f "
                "ms), read-back and merge %6.1f ms, %d windows\n",
                imagePath ? "images" : "buffers", bench::median(passSeconds) * 1e3 / kFrames,
                double(cpuUs) / 1e3 / detections, double(integralTimer.elapsedUs()) / 1e3 / kFrames,
                double(readTimer.elapsedUs()) / 1e3 / kFrames, detector.windowCount());
    const double pixels = double(kFrames) * detector.frameSize().width * detector.frameSize().height;
    const double windows = double(kFrames) * detector.windowCount();
    std::printf("  test on %-7s %s mpixel/sec\n", imagePath ? "images" : "buffers",
                bench::describe(bench::spreadOf(bench::perSecond(pixels / 1e6, passSeconds))).c_str());
    std::printf("  test on %-7s %s Mwindows/sec  (%d windows a frame)  %zu outlines in %d frames\n",
                imagePath ? "images" : "buffers",
                bench::describe(bench::spreadOf(bench::perSecond(windows / 1e6, passSeconds))).c_str(),
                detector.windowCount(), faces, kFrames);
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
    std::printf("face detection, %d frames of the 1280 x 720 face video on %s\n", kFrames,
                device.name().c_str());
    std::printf("  %s\n", bench::conditionsLine(pinning).c_str());
    qx::cl::ContextList contexts{device.context()};
    const std::string cascade = qx::readAll(*qx::openInputFile(readPath, FaceDetectionApp::kCascade));
    const qx::PNG::Image picture = qx::PNG::load(FaceDetectionApp::kPicture, false);
    runDetector(false, readPath, contexts, cascade, picture);
    runDetector(true, readPath, contexts, cascade, picture);
    if (bench::hasArgument(argc, argv, "--no-tools"))
        return 0;

    std::string probe;
    if (!bench::runTool("/usr/bin/python3 -c 'import cv2'", probe)) {
        std::printf("  OpenCV: python3-opencv is not installed (install it by hand to compare)\n");
        return 0;
    }
    // The same decoded frames for OpenCV.
    const std::string folder = std::filesystem::temp_directory_path().string() + "/qcl_facefinder_bench";
    std::filesystem::create_directories(folder);
    const RHX::GlobalsScope media(readPath + FaceDetection::kMediaFolder);
    RHX::TheoraVideo video(FaceDetectionApp::kVideo);
    for (int i = 0; i < kFrames; ++i) {
        qx::PNG::Image frame(video.GetWidth(), video.GetHeight(), qx::PNG::Image::RGBA);
        video.DecodeUntil(float(i + FaceDetectionApp::kFirstVideoSecond), false);
        video.GetRGBA(frame.pixels());
        char name[64];
        std::snprintf(name, sizeof(name), "/frame%04d.png", i);
        qx::PNG::save(frame, folder + name, false);
    }
    std::string output;
    const std::string command = std::string("/usr/bin/python3 ") + QCL_BENCH_SOURCE +
                                "/facefinder_opencv.py " + folder +
                                " /usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml " +
                                std::to_string(pinning.threads()) + " " + std::to_string(kPasses);
    const bool ok = bench::runTool(command, output);
    std::printf("%s%s", output.c_str(), ok ? "" : "  OpenCV run failed\n");
    std::printf("  at the end: %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
