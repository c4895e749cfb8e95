/*
 * Turns the parsed options into one run of a test plug-in and its results into an exit status.
 * runTest derives the plug-in file and the test id from one argument, reads the descriptor, writes
 * the run's paths, size and settings into it, and only then loads the module and hands the test
 * the descriptor as JSON. The result comes back as JSON text, which goes to out unchanged and is
 * parsed again for the summary and the status. Failures before the test starts return 1 with
 * nothing written to out; exceptions from the test become a FAILED result instead.
 * listConfigurations stands apart and needs no plug-in.
 */
#include "runner.h"

#include "glx_context.h"

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <testfw/testbase.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>
#include <wirebox/services.h>

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#ifndef QCL_RUNNER_DESCRIPTORS
// These fallbacks are relative paths, so without the build's definitions the runner depends on the
// current directory.
#define QCL_RUNNER_DESCRIPTORS "app_qt/resources/descriptors"
#endif
#ifndef QCL_RUNNER_PLUGINS
#define QCL_RUNNER_PLUGINS "plugins"
#endif
#ifndef QCL_RUNNER_SUFFIX
// Stands between the test id and ".so"; a suffix of "_d" is taken off again by testIdOfPlugin.
#define QCL_RUNNER_SUFFIX ""
#endif

namespace runner {

namespace {

// Returns false only when the file cannot be opened, and then leaves text alone. An empty file
// counts as read and gives an empty text.
bool readFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

void fail(const std::string& text)
{
    std::cerr << "testrunner: " << text << std::endl;
}

// The size test has to come first: with a tail longer than the text the subtraction would wrap
// around.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A raw_config value: JSON when the text is JSON (numbers, booleans, ...),
// otherwise the text itself.
zo::JsonValue settingValue(const std::string& text)
{
    // So 5 becomes a number and fast a text; digits meant as text have to be given with JSON
    // quotes, as "5".
    zo::JsonValue value;
    if (value.fromString(text))
        return value;
    return zo::JsonValue(text);
}

} // namespace

// An empty path must stay empty, since adding the slash would turn it into the root folder.
std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// A slash or the ending ".so" marks a file, which is returned unchanged. Anything else is an id:
// with the fallback folder and no suffix, "ocl_selfcheck" becomes "plugins/ocl_selfcheck.so".
std::string pluginFile(const std::string& pluginOrId)
{
    if (pluginOrId.find('/') != std::string::npos || endsWith(pluginOrId, ".so"))
        return pluginOrId;
    return std::string(QCL_RUNNER_PLUGINS) + "/" + pluginOrId + QCL_RUNNER_SUFFIX + ".so";
}

// Strips from the end inwards, so ".so" has to go before "_d" can be seen:
// "out/ocl_selfcheck_d.so" becomes "ocl_selfcheck_d.so", then "ocl_selfcheck_d", then
// "ocl_selfcheck".
std::string testIdOfPlugin(const std::string& plugin)
{
    std::string name = std::filesystem::path(plugin).filename().string();
    if (endsWith(name, ".so"))
        name.resize(name.size() - 3);
    if (endsWith(name, "_d"))
        name.resize(name.size() - 2);
    return name;
}

// The index printed is the position in the list from getConfigs, counted from 0. The list is
// fetched before the first line is written, so an OpenCL error there leaves out empty.
int listConfigurations(std::ostream& out)
{
    try {
        const std::vector<qx::cl::ConfigInfo> configs = qx::cl::getConfigs();
        for (size_t i = 0; i < configs.size(); ++i) {
            const qx::cl::ConfigInfo& c = configs[i];
            out << i << ": " << (c.type.empty() ? "?" : c.type) << " " << c.name
                << (c.enabled ? "" : " [disabled]") << (c.status.empty() ? "" : " [" + c.status + "]")
                << "\n";
        }
    } catch (const qx::cl::Exception& e) {
        fail(std::string("OpenCL error: ") + e.text);
        return 1;
    }
    return 0;
}

int runTest(const Options& options, std::ostream& out)
{
    const std::string plugin = pluginFile(options.plugin);
    const std::string testId = testIdOfPlugin(plugin);

    // The default is found by test id, so a plug-in given as a file path gets the same descriptor
    // as one given by id.
    std::string descriptorPath = options.descriptor;
    if (descriptorPath.empty())
        descriptorPath = std::string(QCL_RUNNER_DESCRIPTORS) + "/" + testId + ".json";
    std::string descriptorText;
    if (!readFile(descriptorPath, descriptorText)) {
        fail("cannot read the descriptor " + descriptorPath);
        return 1;
    }
    tfw::Descriptor descriptor;
    std::string error;
    if (!descriptor.fromJsonString(descriptorText, &error)) {
        fail("invalid descriptor " + descriptorPath + ": " + error);
        return 1;
    }

    // The environment as the application fills it.
    tfw::Environment& env = descriptor.env();
    // With the data folder "d" and the prefix "p" this gives "d/data/p", and withSlash adds the
    // last slash. A read path from the options replaces the whole of it, prefix included.
    std::string readPath = options.readPath;
    if (readPath.empty())
        readPath = withSlash(options.dataFolder) + "data/" + descriptor.dataPrefix();
    env.setReadPath(withSlash(readPath));
    const std::string writePath = withSlash(options.writePath);
    // The error_code overload reports a failure without throwing; the run goes on with the path
    // either way.
    std::error_code ignored;
    std::filesystem::create_directories(writePath, ignored);
    env.setWritePath(writePath);
    env.compute().setConfigIndex(options.configIndex);
    env.setWidth(options.width);
    env.setHeight(options.height);
    if (!options.settings.empty()) {
        // Settings are laid over the descriptor's own raw config: members not named stay, and a
        // later setting of the same key replaces an earlier one. A raw config that is not an
        // object cannot take members, so it is dropped for a fresh value.
        zo::JsonValue raw = descriptor.rawConfig();
        if (!raw.isObject())
            raw = zo::JsonValue();
        for (const auto& setting : options.settings)
            raw[setting.first.c_str()] = settingValue(setting.second);
        descriptor.setRawConfig(raw);
    }

    // The result-service client, initialised as the application does.
    if (!options.noService) {
        const std::string serviceData =
            options.serviceData.empty() ? writePath : withSlash(options.serviceData);
        wirebox::Services::instance().initialize(serviceData, serviceData, wirebox::Proxy());
    }

    // Declared before the test, which gets only a plain pointer to it, so that the context
    // outlives the test on every way out.
    std::unique_ptr<GraphicsContext> graphics;
    if (options.gl) {
        std::string glError;
        graphics = GlxContext::create(options.width, options.height, glError);
        if (!graphics) {
            fail(glError);
            return 1;
        }
    } else {
        graphics.reset(new NoSurfaceContext);
    }

    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // run. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror may return null, which must not be added to a std::string.
        const char* text = dlerror();
        fail("cannot load " + plugin + ": " + (text ? text : "unknown error"));
        return 1;
    }
    const std::string factoryName = tfw::kFactoryPrefix + descriptor.factoryMethod();
    auto factory = reinterpret_cast<TestFactoryFunction>(dlsym(module, factoryName.c_str()));
    if (!factory) {
        fail(plugin + " exports no " + factoryName);
        return 1;
    }
    const TestFactoryResult created = factory();
    if (!created.test) {
        fail(factoryName + " returned no test");
        return 1;
    }
    // Until the versions agree no test method is called apart from the destructor. The delete is
    // by hand because the unique_ptr takes ownership only after this check.
    if (created.apiVersion != tfw::kTestApiVersion) {
        zo::log::Logger::log(zo::log::kError, zo::format::str("API version mismatch: test: %s, factory: %s",
                                                              created.apiVersion, tfw::kTestApiVersion));
        delete created.test;
        return 1;
    }
    std::unique_ptr<tfw::TestBase> test(created.test);
    test->setGraphicsContext(graphics.get());
    // The descriptor is turned into text here, so changes to it have to be made above this line to
    // reach the test.
    test->setConfig(descriptor.toJsonString());
    // A step that throws is reported as the application's gateway reports
    // it: one FAILED result with the exception's text.
    std::string resultText;
    // Returns true when the call finished. On an exception it puts a FAILED group into resultText
    // and returns false, which ends the chain of steps below.
    const auto step = [&](const char* what, const std::function<void()>& call) {
        std::string error;
        try {
            call();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = std::string("Unknown error during test ") + what + ".";
        }
        zo::log::Logger::log(zo::log::kError, zo::format::str("Test %s failed: %s", what, error));
        tfw::ResultGroup failed;
        failed.addResult(
            tfw::failedResult(descriptor.testId().empty() ? testId : descriptor.testId(), error));
        resultText = failed.toJsonString();
        return false;
    };
    // An init that returns false skips run, but the result is still read, so the test can say why.
    // If init or run throws, result is not called and the FAILED group stays in place.
    bool initialized = false;
    if (step("initialization", [&] { initialized = test->init(); }) &&
        (!initialized || step("run", [&] { test->run(); })))
        step("result", [&] { resultText = test->result(); });
    // The test is destroyed while its graphics context and the module holding its code are still
    // there.
    test.reset();
    // The plug-in stays loaded: its OpenCL implementation may still run
    // threads, and process exit is enough.

    out << resultText << std::endl;

    // Reads back the same text that went to out, so a test's own result and a FAILED group from
    // step are judged alike. By now the test has run, so unreadable text gives 2, not 1.
    tfw::ResultGroup group;
    if (!group.fromJsonString(resultText, &error)) {
        fail("unreadable result group: " + error);
        return 2;
    }
    // Without this start value a group with no results would pass as OK, because the loop below
    // would never run.
    bool allOk = !group.results().empty();
    if (group.results().empty())
        fail(testId + ": no results");
    for (const tfw::Result& result : group.results()) {
        std::string line =
            zo::format::str("%s: %s %s %s (iterations %s)", result.testId(), result.statusName(),
                            result.score(), result.unit(), result.computeResult().iterationCount());
        if (!result.errorString().empty())
            line += " - " + result.errorString();
        std::cerr << line << std::endl;
        // One result that is not OK settles the status, but the loop goes on so that each result
        // gets its line.
        allOk = allOk && result.status() == tfw::OK;
    }
    return allOk ? 0 : 2;
}

} // namespace runner
