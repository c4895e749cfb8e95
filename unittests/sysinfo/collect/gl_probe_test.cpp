// The OpenGL probe on the display of the test command (Mesa's llvmpipe under
// Xvfb), and a real collection of this machine, OpenCL included.

#include <sysinf/collect/gl_probe.h>
#include <sysinf/collect/linux_collector.h>
#include <sysinf/keys.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace sysinf;

namespace {

// An unset DISPLAY and an empty one both count as having no display; the null check has to come
// before the dereference.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Each of these has to be stored as an int. The length of the list is part of the total of 30
// checked below, so a new integer key changes both places.
const char* const kIntegerKeys[] = {
    "api/gl/features/GL_STENCIL_BITS",
    "api/gl/features/GL_RED_BITS",
    "api/gl/features/GL_GREEN_BITS",
    "api/gl/features/GL_BLUE_BITS",
    "api/gl/features/GL_ALPHA_BITS",
    "api/gl/features/GL_MAX_TEXTURE_SIZE",
    "api/gl/features/GL_MAX_VIEWPORT_WIDTH",
    "api/gl/features/GL_MAX_VIEWPORT_HEIGHT",
    "api/gl/features/GL_ALIASED_LINE_WIDTH_MIN",
    "api/gl/features/GL_ALIASED_LINE_WIDTH_MAX",
    "api/gl/features/GL_ALIASED_POINT_SIZE_MIN",
    "api/gl/features/GL_ALIASED_POINT_SIZE_MAX",
    "api/gl/features/GL_NUM_COMPRESSED_TEXTURE_FORMATS",
    "api/gl/features/GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS",
    "api/gl/features/GL_MAX_CUBE_MAP_TEXTURE_SIZE",
    "api/gl/features/GL_MAX_FRAGMENT_UNIFORM_VECTORS",
    "api/gl/features/GL_MAX_RENDERBUFFER_SIZE",
    "api/gl/features/GL_MAX_VARYING_VECTORS",
    "api/gl/features/GL_MAX_VERTEX_ATTRIBS",
    "api/gl/features/GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS",
    "api/gl/features/GL_MAX_VERTEX_UNIFORM_VECTORS",
    "api/gl/features/GL_MAX_TEXTURE_IMAGE_UNITS",
};

} // namespace

TEST(GlProbe, VersionAndExtensionTexts)
{
    // The prefix is added only when the driver's text does not already begin with "OpenGL", as the
    // ES text does. An empty version still gets it.
    EXPECT_EQ(glVersionKeyText("4.5.0 NVIDIA 353.62"), "OpenGL - 4.5.0 NVIDIA 353.62");
    EXPECT_EQ(glVersionKeyText("OpenGL ES 3.2 Mesa 22.3.6"), "OpenGL ES 3.2 Mesa 22.3.6");
    EXPECT_EQ(glVersionKeyText(""), "OpenGL - ");
    // A space goes in front of each name, so the list itself starts with one, and no names give an
    // empty text rather than a lone space.
    EXPECT_EQ(indexedExtensionList({"A", "B", "C"}), " A B C");
    EXPECT_EQ(indexedExtensionList({}), "");
}

