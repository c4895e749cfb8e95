#pragma once
// The ray-tracing test's per-context engine. One calculator serves one
// OpenCL context: it owns that context's in-order command queue, the mesh
// update, intersection and debug programs, the scene buffers read from the
// scene data files, the frame-size and dynamic-geometry buffers, and the two
// compute modules that rebuild the hierarchy over the animated triangles
// every frame. Per frame it uploads the camera record and the animation
// matrices, moves the animated triangles into world space and rebuilds the
// hierarchy; once before the measured run it may pick, by measurement, the
// local size of each intersection kernel.
//
// Life: construct -> createPrograms -> setters -> loadSceneData ->
// setWidth/setHeight -> createSceneBuffers -> (tuneWorkGroupSizes) ->
// frames (setCamera, uploadMatrices, updateGeometry, finish, readOutput) ->
// releaseSceneData, releaseSceneBuffers, releasePrograms. loadSceneData and
// createSceneBuffers may run again; each releases what it replaces. Every
// release tolerates members never created, so it may run after any failure;
// the destructor runs all three as well.
//
// Errors: every OpenCL failure raises qx::cl::Exception naming the error,
// this source file and the line. A kernel missing from a built program
// raises std::out_of_range naming the kernel; a scene data file that cannot
// be opened raises std::runtime_error "File not found: <path>"; a scene data
// file whose size does not fit the scene record raises std::runtime_error
// naming the file, before its buffer exists. Buffers made before a failure
// stay until their release.
//
// A calculator is used by one thread at a time. It borrows the context, the
// scene record and the skin sources; everything else it owns.

#include <ocl_pathtracer/raytrace_settings.h>
#include <ocl_pathtracer/scene/raytrace_scene_data.h>

#include <qx/cl/opencl.h>
#include <qx/cl/worksize.h>
#include <qx/cl_modules/rt_types.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>
#include <qx/math/vector4.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
class RTM_Reduction_AABB;
class RTM_BVHBuild;
namespace cl {
class Buffer;
class CommandQueue;
class Context;
class Kernel;
class Program;
} // namespace cl
} // namespace qx

class RaytraceRHXCalculator {
public:
    // The folder of the scene data files below the read path, and of the
    // kernels.
    static const char* const kSceneDataFolder; // "media/desktop/rhx_benchmarkdata/"
    static const char* const kKernelFolder;    // "src_cl/desktop/rt_rhx/"

    // Bytes a scene data file may hold; a longer file is refused by name
    // before any of it is read.
    static constexpr uint64_t kMaxSceneFileBytes = uint64_t(256) << 20;
    // Bytes the 25 scene data files may hold together (the data folder's
    // hold 244,417,752), summed from their sizes in load order before any
    // of them is read; the file that takes the sum past it is refused by
    // name.
    static constexpr uint64_t kMaxSceneDataBytes = uint64_t(1) << 30;

    RaytraceRHXCalculator();
    ~RaytraceRHXCalculator();
    RaytraceRHXCalculator(const RaytraceRHXCalculator&) = delete;
    RaytraceRHXCalculator& operator=(const RaytraceRHXCalculator&) = delete;

    // The queue on the first device of contexts[contextIndex], the three
    // programs with their kernels, and the box reduction and hierarchy build
    // modules.
    void createPrograms(int32_t contextIndex, const std::vector<qx::cl::Context*>& contexts,
                        const std::string& readPath, const std::string& writePath, bool binary);
    void releasePrograms();

    // The four record buffers (camera, light, switches, params; the records
    // copied now), then one buffer per scene data file, read below
    // qx::Paths::instance()->readPath. Releases the previous set first. The
    // files' sizes are summed against kMaxSceneDataBytes before any buffer
    // exists (a file that cannot be measured counts 0 there and is refused
    // when it is read). A cancelled test stops it before its next file
    // (qx::throwIfCancelled).
    void loadSceneData();
    void releaseSceneData();

