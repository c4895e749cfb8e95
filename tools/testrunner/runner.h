#pragma once
// One run of one test plug-in, with the calls the application's host makes:
// load the plug-in (RTLD_LOCAL), find "create_test_" + the descriptor's
// factory method, check the interface version, hand over the graphics context
// and the descriptor JSON, init, run, read the result group.

#include <zo/log.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace runner {

struct Options {
    std::string plugin;     // a file, or a test id looked up in the build's plug-in folder
    std::string descriptor; // descriptor JSON file; default: the compiled-in one of the test
    std::string dataFolder; // the synchronised folder (holding data/<prefix>/...)
    std::string readPath;   // overrides dataFolder + "/data/" + prefix + "/"
    std::string writePath = "testrunner_out/";
    std::string serviceData; // the result-service client's folder; default: the write path
    int configIndex = 0;
    int width = 1280;
    int height = 720;
    std::vector<std::pair<std::string, std::string>> settings; // raw_config members (JSON values)
    bool gl = false;                                           // an OpenGL window on the X display
    bool noService = false; // leave the result-service client uninitialised
    int logSeverity = zo::log::kInfo;
};

// Paths ending in "/" (an empty text stays empty).
std::string withSlash(std::string path);

// The plug-in file for a test id: <plug-in folder>/<id><suffix>.so.
std::string pluginFile(const std::string& pluginOrId);

// The test id of a plug-in file name: "ocl_selfcheck_d.so" -> "ocl_selfcheck".
std::string testIdOfPlugin(const std::string& plugin);

// Runs the test; writes the result group JSON and a line end to out and one
// summary line per result to standard error. An init or run that throws
// gives one FAILED result with the exception's text, as in the application.
// Returns 0 when every result is
// OK, 2 when the test reported other results, 1 when it could not be run.
int runTest(const Options& options, std::ostream& out);

// Writes the device configurations to out, one "index: type name [status]"
// line each.
int listConfigurations(std::ostream& out);

} // namespace runner
