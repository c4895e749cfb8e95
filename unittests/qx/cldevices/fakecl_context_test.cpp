// Contexts and memory objects where the behaviour depends on what a driver
// answers: image format lists and failing releases, which PoCL never shows.
// The working path on a real OpenCL implementation is in pocl_test.cpp.

#include "fakecl_support.h"

#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>

#include <zo/log.h>

#include <memory>

namespace {

using namespace fakecl_test;

// useDevice() has to run first in a test: it scripts the topology and fills platform_ and device_,
// which are null until then.
class ContextTest : public FakeOpenCLTest {
protected:
    // One platform with one GPU answering the given 2D image formats.
    void useDevice(const json& formats2D, const json& errors = json::object())
    {
        json dev = device("Card", "V", CL_DEVICE_TYPE_GPU, false);
        // The 3D list is fixed and holds a single format, so a mix-up of the 2D and 3D lists shows
        // in the results.
        dev["image_formats"] = {{"2d", formats2D}, {"3d", json::array({{CL_RGBA, CL_UNORM_INT8}})}};
        json t = topology({platform("P", {dev})});
        // Maps entry point names to the codes they should return. The default empty object scripts
        // no failures.
        t["errors"] = errors;
        use(t);
        ASSERT_EQ(qx::cl::clGetPlatformIDs(1, &platform_, nullptr), CL_SUCCESS);
        ASSERT_EQ(qx::cl::clGetDeviceIDs(platform_, CL_DEVICE_TYPE_ALL, 1, &device_, nullptr), CL_SUCCESS);
        // Forgets the two lookups above, so calls() shows only what the test itself causes.
        clearCalls();
    }

    cl_platform_id platform_ = nullptr;
    cl_device_id device_ = nullptr;
};

TEST_F(ContextTest, FreshContextHoldsItsDevicesAndDefaults)
{
    useDevice(json::array());
    // The two-argument form and the form with an empty list of extra properties must give the same
    // context, so the loop below runs the same checks on both.
    qx::cl::Context two(platform_, {device_});
    qx::cl::Context three(platform_, {device_}, {});
    for (const qx::cl::Context* context : {&two, &three}) {
        EXPECT_EQ(context->deviceCount, 1u);
        EXPECT_EQ(context->devices, std::vector<cl_device_id>{device_});
        // Even without extra properties the list names the platform and ends with the 0 that
        // OpenCL expects.
        EXPECT_EQ(context->properties,
                  (std::vector<cl_context_properties>{
                      CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform_), 0}));
        EXPECT_EQ(context->handle, nullptr);
        EXPECT_EQ(context->platform, platform_);
        EXPECT_TRUE(context->fastMath);
        EXPECT_FALSE(context->halfMath || context->nativeMath || context->interop);
        EXPECT_TRUE(context->fullProfile);
        EXPECT_FALSE(context->globalInt32BaseAtomics || context->localInt32BaseAtomics ||
                     context->globalInt32ExtendedAtomics || context->localInt32ExtendedAtomics ||
                     context->image3DWrites || context->glSharing);
        // -1 marks a context that was built directly and not through a configuration; getConfig
        // sets real indices.
        EXPECT_EQ(context->platformIndex, -1);
        EXPECT_EQ(context->deviceIndex, -1);
        EXPECT_EQ(context->tag, "");
    }
    qx::cl::Context extra(platform_, {device_}, {CL_GL_CONTEXT_KHR, 11, CL_GLX_DISPLAY_KHR, 12});
    // The platform pair, two extra pairs and the terminator: 2 + 4 + 1 = 7. The extras go between
    // the platform and the closing 0.
    EXPECT_EQ(extra.properties.size(), 7u);
    EXPECT_EQ(extra.properties[2], CL_GL_CONTEXT_KHR);
    EXPECT_EQ(extra.properties[5], 12);
    EXPECT_EQ(extra.properties[6], 0);
    EXPECT_EQ(calls(), ""); // construction makes no OpenCL call
}

TEST_F(ContextTest, DeletingAContextThatWasNeverCreatedMakesNoCall)
{
    useDevice(json::array());
    // The handle is still null because create() was not called, so the destructor has nothing to
    // release.
    delete new qx::cl::Context(platform_, {device_});
    EXPECT_EQ(calls(), "");
}

TEST_F(ContextTest, CreateReadsImageFormatsAsNamedSets)
{
    useDevice(json::array({{CL_R, CL_FLOAT},
                           {CL_R, CL_FLOAT},     // reported twice, kept once
                           {0x10BD, CL_FLOAT},   // an OpenCL 1.2 order
                           {CL_RGBA, 0x10DF}})); // an OpenCL 2.0 type
    // Taken as a baseline, so the checks do not depend on objects that exist already.
    const int before = liveObjects();
    {
        qx::cl::Context context(platform_, {device_});
        context.create();
        EXPECT_NE(context.handle, nullptr);
        // Four formats are reported and three names remain. Where one half of a format is unknown,
        // the other half keeps its name and the entry is not dropped. Two different unknown orders
        // with the same type would share one name.
        const std::set<std::string> expected2D = {"CL_R + CL_FLOAT", "Unknown image channel order + CL_FLOAT",
                                                  "CL_RGBA + Unknown image channel data type"};
        EXPECT_EQ(context.imageFormats2D, expected2D);
        EXPECT_EQ(context.imageFormats3D, std::set<std::string>{"CL_RGBA + CL_UNORM_INT8"});
        // Reading the formats leaves no objects behind; the context is the one new object.
        EXPECT_EQ(liveObjects(), before + 1);
    }
    EXPECT_EQ(liveObjects(), before); // released by the destructor
}

