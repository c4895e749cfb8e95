// Numbers are written and read locale-independently, whatever locale Qt or
// the user's environment set: under a comma-decimal C and C++ locale the
// JSON text is unchanged. The test command installs every locale (package
// locales-all), so a missing one is a failure, not a skip.
#include "test_helpers.h"

#include <tfw/schemas.h>

#include <clocale>
#include <cstdio>
#include <locale>

using namespace schemas_test;

namespace {

// Writes reference texts before switching both the C and the C++ global locale, then puts both
// back after each test. The locale is process-wide, so leaving it changed would affect tests that
// run later.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written under the classic locale first, for comparison.
        reference_ = sampleGroup().toJsonString();
        referenceDescriptor_ = sampleDescriptor().toJsonString();

        // The returned pointer refers to storage that later setlocale calls may overwrite, so the
        // name is copied into a string at once.
        oldC_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            FAIL() << "locale de_DE.UTF-8 not available (package locales-all)";
        try {
            oldCpp_ = std::locale::global(std::locale("de_DE.UTF-8"));
            changedCpp_ = true;
        } catch (const std::runtime_error&) {
            // The C locale has already changed at this point. changedCpp_ is still false, so
            // TearDown leaves the C++ locale alone.
            std::setlocale(LC_ALL, oldC_.c_str());
            FAIL() << "C++ locale de_DE.UTF-8 not available (package locales-all)";
        }
    }

    void TearDown() override
    {
        // The C++ locale goes first because installing a named one also sets the C locale.
        // Restoring the C locale last makes the saved name win.
        if (changedCpp_)
            std::locale::global(oldCpp_);
        if (!oldC_.empty())
            std::setlocale(LC_ALL, oldC_.c_str());
    }

    // Builds equal content on each call, so texts written before and after the switch can be
    // compared. The fractions would show a decimal comma, and the count of 1000000 would show
    // digit grouping.
    static tfw::ResultGroup sampleGroup()
    {
        tfw::ResultGroup g;
        tfw::Result r;
        r.setTestId("t");
        r.setResultId("t");
        r.setStatus(tfw::OK);
        r.setScore(1234.5678);
        r.gfxResult().setFps(59.94);
        r.computeResult().setIterationCount(1000000);
        r.computeResult().setDeviceName("dev");
        g.addResult(r);
        tfw::Chart c;
        c.setChartId("c");
        c.domain().values() = {0.5, 1.25, -3.75};
        g.addChart(c);
        return g;
    }

    static tfw::Descriptor sampleDescriptor()
    {
        tfw::Descriptor d;
        d.setTestId("t");
        d.setFactoryMethod("f");
        d.env().compute().setType(tfw::Compute::CL);
        d.env().compute().setVerifyEps(0.125f);
        d.setRawConfig(parse(R"({"epsilon":0.001,"scale":2.5})"));
        return d;
    }

    std::string reference_;
    std::string referenceDescriptor_;
    std::string oldC_;
    std::locale oldCpp_;
    bool changedCpp_ = false;
};

} // namespace

TEST_F(CommaLocale, LocaleReallyUsesDecimalComma)
{
    // Proves the switch took effect; otherwise the other tests could pass under a locale that
    // already uses a point.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5");
}

TEST_F(CommaLocale, NumbersWrittenAndReadIdentically)
{
    const std::string text = sampleGroup().toJsonString();
    EXPECT_EQ(text, reference_);
    EXPECT_NE(text.find("1234.5678"), std::string::npos) << text;
    EXPECT_EQ(text.find("1234,5678"), std::string::npos) << text;

    // Reading is checked separately from writing, since a parser that follows the locale would
    // stop at the point and lose the fraction.
    tfw::ResultGroup back;
    std::string error;
    ASSERT_TRUE(back.fromJsonString(text, &error)) << error;
    EXPECT_EQ(back, sampleGroup());
    EXPECT_DOUBLE_EQ(back.results()[0].score(), 1234.5678);
    EXPECT_DOUBLE_EQ(back.results()[0].gfxResult().fps(), 59.94);
    EXPECT_EQ(back.charts()[0].domain().values(), (std::vector<double>{0.5, 1.25, -3.75}));

    const std::string dtext = sampleDescriptor().toJsonString();
    EXPECT_EQ(dtext, referenceDescriptor_);
    tfw::Descriptor d;
    ASSERT_TRUE(d.fromJsonString(dtext, &error)) << error;
    EXPECT_EQ(d, sampleDescriptor());
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("epsilon"), 0.001);
    EXPECT_FLOAT_EQ(d.env().compute().verifyEps(), 0.125f);
}

TEST_F(CommaLocale, ParseVersionAndDisplay)
{
    // Leading text is skipped and either a point or a comma separates the parts, so "3,1" gives 3
    // and 1. "1.000" is major 1, minor 0, not one thousand. Starting from -1 shows that both parts
    // were really set.
    const struct {
        std::string text;
        int32_t major, minor;
    } cases[] = {{"11.0", 11, 0}, {"OpenCL 1.2 pocl", 1, 2}, {"3,1", 3, 1}, {"1.000", 1, 0}};
    for (const auto& c : cases) {
        tfw::ApiDefinition a(tfw::ApiDefinition::CL, -1, -1);
        a.parseVersion(c.text);
        EXPECT_EQ(a.major(), c.major) << c.text;
        EXPECT_EQ(a.minor(), c.minor) << c.text;
    }
    // The major version must print without a thousands separator, which this locale would
    // otherwise add as "1.000".
    EXPECT_EQ(tfw::ApiDefinition(16, 1000, 2).toString(), "OpenCL 1000.2");
}