    // Frame-size buffers, skinning and matrix buffers, the dynamic
    // triangles' boxes and centres, the scene box, and the modules' sizing.
    // Needs width, height, the scene record with at least one skinned mesh,
    // one rigid mesh and two dynamic triangles, the skin sources and the
    // loaded triangles and points. A joint index past the skinned meshes'
    // matrices raises std::runtime_error naming the corner.
    void createSceneBuffers();
    void releaseSceneBuffers();

    // The camera's position and corner-ray directions, uploaded (80 bytes).
    void setCamera(const qx::math::RaytraceCamera& camera);
    // skinnedMeshCount x 32 joint matrices and rigidMeshCount rigid
    // matrices, read during the call; nothing without dynamic geometry.
    void uploadMatrices(const qx::math::Matrix4* jointMatrices, const qx::math::Matrix4* rigidMatrices);
    // Enqueues the mesh update, the triangle boxes and centres, the scene
    // box and the hierarchy build; waits for nothing. Nothing without
    // dynamic geometry.
    void updateGeometry();
    // Measures every candidate shape of the intersection kernels (not on a
    // CPU device) and keeps the fastest; logs each at severity 3. A
    // cancelled test stops it before its next shape.
    void tuneWorkGroupSizes();
    // Binds one of the three intersection kernels to the scene: per pixel
    // the ray flags (int32), rays (32 bytes) and hits (16 bytes, replaced
    // only by nearer hits); the kd-tree kernels get the static tree (and the
    // extended one the surfaces for its mask test), the hierarchy kernel the
    // last build over the dynamic triangles.
    void setIntersectionArgs(qx::cl::Kernel* kernel, qx::cl::Buffer* flags, qx::cl::Buffer* rays,
                             qx::cl::Buffer* hits);
    void finish();
    // Copies the output image (width x height x 4 bytes) to output().
    void readOutput();

    // Setters and accessors.
    void setSceneData(RaytraceSceneData* data) { sceneData = data; }
    void setSkinningArrays(const qx::math::Vector4* weights, const UInt4* joints)
    {
        skinWeightSource = weights;
        skinJointSource = joints;
    }
    void setSkyMapSize(int32_t w, int32_t h)
    {
        skyWidth = w;
        skyHeight = h;
    }
    void setRenderParams(const RenderParams& params) { renderParams = params; }
    void setRenderSwitches(const RenderSwitches& switches) { renderSwitches = switches; }
    void setLight(const LightParams& params) { light = params; }
    void setWidth(int32_t w) { width = w; }
    void setHeight(int32_t h) { height = h; }
    void setDynamicGeometry(bool on) { dynamicGeometry = on; }
    void setAccumulationIndex(int32_t index) { accumulationIndex = index; }
    void countFrame() { ++frameCounter; }
    int32_t frameCount() const { return frameCounter; }
    uint8_t* output() const { return outputImage; }

    qx::rt::CameraRecord cameraRecord;
    int32_t contextIndex = -1;
    // The context's first device is a CPU; the tuning does nothing then.
    // Tests set it to false after createPrograms to tune on PoCL.
    bool isCpu = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCounter = 0;
    bool dynamicGeometry = true;
    RenderParams renderParams;
    RenderSwitches renderSwitches;
    LightParams light;
    int32_t accumulationIndex = 0;
    int32_t skyWidth = 0;
    int32_t skyHeight = 0;

    qx::cl::Context* context = nullptr; // borrowed
    std::unique_ptr<qx::cl::CommandQueue> queue;
    qx::cl::Program* meshUpdateProgram = nullptr;
    qx::cl::Program* intersectProgram = nullptr;
    qx::cl::Program* debugProgram = nullptr;

    // Lookups into the programs.
    qx::cl::Kernel* skinVertsToWorld = nullptr;
    qx::cl::Kernel* rigidVertsToWorld = nullptr;
    qx::cl::Kernel* worldVertsToTris = nullptr;
    qx::cl::Kernel* intersectKD = nullptr;
    qx::cl::Kernel* intersectKDEX = nullptr;
    qx::cl::Kernel* intersectBVH = nullptr;
    qx::cl::Kernel* clearBuffersDebug = nullptr;
    qx::cl::Kernel* generatePrimaryRaysDebug = nullptr;

