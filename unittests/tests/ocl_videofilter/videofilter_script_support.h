#pragma once
// A script session for the video-processing tests: runs sources while
// capturing what the session prints, and reads held values.

#include <ocl_videofilter/script_session.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vftest {

struct Script {
    CommandRegistry registry;
    ScriptSession session{&registry};

    // Runs source; the printed lines go to printed.
    std::vector<Variant> run(const std::string& source, std::string* printed = nullptr)
    {
        testing::internal::CaptureStdout();
        std::vector<Variant> values = session.run(source);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        else
            EXPECT_EQ(out, "") << source;
        return values;
    }
    Variant one(const std::string& source)
    {
        std::vector<Variant> values = run(source);
        EXPECT_EQ(values.size(), 1u) << source;
        return values.empty() ? Variant() : values[0];
    }
};

template <typename T> T held(const Variant& value)
{
    const T* v = value.get<T>();
    EXPECT_NE(v, nullptr);
    return v ? *v : T();
}

} // namespace vftest
