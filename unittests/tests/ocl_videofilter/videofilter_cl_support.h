/*
 * Stands a kernel or node test on a real device: contexts go to the queue pool, the pool gets its
 * two queues and the mixing program, and tests then make images and queue work. Ownership fixes
 * the teardown order: attributes, then images, then the pool, and the contexts last, since each
 * layer uses the next one. The node fixture runs the pool fixture's setup before its own and its
 * teardown after its own.
 */
#pragma once
// The OpenCL side of the video-processing tests: the pool on a PoCL
// single-device context with a plain queue 0 and a profiling queue 1, images
// on the pool's context and test patterns; for the node tests, attributes
// that the fixture owns and a run of queue 0 that reads an image back.

#include <ocl_videofilter/image_nodes.h>
#include <ocl_videofilter/oclQueue.h>
#include <qcltest/plugin_test_support.h>

#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vftest {

const cl_image_format kRgba8 = {CL_RGBA, CL_UNSIGNED_INT8};

// The contexts of the first single-device configuration.
inline std::vector<qx::cl::Context*> singleDeviceContexts()
{
    // No OpenCL library gives an empty list, which the fixtures' setup turns into a failed
    // assertion.
    if (qx::cl::loadLibrary(nullptr, nullptr) != 0)
        return {};
    const std::vector<qx::cl::ConfigInfo> configs = qx::cl::getConfigs();
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (configs[i].devices.size() != 1)
            continue;
        // The list object dies on return, so its pointers are copied out first; whoever calls this
        // deletes the contexts.
        std::unique_ptr<qx::cl::ContextList> list(qx::cl::getConfig(int(i), true, false, false, false));
        if (!list)
            return {};
        for (qx::cl::Context* context : *list)
            context->create();
        return *list;
    }
    return {};
}

// Repeatable RGBA bytes: byte i is (37i + 101 seed) mod 256. With seed 11, byte 0 is 1111 mod 256
// = 87 and byte 1 is 124.
inline std::vector<std::uint8_t> pattern(std::size_t width, std::size_t height, int seed)
{
    std::vector<std::uint8_t> pixels(width * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 37 + std::size_t(seed) * 101) % 256);
    return pixels;
}

class PoolFixture : public testing::Test {
protected:
    void SetUp() override
    {
        contexts_ = singleDeviceContexts();
        ASSERT_FALSE(contexts_.empty()) << "PoCL offers a single-device configuration";
        initQueuePool(contexts_);
        // The order gives the indices: the plain queue comes first and so is the one that
        // queueAt(0) returns.
        plain_ = createQueue(false);
        profiled_ = createQueue(true);
        qx::cl::Program* program =
            addPoolProgram(qx::cl::loadProgramSources(poolContext(), plugtest::dataReadPath(), "", "", "",
                                                      false, {"src_cl/desktop/videoProc/mixKernel.cl"}, ""));
        mix_ = program->kernel("mixKernel");
    }
    void TearDown() override
    {
        images_.clear();
        releaseQueuePool();
        for (qx::cl::Context* context : contexts_)
            delete context;
    }

    // The caller borrows the image; its pointer stays valid while images_ grows, because the
    // vector holds owners, not images.
    qx::cl::Image2D* image(std::size_t width, std::size_t height)
    {
        images_.emplace_back(
            new qx::cl::Image2D(poolContext(), CL_MEM_READ_WRITE, kRgba8, width, height, 0, nullptr));
        return images_.back().get();
    }

    std::vector<qx::cl::Context*> contexts_;
    std::vector<std::unique_ptr<qx::cl::Image2D>> images_;
    OClQueue* plain_ = nullptr;
    OClQueue* profiled_ = nullptr;
    qx::cl::Kernel* mix_ = nullptr;
};

using Pixels = std::vector<std::uint8_t>;

class NodeFixture : public PoolFixture {
protected:
    void SetUp() override
    {
        PoolFixture::SetUp();
        queue_ = queueAt(0);
        queue_->clear();
    }
    void TearDown() override
    {
        // Image attributes hold images on the pool's context, so they go before the base releases
        // it.
        attributes_.clear();
        PoolFixture::TearDown();
    }

    ImageAttribute* imageAttribute(std::size_t w, std::size_t h, const Pixels* pixels = nullptr)
    {
        attributes_.emplace_back(new ImageAttribute(int(w), int(h), pixels ? pixels->data() : nullptr));
        return static_cast<ImageAttribute*>(attributes_.back().get());
    }
    // A is named by the caller and T is deduced from the argument; the fixture keeps ownership.
    template <typename A, typename T> A* value(T v)
    {
        attributes_.emplace_back(new A(v));
        return static_cast<A*>(attributes_.back().get());
    }
    // Flushes queue 0 with a read of out appended, waits, and clears it.
    Pixels runAndRead(ImageAttribute* out)
    {
        Pixels result(out->image->width * out->image->height * 4, 0);
        queue_->addReadImage(out->image.get(), result.data(), false);
        EXPECT_TRUE(queue_->flush());
        // The read fills result, so the wait has to end before the pixels are returned.
        queue_->finish();
        queue_->clear();
        return result;
    }

    OClQueue* queue_ = nullptr;
    std::vector<std::unique_ptr<NodeAttribute>> attributes_;
};

// The cast is unchecked: the item at index must be a kernel launch. An index past the end throws.
inline const OClKernel& kernelItem(const OClQueue& queue, std::size_t index)
{
    return *static_cast<const OClKernel*>(queue.items.at(index).get());
}

} // namespace vftest