    // Local sizes of the intersection kernels and the shapes tried for
    // them; each list starts with the default (the runtime's choice).
    qx::cl::WorkSize wgsKD;
    std::vector<qx::cl::WorkSize> wgsKDCandidates;
    qx::cl::WorkSize wgsKDEX;
    std::vector<qx::cl::WorkSize> wgsKDEXCandidates;
    qx::cl::WorkSize wgsBVH;
    std::vector<qx::cl::WorkSize> wgsBVHCandidates;

    // Owned buffers, null while absent.
    qx::cl::Buffer* frameColorBuffer = nullptr; // width x height x 16
    qx::cl::Buffer* outputBuffer = nullptr;     // width x height x 4, RGBA8
    uint8_t* outputImage = nullptr;             // host copy of outputBuffer
    qx::cl::Buffer* skinWeightBuffer = nullptr; // 16 bytes per skinned corner
    qx::cl::Buffer* skinJointBuffer = nullptr;
    qx::cl::Buffer* jointMatrixBuffer = nullptr; // skinnedMeshCount x 32 x 64
    qx::cl::Buffer* rigidMatrixBuffer = nullptr; // rigidMeshCount x 64
    qx::cl::Buffer* dynamicVerts = nullptr;
    qx::cl::Buffer* dynamicNorms = nullptr;
    qx::cl::Buffer* dynamicTangs = nullptr;
    qx::cl::Buffer* triangleAABBs = nullptr;     // dynamicTriangleCount x 32
    qx::cl::Buffer* triangleCentroids = nullptr; // dynamicTriangleCount x 16
    qx::cl::Buffer* sceneAABB = nullptr;         // 32
    qx::cl::Buffer* cameraBuffer = nullptr;
    qx::cl::Buffer* lightBuffer = nullptr;
    qx::cl::Buffer* renderSwitchesBuffer = nullptr;
    qx::cl::Buffer* renderParamsBuffer = nullptr;
    qx::cl::Buffer* triangles = nullptr;
    qx::cl::Buffer* points = nullptr;
    qx::cl::Buffer* normals = nullptr;
    qx::cl::Buffer* tangents = nullptr;
    qx::cl::Buffer* uvs = nullptr;
    qx::cl::Buffer* matIds = nullptr;
    qx::cl::Buffer* materials = nullptr;
    qx::cl::Buffer* textureDiffuseMap = nullptr;
    qx::cl::Buffer* textureMaskMap = nullptr;
    qx::cl::Buffer* textureNormalMap = nullptr;
    // Faces +x, -x, +y, -y, +z, -z.
    qx::cl::Buffer* skybox[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    qx::cl::Buffer* kdAABB = nullptr;
    qx::cl::Buffer* kdNodePool = nullptr;
    qx::cl::Buffer* kdTriRegistry = nullptr;
    qx::cl::Buffer* kdNodeTriId = nullptr;
    qx::cl::Buffer* kdNodeAABBpp = nullptr;
    qx::cl::Buffer* kdNodeRope = nullptr;

    RaytraceSceneData* sceneData = nullptr;              // borrowed
    const qx::math::Vector4* skinWeightSource = nullptr; // borrowed
    const UInt4* skinJointSource = nullptr;              // borrowed

    qx::RTM_Reduction_AABB* reduction = nullptr; // owned
    qx::RTM_BVHBuild* bvhBuild = nullptr;        // owned

    // Test seams: the queue's properties (CL_QUEUE_PROFILING_ENABLE turns the
    // queue's timeline on, which names every launch) and the tuning's clock.
    cl_command_queue_properties queueProperties = 0;
    const qx::Clock* clock = &qx::monotonicClock();
};
