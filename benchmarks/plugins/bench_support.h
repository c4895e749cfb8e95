#pragma once
// Shared by the plug-in benchmarks: the data folder argument, the first
// OpenCL device, running a comparison tool and reading its figures. The
// pinning, load and spreads of a comparison are in bench_conditions.h.

#include "bench_conditions.h"

#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>

#include <zo/log.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Errors of the test go to standard output while the benchmark runs.
class ErrorLog {
public:
    ErrorLog()
    {
        sink_.setMinSeverity(zo::log::kError);
        logger_.addSink(&sink_);
        zo::log::Logger::setTheGlobal(&logger_);
    }
    ~ErrorLog()
    {
        zo::log::Logger::setTheGlobal(nullptr);
        logger_.removeSink(&sink_);
    }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

private:
    zo::log::Logger logger_;
    zo::LogSinkPrintf sink_;
};

// "--data DIR" or the build's data folder; the read path below it.
inline std::string readPath(int argc, char** argv)
{
    std::string data = QCL_BENCH_DATA;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--data")
            data = argv[i + 1];
    }
    return data + "/data/qx/";
}

// The first context of the first device configuration, created; null when
// the machine has no OpenCL device. Deletes every context of the
// configuration with itself.
class FirstDevice {
public:
    // Says so on standard output when the machine has no OpenCL device (the
    // caller then ends: context() is null).
    FirstDevice() : contexts_(qx::cl::getConfig(0, true, false, false, false))
    {
        if (contexts_ && !contexts_->empty()) {
            context_ = (*contexts_)[0];
            context_->create();
        } else {
            std::printf("no OpenCL device\n");
        }
    }
    FirstDevice(const FirstDevice&) = delete;
    FirstDevice& operator=(const FirstDevice&) = delete;

    qx::cl::Context* context() const { return context_; }
    std::string name() const { return qx::cl::getDeviceInfoString(context_->devices[0], CL_DEVICE_NAME); }

private:
    qx::cl::OwnedContextList contexts_;
    qx::cl::Context* context_ = nullptr;
};

inline bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == name)
            return true;
    }
    return false;
}

// Whether a program of that name is on the PATH.
inline bool toolInstalled(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output and error, or false when it
// could not be started or failed.
inline bool runTool(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    return pclose(pipe) == 0;
}

// The figure after the first line's "marker" that starts with head, e.g.
// "Speed.#1.........:  79462.9 kH/s" with head "Speed.#" and marker ":".
inline bool figureAfter(const std::string& output, const std::string& head, const std::string& marker,
                        double& value, std::string& rest)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, head.size(), head) != 0)
            continue;
        const size_t at = line.find(marker, start + head.size());
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.substr(at + marker.size()));
        in.imbue(std::locale::classic());
        in >> value >> rest;
        if (!in.fail() || in.eof())
            return !std::isnan(value);
    }
    return false;
}

} // namespace bench
