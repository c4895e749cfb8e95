#pragma once
// Shared helpers of the plug-in host tests: the folders of the fake plug-ins
// built in this tree, descriptors for them, and exception checks.

#include "Common/BenchmarkException.h"
#include "ServiceLayer/testexec/TestFwGateway.h"

#include <tfw/descriptor.h>

#include <zo/json.h>

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace testexec {

// The folder of one fake plug-in build: a, b, api4, null, rules, missingdep.
inline QString fakeFolder(const char* name)
{
    return QString::fromUtf8(TESTEXEC_FAKE_PLUGINS) + "/" + name;
}

// The file of a fake plug-in build in its folder.
inline QString fakeFile(const char* name)
{
    return fakeFolder(name) + "/testexec_fake_" + name + TESTEXEC_SUFFIX + ".so";
}

inline tfw::Descriptor descriptorFor(const std::string& testId, const std::string& factoryMethod,
                                     const std::string& mode = "quick")
{
    tfw::Descriptor descriptor;
    descriptor.setTestId(testId);
    descriptor.setFactoryMethod(factoryMethod);
    zo::JsonValue raw;
    raw["mode"] = mode;
    descriptor.setRawConfig(raw);
    return descriptor;
}

// Runs the call and expects a BenchmarkException with the host's key and
// this text.
template <typename F> void expectCannotCreate(F&& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const BenchmarkException& e) {
        EXPECT_EQ(e.messageKey(), "STATUS_CANNOT_CREATE_TEST");
        EXPECT_EQ(std::string(e.what()), text);
    }
}

} // namespace testexec
