#pragma once
// The calculator tests' fixture: a PoCL context, a queue of the test's own
// for reading buffers back, a temporary read path for the scene data files
// (qx::Paths' read path while the test runs), and small scene records built
// the way the scene collection numbers them.

#include "scene_files.h"
#include <qcltest/known_source.h>
#include <qcltest/qx_test_support.h>

#include <ocl_pathtracer/raytrace_calculator.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>
#include <qx/files.h>
#include <qx/math/raytracecamera.h>
#include <qx/math/vector4.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pttest {

// One mesh of an actor: skinned or rigid, and its triangle count.
struct MeshDef {
    bool skinned;
    uint32_t triangles;
};

// The record of staticCount static triangles and the actors' meshes: each
// actor's skinned meshes get the lower ranges, in the actor's mesh order.
inline RaytraceSceneData makeScene(uint32_t staticCount, const std::vector<std::vector<MeshDef>>& actors)
{
    RaytraceSceneData scene;
    scene.staticTriangleCount = staticCount;
    scene.firstDynamicTriangle = staticCount;
    for (const std::vector<MeshDef>& meshes : actors) {
        RHXActorDesc actor;
        for (bool skinned : {true, false}) {
            for (const MeshDef& mesh : meshes) {
                if (mesh.skinned != skinned)
                    continue;
                RHXMeshDesc desc;
                desc.firstTriangle = staticCount + scene.dynamicTriangleCount;
                desc.triangleCount = mesh.triangles;
                (skinned ? actor.skinnedMeshes : actor.rigidMeshes).push_back(desc);
                scene.dynamicTriangleCount += mesh.triangles;
                (skinned ? scene.skinnedTriangleCount : scene.rigidTriangleCount) += mesh.triangles;
                ++(skinned ? scene.skinnedMeshCount : scene.rigidMeshCount);
            }
        }
        scene.actorDescs.push_back(actor);
    }
    return scene;
}

// Fills kernels with a copy of the data folder's ray-tracing kernels in
// which the kernel `name` of `file` is renamed (name + "Off"), so that its
// program builds without it. False when the file does not define it.
inline bool copyKernelsWithout(plugtest::TempDir& kernels, const std::string& file, const std::string& name)
{
    const std::string folder = RaytraceRHXCalculator::kKernelFolder;
    for (const auto& entry : std::filesystem::directory_iterator(plugtest::dataReadPath() + folder))
        kernels.copyData(folder + entry.path().filename().string());
    const std::string path = kernels.path() + folder + file;
    std::string source = qcltest::readFile(path);
    const std::string definition = "void " + name + "(";
    const size_t at = source.find(definition);
    if (at == std::string::npos)
        return false;
    source.replace(at, definition.size(), "void " + name + "Off(");
    std::ofstream(path, std::ios::trunc) << qcltest::knownSource(source);
    return true;
}

class CalculatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = fwtest::makeContext(1);
        ASSERT_TRUE(context) << "needs an OpenCL device (PoCL)";
        queue.reset(new qx::cl::CommandQueue(context.get(), context->devices[0], 0));
        savedReadPath = qx::Paths::instance()->readPath;
        qx::Paths::instance()->readPath = dir.path();
    }

    void TearDown() override { qx::Paths::instance()->readPath = savedReadPath; }

    // The buffer's bytes (count bytes from the start; all when 0).
    std::string readBack(qx::cl::Buffer* buffer, size_t count = 0)
    {
        std::string bytes(count ? count : buffer->size, '\0');
        EXPECT_EQ(CL_SUCCESS, queue->readBuffer(buffer, CL_TRUE, 0, bytes.size(), &bytes[0]));
        return bytes;
    }

    template <typename T> std::vector<T> readElements(qx::cl::Buffer* buffer)
    {
        const std::string bytes = readBack(buffer);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // The full path of a scene data file as the calculator opens it.
    std::string scenePath(const std::string& name) const
    {
        return dir.path() + "/" + RaytraceRHXCalculator::kSceneDataFolder + name;
    }

    std::unique_ptr<qx::cl::Context> context;
    std::unique_ptr<qx::cl::CommandQueue> queue;
    plugtest::TempDir dir;
    std::string savedReadPath;
    std::mt19937 random{20261217u};
};

// A camera at (0, 0, 60) looking at the origin, 45 degrees, aspect 2.
inline qx::math::RaytraceCamera frontCamera()
{
    qx::math::RaytraceCamera camera;
    camera.lookAt(qx::math::Vector4(0, 0, 60, 1), qx::math::Vector4(0, 0, 0, 1),
                  qx::math::Vector4(0, 1, 0, 0));
    camera.setPerspective(45.0f, 2.0f, 1.0f, 100.0f);
    camera.update();
    return camera;
}

} // namespace pttest