TEST(GlProbe, LlvmpipeKeysOnTheDisplay)
{
    // GTEST_SKIP returns from the test, so without a display the probe is not run and the result
    // is "skipped", not "failed".
    if (!haveDisplay()) {
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    }
    Properties store;
    collectOpenGL(store);

    EXPECT_EQ(getStringValue(store, "api/gl/name"), "OpenGL");
    const std::string renderer = getStringValue(store, "api/gl/features/GL_RENDERER");
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    // The api/3d texts repeat the renderer and version strings. They are compared with the values
    // just read because the exact wording depends on the installed Mesa.
    EXPECT_EQ(getStringValue(store, "api/3d/major"), renderer);
    EXPECT_EQ(getStringValue(store, "api/gl/features/GL_VENDOR"), "Mesa/X.org");
    const std::string version = getStringValue(store, "api/gl/features/GL_VERSION");
    EXPECT_NE(version.find("Mesa"), std::string::npos) << version;
    EXPECT_EQ(getStringValue(store, "api/3d/minor"), version);
    EXPECT_EQ(getStringValue(store, "api/gl/version"), "OpenGL - " + version);
    const std::string extensions = getStringValue(store, "api/gl/features/GL_EXTENSIONS");
    EXPECT_NE(extensions.find("GL_ARB_vertex_buffer_object"), std::string::npos);

    for (const char* key : kIntegerKeys) {
        // Ends the test on a missing key, since the next line dereferences the result of find().
        ASSERT_TRUE(store.has(key)) << key;
        EXPECT_EQ(store.find(key)->type(), "int") << key;
    }
    EXPECT_EQ(getIntValue(store, "api/gl/features/GL_RED_BITS"), 8);
    EXPECT_EQ(getIntValue(store, "api/gl/features/GL_STENCIL_BITS"), 8);
    EXPECT_GE(getIntValue(store, "api/gl/features/GL_MAX_TEXTURE_SIZE"), 4096);
    EXPECT_GE(getIntValue(store, "api/gl/features/GL_MAX_VARYING_VECTORS"),
              8); // the ES2 limits are known here
    EXPECT_EQ(getIntValue(store, "api/gl/features/GL_ALIASED_LINE_WIDTH_MIN"), 1);

    // Eight texts and 22 integers, every one from the key table.
    int count = 0;
    for (auto it = store.iterate(""); !it.atEnd(); it.next()) {
        EXPECT_TRUE(keys::isTableKey(it.key())) << it.key();
        ++count;
    }
    // The exact total catches an additional key that is in the key table, which the check inside
    // the loop would let through.
    EXPECT_EQ(count, 30);
}

TEST(RealRun, CollectsThisMachineWithOpenGLAndOpenCL)
{
    Properties store;
    testing::internal::CaptureStdout();
    // No sources are passed, so the collector uses its own defaults and reads the real machine.
    // The checks that follow are therefore mostly lower bounds or mere presence, and they need an
    // installed OpenCL platform with a device.
    LinuxCollector(&store).collect();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, ""); // no query failed

    EXPECT_FALSE(store.has("wmi"));
    EXPECT_TRUE(store.has("device/name"));
    EXPECT_GE(getIntValue(store, "cpu/count"), 1);
    EXPECT_GT(getLongValue(store, "memory/size"), 0);
    EXPECT_EQ(getStringValue(store, "os/short"), "linux");
    EXPECT_FALSE(getStringValue(store, "os/name").empty());
    EXPECT_TRUE(store.has("display/count"));
    EXPECT_TRUE(store.has("storage/count"));
    EXPECT_TRUE(store.has("gpu/count"));
    EXPECT_TRUE(store.has("multi_gpu/sli/error"));
    EXPECT_TRUE(store.has("features/wifi"));
    // A machine with a battery has a level and one without has battery/major, so either key will
    // do.
    EXPECT_TRUE(store.has("battery/major") || store.has("battery/level"));
    // An equality rather than a one-way check: without a display the key has to be absent, so the
    // test holds in both settings.
    EXPECT_EQ(store.has("api/gl/name"), haveDisplay());
    if (haveDisplay()) {
        EXPECT_GE(getIntValue(store, "display/count"), 1);
    }
    // PoCL's CPU device.
    EXPECT_EQ(getStringValue(store, "api/cl/available"), "YES");
    EXPECT_GE(getIntValue(store, "api/cl/platform_count"), 1);
    EXPECT_GE(getIntValue(store, "api/cl/overall_device_count"), 1);
    EXPECT_TRUE(store.has("api/cl/platforms/0/devices/0/name"));

    for (auto it = store.iterate(""); !it.atEnd(); it.next()) {
        EXPECT_TRUE(keys::isTableKey(it.key())) << it.key();
    }
}
