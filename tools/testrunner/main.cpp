// testrunner: runs one test plug-in outside the application.
//
//   testrunner [options] PLUGIN
//
// PLUGIN is a plug-in file or a test id (looked up in the build's plug-in
// folder). The result group JSON goes to standard output, alone; the log,
// one summary line per result and everything else the process prints (the
// OpenCL loader's lines among it) to standard error.

#include "result_output.h"
#include "runner.h"

#include <zo/log.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#ifndef QCL_RUNNER_DATA
// Used when the build names no folder; being relative, it is resolved against the current
// directory.
#define QCL_RUNNER_DATA "datafolder/content"
#endif

namespace {

const char* kUsage =
    "usage: testrunner [options] PLUGIN\n"
    "  PLUGIN                  a plug-in file, or a test id such as ocl_selfcheck\n"
    "  --descriptor FILE       descriptor JSON (default: the test's compiled-in descriptor)\n"
    "  --data DIR              the synchronised data folder (default: the build's)\n"
    "  --read-path DIR         the test's read path (default: DIR/data/<data prefix>/)\n"
    "  --write-path DIR        the test's write path (default: testrunner_out/)\n"
    "  --config-index N        device configuration (default 0; see --list-configs)\n"
    "  --size WxH              surface size in pixels (default 1280x720)\n"
    "  --set KEY=VALUE         a raw_config option; VALUE is JSON or a text (repeatable)\n"
    "  --gl                    draw into an OpenGL window on the X display\n"
    "  --no-service            leave the result-service client uninitialised\n"
    "  --service-data DIR      the result-service client's folder (default: the write path)\n"
    "  --log-level N           lowest severity logged, 1 to 5 (default 3)\n"
    "  --list-configs          print the device configurations and exit\n"
    "Exit status: 0 every result OK, 2 some result not OK, 1 the test could not be run.\n";

// Accepts the text only when strtol consumes all of it: "12x" leaves end at the 'x' and is
// refused. Empty text needs its own test, because strtol then leaves end on the terminator just as
// a full match does. value is left untouched when the result is false.
bool parseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        return false;
    value = int(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the logger and the sink, and so destroyed after them: descriptor 1 keeps
    // pointing at standard error until both are gone.
    runner::ResultOutput output;
    runner::Options options;
    options.dataFolder = QCL_RUNNER_DATA;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and advances i, so the loop does not look at it
        // again. The next argument is taken whatever it looks like: in "--size --gl" the text
        // "--gl" becomes the size and is then refused.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "testrunner: " << arg << " needs a value\n" << kUsage;
                std::exit(1);
            }
            out = argv[++i];
        };
        std::string text;
        if (arg == "--descriptor") {
            value(options.descriptor);
        } else if (arg == "--data") {
            value(options.dataFolder);
        } else if (arg == "--read-path") {
            value(options.readPath);
        } else if (arg == "--write-path") {
            value(options.writePath);
        } else if (arg == "--service-data") {
            value(options.serviceData);
        } else if (arg == "--config-index") {
            value(text);
            if (!parseInt(text, options.configIndex)) {
                std::cerr << "testrunner: bad configuration index " << text << "\n";
                return 1;
            }
        } else if (arg == "--size") {
            value(text);
            // Splits at the first 'x': "1280x720" gives "1280" and "720". "1280x" is refused
            // because the height text is empty, "1x2x3" because "2x3" is not a number.
            const size_t x = text.find('x');
            if (x == std::string::npos || !parseInt(text.substr(0, x), options.width) ||
                !parseInt(text.substr(x + 1), options.height)) {
                std::cerr << "testrunner: bad size " << text << "\n";
                return 1;
            }
        } else if (arg == "--set") {
            value(text);
            // Only the first '=' separates, so the value may hold more of them: "a=b=c" gives the
            // key "a" and the value "b=c". An empty key is refused, an empty value is kept. The
            // value stays plain text here; runTest decides whether it is JSON.
            const size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "testrunner: --set needs KEY=VALUE\n";
                return 1;
            }
            options.settings.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg == "--log-level") {
            value(text);
            if (!parseInt(text, options.logSeverity)) {
                std::cerr << "testrunner: bad log level " << text << "\n";
                return 1;
            }
        } else if (arg == "--gl") {
            options.gl = true;
        } else if (arg == "--no-service") {
            options.noService = true;
        } else if (arg == "--list-configs") {
            list = true;
        } else if (arg == "--help" || arg == "-h") {
            // Goes through output because std::cout now leads to standard error.
            output.write(kUsage);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "testrunner: unknown option " << arg << "\n" << kUsage;
            return 1;
        } else {
            // When several plug-ins are named, the last one is run.
            options.plugin = arg;
        }
    }

    // The global logger and its sink are locals of main, registered by address, so both have to be
    // unregistered before main returns. The severity is set before the sink is added, so no
    // message passes under another limit.
    zo::log::Logger logger;
    zo::LogSinkWindowsDebug sink; // standard error
    sink.setMinSeverity(options.logSeverity);
    logger.addSink(&sink);
    zo::log::Logger::setTheGlobal(&logger);

    int status = 0;
    // Collects the document in memory, so that standard output is written in one go after the run
    // has ended.
    std::ostringstream text;
    // The listing comes first: with --list-configs a plug-in is neither needed nor run.
    if (list) {
        status = runner::listConfigurations(text);
    } else if (options.plugin.empty()) {
        std::cerr << kUsage;
        status = 1;
    } else {
        status = runner::runTest(options, text);
    }
    // After a run that ended with status 1 the text is empty and nothing is added to standard
    // output. A failed write replaces a status of 0 or 2, since the caller did not get the whole
    // document.
    if (!output.write(text.str())) {
        std::cerr << "testrunner: cannot write to standard output\n";
        status = 1;
    }

    // Undoes the registration in reverse order while both objects still exist.
    zo::log::Logger::setTheGlobal(nullptr);
    logger.removeSink(&sink);
    return status;
}
