// The key table: its size, the texts shared by several groups, and the check
// that a key path is built from table texts only.

#include <sysinf/cl_keys.h>
#include <sysinf/keys.h>
#include <sysinf/opencl_info.h>

#include <gtest/gtest.h>

#include <map>

namespace keys = sysinf::keys;

namespace {

TEST(KeysTest, TableHoldsItsTextsWithTheSharedLeavesOncePerGroup)
{
    // Counts entries, not distinct texts. The twelve shared texts below take 37 entries, which
    // leaves 270 different texts. Adding or removing a key means changing this number.
    EXPECT_EQ(keys::allTexts().size(), 295u);
    std::map<std::string, int> counts;
    // The table holds pointers, so the text behind each one is counted; equal texts of different
    // groups then add up.
    for (const std::string* text : keys::allTexts())
        ++counts[*text];
    const std::map<std::string, int> shared = {
        {"name", 6},     {"major", 5},      {"minor", 5},          {"type", 4},
        {"vendor", 3},   {"version", 2},    {"profile", 2},        {"memory", 2},
        {"features", 2}, {"extensions", 2}, {"configurations", 2}, {"configuration_count", 2},
    };
    // A text outside the shared list may occur only once, which catches a key that was entered
    // twice by mistake.
    for (const auto& entry : counts) {
        const auto it = shared.find(entry.first);
        EXPECT_EQ(entry.second, it == shared.end() ? 1 : it->second) << entry.first;
    }
    // The loop above visits only texts that exist. This one catches a shared text that has left
    // the table altogether.
    for (const auto& entry : shared)
        EXPECT_EQ(counts.count(entry.first), 1u) << entry.first;
}

TEST(KeysTest, SpotTexts)
{
    // Some entries are full paths and others only the part after an index: "res/x" follows
    // "display/0/", while "display/res/x" is complete by itself.
    EXPECT_EQ(keys::gl::versionFeature, "api/gl/features/GL_VERSION");
    EXPECT_EQ(keys::gl::renderer, "api/gl/features/GL_RENDERER");
    EXPECT_EQ(keys::features::cameraFace, "features/camera (face)");
    EXPECT_EQ(keys::cl::platform::deviceCount, "device_count");
    EXPECT_EQ(keys::server::notSupported, "server/not_supported");
    EXPECT_EQ(keys::display::resX, "res/x");
    EXPECT_EQ(keys::display::resXTotal, "display/res/x");
    EXPECT_EQ(keys::corporate::isCorporate, "is_corporate");
}

TEST(KeysTest, OpenCLKeyPaths)
{
    EXPECT_EQ(sysinf::clPlatformKey(0, keys::cl::platform::name), "api/cl/platforms/0/name");
    EXPECT_EQ(sysinf::clDeviceKey(0, 1, keys::cl::device::name), "api/cl/platforms/0/devices/1/name");
    // An empty last part gives the device's prefix with its closing slash, which keeps device 1
    // apart from device 10.
    EXPECT_EQ(sysinf::clDeviceKey(2, 10, ""), "api/cl/platforms/2/devices/10/");
}

TEST(KeysTest, KeyPathsBuiltFromTableTexts)
{
    // An index must be a plain decimal number without sign or leading zero, so "03" and "-1" fail.
    // A path that stops at the index, or has an empty part, is refused as well.
    const struct {
        const char* key;
        bool fromTable;
    } cases[] = {
        {"cpu/count", true},
        {"cpu/3/major", true},
        {"cpu/10/name", true},
        {"display/0/res/x", true},
        {"api/cl/available", true},
        {"api/cl/platforms/0/devices/1/name", true},
        {"api/cl/platforms/12/device_count", true},
        {"api/cl/configurations/0/type", true},
        {"api/gl/features/GL_VERSION", true},
        {"features/camera (rear)", true},
        {"camera/0/has/autofocus", true},
        {"wmi", true},
        {"os/major", true},
        {"cpu/3/nmae", false},
        {"cpu/03/name", false},
        {"cpu/-1/name", false},
        {"cpu/3", false},
        {"cpu//name", false},
        {"api/cl/platforms/0/devices/1/", false},
        {"api/gl/features/GL_FOO", false},
        {"device/id", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys::isTableKey(c.key), c.fromTable) << c.key;
}

// OpenCL drivers pad and wrap their texts; the store keeps them on one line.
TEST(KeysTest, DriverTextNormalisation)
{
    const char* const blanks = " \t\r\n";
    // Blanks at both ends are dropped and each inner run becomes one fill text: in "a \t b c" the
    // three blanks and the single one each turn into "_", giving "a_b_c". Text made of blanks
    // alone becomes empty.
    const struct {
        const char* text;
        const char* fill;
        const char* normalised;
    } cases[] = {
        {"  Some   GPU\t", " ", "Some GPU"},
        {"cl_khr_fp64  cl_khr_fp16\n", " ", "cl_khr_fp64 cl_khr_fp16"},
        {"a\r\nb", " ", "a b"},
        {"a \t b c", "_", "a_b_c"},
        {" \t\r\n", " ", ""},
        {"", " ", ""},
        {"plain", " ", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sysinf::normalizeWhitespace(c.text, c.fill, blanks), c.normalised) << c.text;
    // Trimming touches only the ends, so the two inner spaces stay.
    EXPECT_EQ(sysinf::trimWhitespace("  a  b \n", blanks), "a  b");
    // The characters to remove come from the caller, and any set works, not only white space.
    EXPECT_EQ(sysinf::trimWhitespace("xxaxx", "x"), "a");
}

} // namespace
