#pragma once
// Full runs of a test class in a plug-in benchmark: the descriptor of a
// headless run on the first device configuration, and one run as the host
// makes it.

#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <cstdio>
#include <string>

namespace bench {

// Test id and factory method testId, read path readPath, write path /tmp/,
// a 1280 x 720 surface, OpenCL configuration 0; no options.
inline tfw::Descriptor headlessDescriptor(const std::string& testId, const std::string& readPath)
{
    tfw::Descriptor descriptor;
    descriptor.setTestId(testId);
    descriptor.setFactoryMethod(testId);
    descriptor.env().setReadPath(readPath);
    descriptor.env().setWritePath("/tmp/");
    descriptor.env().setWidth(1280);
    descriptor.env().setHeight(720);
    descriptor.env().compute().setType(tfw::Compute::CL);
    descriptor.env().compute().setConfigIndex(0);
    return descriptor;
}

// Initialises and runs test with the descriptor; its first result when
// that is OK, else false after printing the result group.
template <class Test> bool runTest(Test& test, const tfw::Descriptor& descriptor, tfw::Result& first)
{
    test.setTestId(descriptor.testId().c_str());
    test.setConfig(descriptor.toJsonString());
    if (test.init())
        test.run();
    tfw::ResultGroup group;
    if (!group.fromJsonString(test.result()) || group.results().empty() ||
        group.results()[0].status() != tfw::OK) {
        std::printf("%s did not run: %s\n", descriptor.testId().c_str(), test.result().c_str());
        return false;
    }
    first = group.results()[0];
    return true;
}

} // namespace bench
