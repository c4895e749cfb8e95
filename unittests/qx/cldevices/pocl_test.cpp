// The framework on a real OpenCL implementation: the system's ICD loader
// with PoCL, run with POCL_DEVICES="pthread pthread" (two identical CPU
// devices sharing memory with the host).

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Defined first: the library is loaded once per process, and the first load
// is the one that prints.
TEST(PoclTest, LoaderOpensTheSystemLibrary)
{
    // A repeated or shuffled run can put another test ahead of this one. The library is then
    // already open, loadLibrary prints nothing and the output check below would fail, so the test
    // is skipped instead.
    if (qx::cl::isLibraryLoaded())
        GTEST_SKIP() << "loaded by an earlier test of this process";
    std::string loadedFrom;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qx::cl::loadLibrary(nullptr, &loadedFrom), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[clew] OpenCL loaded from: libOpenCL.so.1\n"
                                                        "[clew] Highest available: OpenCL 2.0\n"
                                                        "[clew] Highest available GL extensions: 1.2\n");
    EXPECT_EQ(loadedFrom, "libOpenCL.so.1");
    EXPECT_TRUE(qx::cl::isLibraryLoaded());

    ::testing::internal::CaptureStdout();
    // With the library open, a further load reports success again without printing. Both pointers
    // may be null: the first test argument already was, and here the caller does not ask for the
    // name either.
    EXPECT_EQ(qx::cl::loadLibrary(nullptr, nullptr), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

using OwnedContexts = qx::cl::OwnedContextList;

// Pins the order of the list, which other tests rely on by index: 0 and 1 are the single devices,
// 2 is the group of identical devices, 3 is the combination of different roles.
TEST(PoclTest, TwoIdenticalDevicesGiveBothGroups)
{
    const std::vector<qx::cl::ConfigInfo> configs = qx::cl::getConfigs();
    // Fatal, because the lines below index entries 0 to 3.
    ASSERT_EQ(configs.size(), 4u);
    ASSERT_EQ(configs[0].devices.size(), 1u);
    const cl_device_id device = configs[0].devices[0];
    const std::string name = qx::cl::getDeviceInfoString(device, CL_DEVICE_VENDOR) + ": " +
                             qx::cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    const std::string bare = qx::cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    const std::string vendor = qx::cl::getDeviceInfoString(device, CL_DEVICE_VENDOR);

    EXPECT_EQ(configs[0].name, name);
    EXPECT_EQ(configs[1].name, name);
    EXPECT_EQ(configs[0].type, "CPU");
    EXPECT_EQ(configs[1].type, "CPU");
    EXPECT_EQ(configs[2].name, vendor + ": " + bare + " (x2)");
    // The type of a group follows from how it was formed, not from its devices: both are CPUs
    // here, yet entry 2 is listed as mGPU and entry 3 as CPU-iGPU.
    EXPECT_EQ(configs[2].type, "mGPU");
    EXPECT_EQ(configs[3].name, vendor + ": " + bare + " + " + bare);
    EXPECT_EQ(configs[3].type, "CPU-iGPU");
    for (const qx::cl::ConfigInfo& info : configs) {
        EXPECT_TRUE(info.enabled) << info.name << " " << info.status;
        EXPECT_EQ(info.platformIndex, 0);
    }
    EXPECT_EQ(qx::cl::getConfigNames().size(), 4u);
}

TEST(PoclTest, TwoDeviceConfigurationCreatesTwoWorkingContexts)
{
    // Index 2 is the "(x2)" entry, which yields one context per device rather than one context
    // holding both.
    OwnedContexts contexts(qx::cl::getConfig(2, true, false, false, false));
    ASSERT_TRUE(contexts);
    ASSERT_EQ(contexts->size(), 2u);
    for (int j = 0; j < 2; ++j) {
        qx::cl::Context& context = *(*contexts)[j];
        EXPECT_EQ(context.configIndex, 2);
        EXPECT_EQ(context.platformIndex, 0);
        EXPECT_EQ(context.deviceIndex, j);
        ASSERT_EQ(context.deviceCount, 1u);
        // The handle and the image format lists are checked after create, and the memory objects
        // below need the created context.
        context.create();
        EXPECT_NE(context.handle, nullptr);
        EXPECT_EQ(context.imageFormats2D.count("CL_RGBA + CL_FLOAT"), 1u);
        EXPECT_FALSE(context.imageFormats3D.empty());

        // The buffer and images are destroyed at the end of each pass, while the context they were
        // made on still exists in the list.
        qx::cl::Buffer buffer(&context, CL_MEM_READ_WRITE, 4096);
        EXPECT_NE(buffer.mem, nullptr);
        qx::cl::Image2D image(&context, CL_MEM_READ_WRITE, cl_image_format{CL_RGBA, CL_FLOAT}, 32, 16);
        EXPECT_NE(image.mem, nullptr);
        qx::cl::Image3D volume(&context, CL_MEM_READ_ONLY, cl_image_format{CL_RGBA, CL_FLOAT}, 8, 8, 8);
        EXPECT_NE(volume.mem, nullptr);
    }
    // The two devices have equal names, so only their ids show that the same device was not used
    // twice.
    EXPECT_NE((*contexts)[0]->devices[0], (*contexts)[1]->devices[0]);
}

TEST(PoclTest, IndicesOutsideTheListCreateNothing)
{
    // Valid indices are 0 to 3; -1 and 4 are the nearest values outside either end.
    EXPECT_EQ(qx::cl::getConfig(-1, true, false, false, false), nullptr);
    EXPECT_EQ(qx::cl::getConfig(4, true, false, false, false), nullptr);
    OwnedContexts single(qx::cl::getConfig(1, true, false, false, false));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 1u);
}

