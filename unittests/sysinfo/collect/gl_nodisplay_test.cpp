// Without a display (this executable runs with DISPLAY empty) the OpenGL
// probe writes no key and the collection still reaches OpenCL.

#include <sysinf/collect/gl_probe.h>
#include <sysinf/collect/linux_collector.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sysinf;

TEST(NoDisplay, NoOpenGLKeyAndTheCollectionGoesOn)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display == nullptr || *display == '\0') << "run through CTest, which empties DISPLAY";

    Properties gl;
    collectOpenGL(gl);
    EXPECT_TRUE(gl.iterate("").atEnd());

    Properties store;
    LinuxCollector(&store).collect();
    EXPECT_TRUE(store.iterate("api/gl").atEnd());
    EXPECT_FALSE(store.has("api/3d/major"));
    EXPECT_TRUE(store.has("api/cl/available"));
    EXPECT_TRUE(store.has("battery/major") || store.has("battery/level"));
}
