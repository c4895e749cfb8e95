#pragma once
// Helpers of the compute-module tests: a PoCL context with a profiling
// queue, the kernels of the assembled data folder, transfers of host
// vectors, random data and the launches a queue recorded.

#include <qcltest/plugin_test_support.h>
#include <qcltest/qx_test_support.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/cl_modules/rt_types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace rtmtest {

const char* const kKernelFolder = "src_cl/desktop/rt_rhx/";

// The two branches of the scans and the reduction.
enum class Branch { Cpu, MultiLevel };

inline const char* branchName(Branch branch)
{
    return branch == Branch::Cpu ? "Cpu" : "MultiLevel";
}

// One recorded command: kernel name (or "copyBuffer") and global size.
struct Launch {
    std::string name;
    size_t global;

    bool operator==(const Launch& other) const { return name == other.name && global == other.global; }
};

inline std::ostream& operator<<(std::ostream& os, const Launch& launch)
{
    return os << launch.name << "@" << launch.global;
}

// A hierarchy built on the device over the triangles of a list from
// firstDynamic on, with the buffers it reads: the triangle records, three
// corners per triangle of the whole list, the dynamic triangles' boxes and
// centres, and the scene box.
struct DeviceHierarchy {
    std::unique_ptr<qx::cl::Buffer> triangles, points, boxes, centres, sceneBox;
    qx::RTM_Reduction_AABB reduction;
    qx::RTM_BVHBuild bvh;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = fwtest::makeContext(1);
        ASSERT_TRUE(context) << "needs an OpenCL device (PoCL)";
        queue.reset(new qx::cl::CommandQueue(context.get(), context->devices[0], CL_QUEUE_PROFILING_ENABLE));
        queue->profiling = true;
    }

    // A read-write buffer holding values (at least one byte long).
    template <typename T> std::unique_ptr<qx::cl::Buffer> upload(const std::vector<T>& values)
    {
        const size_t bytes = values.empty() ? 1 : values.size() * sizeof(T);
        std::vector<T> copy(values);
        return std::unique_ptr<qx::cl::Buffer>(
            new qx::cl::Buffer(context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes,
                               copy.empty() ? nullptr : copy.data()));
    }

    // A program of files in the kernel folder, built as the calculators build
    // theirs (no options of its own).
    std::unique_ptr<qx::cl::Program> build(const std::vector<std::string>& files)
    {
        std::vector<std::string> paths;
        for (const std::string& file : files)
            paths.push_back(std::string(kKernelFolder) + file);
        return qx::cl::loadProgramSources(context.get(), readPath, readPath, "", "", false, paths, "");
    }

    // Enqueues a kernel whose arguments args bound, local size left to the
    // runtime.
    void launch(qx::cl::KernelArgs& args, const qx::cl::WorkSize& global)
    {
        ASSERT_EQ(CL_SUCCESS, args.error());
        ASSERT_EQ(CL_SUCCESS, queue->enqueueKernelGlobal(args.kernel, global));
    }

    // count elements from the start of the buffer, after the queue finished.
    template <typename T> std::vector<T> download(qx::cl::Buffer* buffer, size_t count)
    {
        EXPECT_EQ(CL_SUCCESS, queue->finish());
        std::vector<T> values(count);
        EXPECT_EQ(CL_SUCCESS, queue->readBuffer(buffer, CL_TRUE, 0, count * sizeof(T), values.data()));
        return values;
    }

    // Reduces the dynamic triangles' boxes and builds the hierarchy over
    // them on the test's queue.
    std::unique_ptr<DeviceHierarchy> buildHierarchy(const std::vector<qx::rt::Triangle>& triangles,
                                                    const std::vector<qx::math::Vector4>& corners,
                                                    int32_t firstDynamic)
    {
        std::unique_ptr<DeviceHierarchy> h(new DeviceHierarchy);
        const std::vector<qx::math::Vector4> dynamicCorners(corners.begin() + firstDynamic * 3,
                                                            corners.end());
        const int32_t count = int32_t(dynamicCorners.size() / 3);
        std::vector<qx::rt::AABB> boxes;
        for (int32_t t = 0; t < count; ++t)
            boxes.push_back(qx::rtref::triangleBox(dynamicCorners[size_t(3 * t)],
                                                   dynamicCorners[size_t(3 * t + 1)],
                                                   dynamicCorners[size_t(3 * t + 2)]));
        h->triangles = upload(triangles);
        h->points = upload(corners);
        h->boxes = upload(boxes);
        h->centres = upload(qx::rtref::triangleCentres(dynamicCorners));
        h->sceneBox = upload(std::vector<qx::rt::AABB>(1));
        h->reduction.init(0, context.get(), queue.get(), readPath, readPath, kKernelFolder, false);
        h->bvh.init(0, context.get(), queue.get(), readPath, readPath, kKernelFolder, false);
        h->reduction.allocate(count, 128);
        h->reduction.setBuffers(h->boxes.get(), h->sceneBox.get());
        h->bvh.allocate(count, 128);
        h->bvh.setBuffers(h->sceneBox.get(), firstDynamic, h->triangles.get(), h->points.get(),
                          h->boxes.get(), h->centres.get());
        h->reduction.run();
        h->bvh.run();
        return h;
    }

    // The launches recorded since the last call; empties the timeline.
    std::vector<Launch> takeLaunches()
    {
        std::vector<Launch> launches;
        for (const qx::cl::TimeLineData& entry : queue->timeline)
            launches.push_back({entry.name, entry.global.dims() ? entry.global.x() : 0});
        EXPECT_EQ(CL_SUCCESS, queue->finish());
        return launches;
    }

    std::unique_ptr<qx::cl::Context> context;
    std::unique_ptr<qx::cl::CommandQueue> queue;
    const std::string readPath = plugtest::dataReadPath();
    std::mt19937 random{20240517u};
};