TEST(PoclTest, QueriesAndRefusalsOfTheRealDevice)
{
    OwnedContexts contexts(qx::cl::getConfig(0, true, false, false, false));
    ASSERT_TRUE(contexts);
    qx::cl::Context& context = *contexts->front();
    const cl_device_id device = context.devices[0];

    EXPECT_EQ(qx::cl::getPlatformInfoString(context.platform, CL_PLATFORM_PROFILE), "FULL_PROFILE");
    const std::string name = qx::cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    EXPECT_FALSE(name.empty());
    // Normalizing the name again changes nothing, so the query already returns it with normalized
    // whitespace.
    EXPECT_EQ(name, qx::cl::normalizeWhitespace(name));
    // OpenCL reports one maximum size per work-item dimension, so the length of the list must
    // match the dimension count.
    EXPECT_EQ(qx::cl::getDeviceInfoSizes(device, CL_DEVICE_MAX_WORK_ITEM_SIZES).size(),
              qx::cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS));
    EXPECT_GT(qx::cl::getDeviceInfoULong(device, CL_DEVICE_GLOBAL_MEM_SIZE), 0u);
    EXPECT_GT(qx::cl::getDeviceInfoSize(device, CL_DEVICE_MAX_WORK_GROUP_SIZE), 0u);
    EXPECT_TRUE(qx::cl::isCpuDevice(device));
    EXPECT_FALSE(qx::cl::isGpuDevice(device));
    EXPECT_EQ(qx::cl::deviceKind(device), "CPU");
    EXPECT_TRUE(qx::cl::hasHostUnifiedMemory(device));

    // Stays null if nothing is thrown, and EXPECT_STREQ then fails. The pointer is read after the
    // handler has ended, so the text of an Exception must outlive the exception object.
    const char* text = nullptr;
    try {
        qx::cl::getDeviceInfoString(device, 0x0FFF); // no such parameter
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "CL_INVALID_VALUE");

    // Created first, so that the failure below comes from the size of zero, which OpenCL refuses,
    // and not from a context without a handle.
    context.create();
    text = nullptr;
    try {
        qx::cl::Buffer empty(&context, CL_MEM_READ_WRITE, 0);
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "CL_INVALID_BUFFER_SIZE");
}

} // namespace