// Tests both ends of the name ranges: CL_R - 1 and CL_FLOAT + 1 lie just outside and must give the
// "Unknown" text, not a null pointer or a neighbour's name.
TEST_F(ContextTest, ChannelNames)
{
    EXPECT_STREQ(qx::cl::imageChannelOrderName(CL_R), "CL_R");
    EXPECT_STREQ(qx::cl::imageChannelOrderName(CL_RGBx), "CL_RGBx");
    EXPECT_STREQ(qx::cl::imageChannelOrderName(CL_R - 1), "Unknown image channel order");
    EXPECT_STREQ(qx::cl::imageChannelTypeName(CL_SNORM_INT8), "CL_SNORM_INT8");
    EXPECT_STREQ(qx::cl::imageChannelTypeName(CL_HALF_FLOAT), "CL_HALF_FLOAT");
    EXPECT_STREQ(qx::cl::imageChannelTypeName(CL_FLOAT), "CL_FLOAT");
    EXPECT_STREQ(qx::cl::imageChannelTypeName(CL_FLOAT + 1), "Unknown image channel data type");
}

TEST_F(ContextTest, RefusedContextThrowsItsErrorName)
{
    useDevice(json::array(), {{"clCreateContext", CL_OUT_OF_HOST_MEMORY}});
    qx::cl::Context context(platform_, {device_});
    zo::ScopedLogCapture capture;
    const char* text = nullptr;
    try {
        context.create();
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "CL_OUT_OF_HOST_MEMORY");
    // A failed create() leaves the handle null, so the destructor of this context makes no release
    // call.
    EXPECT_EQ(context.handle, nullptr);
    EXPECT_TRUE(
        capture.sink().containsPart("OpenCL error CL_OUT_OF_HOST_MEMORY [-6]\nfile: context.cpp, line: "));
}

TEST_F(ContextTest, FailedReleasesAreLoggedNotThrown)
{
    useDevice(json::array(),
              {{"clReleaseContext", CL_INVALID_CONTEXT}, {"clReleaseMemObject", CL_INVALID_MEM_OBJECT}});
    // Declared outside the block that follows, because the messages come from the destructors at
    // the end of that block.
    zo::ScopedLogCapture capture;
    {
        qx::cl::Context context(platform_, {device_});
        context.create();
        // Declared after the context and therefore destroyed before it. A memory object has to go
        // while its context still exists, and the order of the two log lines below confirms it.
        qx::cl::Buffer buffer(&context, CL_MEM_READ_WRITE, 64);
        EXPECT_NE(buffer.mem, nullptr);
    }
    const std::vector<std::string> lines = capture.sink().lines();
    // Creation logs nothing and each failed release logs one line. The destructors must not throw,
    // as an exception leaving a destructor would normally end the program.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("OpenCL error CL_INVALID_MEM_OBJECT [-38]\nfile: memory.cpp, line: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("OpenCL error CL_INVALID_CONTEXT [-34]\nfile: context.cpp, line: ", 0), 0u)
        << lines[1];
    EXPECT_EQ(capture.sink().messages()[0].severity(), zo::log::kError);
}

TEST_F(ContextTest, MemoryObjectsKeepTheirDescriptionAndRelease)
{
    // Only 3D images are refused, so the buffer and the 2D image below are created normally.
    useDevice(json::array(), {{"clCreateImage3D", CL_IMAGE_FORMAT_NOT_SUPPORTED}});
    const int before = liveObjects();
    qx::cl::Context context(platform_, {device_});
    context.create();
    const cl_image_format format{CL_RGBA, CL_FLOAT};
    {
        qx::cl::Buffer buffer(&context, CL_MEM_READ_ONLY, 128);
        qx::cl::Image2D image(&context, CL_MEM_WRITE_ONLY, format, 16, 8, 0);
        EXPECT_EQ(buffer.context, &context);
        EXPECT_EQ(buffer.flags, cl_mem_flags(CL_MEM_READ_ONLY));
        EXPECT_EQ(buffer.size, 128u);
        EXPECT_EQ(image.format.image_channel_order, cl_channel_order(CL_RGBA));
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 8u);
        EXPECT_EQ(image.rowPitch, 0u);
        // The context, the buffer and the image.
        EXPECT_EQ(liveObjects(), before + 3);

        zo::ScopedLogCapture capture;
        const char* text = nullptr;
        try {
            // The constructor throws, so no Image3D object comes into being and its destructor
            // does not run.
            qx::cl::Image3D volume(&context, CL_MEM_READ_WRITE, format, 4, 4, 4);
        } catch (const qx::cl::Exception& e) {
            text = e.text;
        }
        EXPECT_STREQ(text, "CL_IMAGE_FORMAT_NOT_SUPPORTED");
    }
    EXPECT_EQ(liveObjects(), before + 1); // only the context is left
}

} // namespace