inline std::vector<int32_t> randomInts(std::mt19937& random, size_t count, int32_t lo, int32_t hi)
{
    std::uniform_int_distribution<int32_t> pick(lo, hi);
    std::vector<int32_t> values(count);
    for (int32_t& value : values)
        value = pick(random);
    return values;
}

inline qx::rt::AABB randomBox(std::mt19937& random)
{
    std::uniform_real_distribution<float> pick(-100.0f, 100.0f);
    const float x = pick(random), y = pick(random), z = pick(random);
    const float a = pick(random), b = pick(random), c = pick(random);
    return qx::rt::AABB(qx::math::Vector4(std::min(x, a), std::min(y, b), std::min(z, c), 0.0f),
                        qx::math::Vector4(std::max(x, a), std::max(y, b), std::max(z, c), 0.0f));
}

inline bool sameBox(const qx::rt::AABB& a, const qx::rt::AABB& b)
{
    return a.minimum.x == b.minimum.x && a.minimum.y == b.minimum.y && a.minimum.z == b.minimum.z &&
           a.maximum.x == b.maximum.x && a.maximum.y == b.maximum.y && a.maximum.z == b.maximum.z;
}

inline qx::math::Vector4 scaled(const qx::math::Vector4& v, float f)
{
    return qx::math::Vector4(v.x * f, v.y * f, v.z * f, v.w * f);
}

// xyz normalised, w kept; a zero vector stays zero.
inline qx::math::Vector4 unitKeepW(qx::math::Vector4 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
        v = qx::math::Vector4(v.x / length, v.y / length, v.z / length, v.w);
    return v;
}

// xyz within a tolerance relative to the expected size, w exact.
inline void expectNear(const qx::math::Vector4& expected, const qx::math::Vector4& actual,
                       const std::string& what)
{
    const float tolerance =
        1e-4f * std::max(1.0f, std::fabs(expected.x) + std::fabs(expected.y) + std::fabs(expected.z));
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    EXPECT_EQ(expected.w, actual.w) << what;
}

} // namespace rtmtest
