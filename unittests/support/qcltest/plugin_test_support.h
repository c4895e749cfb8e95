#pragma once
// Helpers of the plug-in tests: temporary folders, descriptors for the data
// folder that the build assembles, and a clock that tests script.

#include <qx/cl/configs.h>
#include <qx/timer.h>
#include <testfw/testbase.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <zo/json.h>

#include <gtest/gtest.h>
#include <qcltest/given_up_work.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <qcltest/device_configs.h>
#include <qcltest/tempdir.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace plugtest {

// The read path of the tests' data below the assembled data folder.
inline std::string dataReadPath()
{
    return std::string(QCL_TEST_DATA) + "/data/qx/";
}

// The whole contents of a file ("" when it cannot be read).
using qcltest::readFile;

class TempDir : public qcltest::TempDir {
public:
    TempDir() : qcltest::TempDir("qx_plugins") {}

    // The folder, ending in "/".
    std::string path() const { return qcltest::TempDir::path() + "/"; }

    // Copies a file of the data folder to the same place (or to another
    // place) below this folder.
    void copyData(const std::string& relative) const { copyData(relative, relative); }
    void copyData(const std::string& relative, const std::string& target) const
    {
        const std::filesystem::path to = std::filesystem::path(qcltest::TempDir::path()) / target;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(dataReadPath() + relative, to,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(qcltest::TempDir::path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A descriptor of testId whose factory is factoryMethod (empty: the test id).
inline std::string descriptorJson(const std::string& testId, int configIndex, const std::string& readPath,
                                  const std::string& writePath, const std::string& rawConfig,
                                  const std::string& factoryMethod = "")
{
    tfw::Descriptor descriptor;
    descriptor.setTestId(testId);
    descriptor.setFactoryMethod(factoryMethod.empty() ? testId : factoryMethod);
    descriptor.setDataPrefix("qx");
    descriptor.env().setReadPath(readPath);
    descriptor.env().setWritePath(writePath);
    descriptor.env().setWidth(320);
    descriptor.env().setHeight(180);
    descriptor.env().compute().setType(tfw::Compute::CL);
    descriptor.env().compute().setConfigIndex(configIndex);
    zo::JsonValue raw;
    EXPECT_TRUE(raw.fromString(rawConfig)) << rawConfig;
    descriptor.setRawConfig(raw);
    return descriptor.toJsonString();
}

// The contexts of the first device configuration, each created; empty when
// the machine has no OpenCL device. Deleted with the returned owner.
inline qx::cl::OwnedContextList firstConfigContexts()
{
    qx::cl::OwnedContextList contexts(qx::cl::getConfig(0, true, false, false, false));
    if (!contexts)
        contexts.reset(new qx::cl::ContextList);
    for (qx::cl::Context* context : *contexts)
        context->create();
    return contexts;
}

using qcltest::twoDeviceConfig;

inline tfw::ResultGroup parseResults(const std::string& json)
{
    tfw::ResultGroup group;
    std::string error;
    EXPECT_TRUE(group.fromJsonString(json, &error)) << error << "\n" << json;
    return group;
}

// Runs a test object headless, as the host would: its id, no graphics
// context, the descriptor, init (which must succeed), a cancel before the
// run when asked, the run; its result group.
template <class Test>
tfw::ResultGroup runHeadless(Test& test, const std::string& testId, const std::string& config,
                             bool cancelFirst = false)
{
    test.setTestId(testId.c_str());
    test.setGraphicsContext(nullptr);
    test.setConfig(config);
    EXPECT_TRUE(test.init()) << test.result();
    if (cancelFirst)
        test.cancel();
    test.run();
    return parseResults(test.result());
}

// A microsecond counter that tests drive: every read returns the current
// value and then moves on by the next scripted step (or by the fallback
// step once the script is used up).
class ScriptedClock : public qx::Clock {
public:
    explicit ScriptedClock(std::int64_t fallbackStepUs, std::vector<std::int64_t> stepsUs = {})
        : steps_(std::move(stepsUs)), fallback_(fallbackStepUs)
    {
    }
    std::int64_t counter() const override
    {
        const std::int64_t value = now_;
        now_ += next_ < steps_.size() ? steps_[next_++] : fallback_;
        return value;
    }
    std::int64_t frequency() const override { return 1000000; }

private:
    std::vector<std::int64_t> steps_;
    std::int64_t fallback_;
    mutable size_t next_ = 0;
    mutable std::int64_t now_ = 0;
};

// A ScriptedClock of fixed steps that cancels at its n-th read (from 1), as
// the application would at that moment: the cancel lands inside whichever
// step reads the clock then. Counts every read.
class CancellingClock : public ScriptedClock {
public:
    CancellingClock(std::function<void()> cancel, std::int64_t cancelAtRead, std::int64_t stepUs)
        : ScriptedClock(stepUs), cancel_(std::move(cancel)), cancelAt_(cancelAtRead)
    {
    }
    // Cancels the test.
    CancellingClock(tfw::TestBase& test, std::int64_t cancelAtRead, std::int64_t stepUs)
        : CancellingClock([&test] { test.cancel(); }, cancelAtRead, stepUs)
    {
    }
    std::int64_t counter() const override
    {
        if (++reads_ == cancelAt_)
            cancel_();
        return ScriptedClock::counter();
    }
    std::int64_t reads() const { return reads_; }

private:
    std::function<void()> cancel_;
    std::int64_t cancelAt_;
    mutable std::int64_t reads_ = 0;
};

} // namespace plugtest
