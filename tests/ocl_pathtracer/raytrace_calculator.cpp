/*
 * Runs the device side of the path tracer for one OpenCL context: it builds the kernels, loads the
 * scene files into buffers, poses the moving triangles and picks work-group shapes for the
 * intersection kernels. The calls build on one another: createPrograms supplies the context and
 * queue, loadSceneData fills the scene file buffers, and createSceneBuffers makes the frame-sized
 * and dynamic-geometry buffers and connects them to the two modules. After that, a frame goes
 * through setCamera, uploadMatrices and updateGeometry, and readOutput brings the output buffer
 * back to host memory. The buffers, programs and modules are raw pointers held in members, and
 * each group has a release method that its create or load method calls first, so set-up can be
 * repeated.
 */
#include <ocl_pathtracer/raytrace_calculator.h>

#include <ocl_pathtracer/scenedata/scene_data_check.h>
#include <ocl_pathtracer/scenedata/scene_file_table.h>

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/files.h>

#include <zo/format.h>
#include <zo/log.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

using qx::cl::Buffer;
using qx::cl::KernelArgs;
using qx::cl::WorkSize;

const char* const RaytraceRHXCalculator::kSceneDataFolder = rtscene::kSceneDataFolder;
// Ends in a slash because kernelFiles joins it to a file name without adding a separator.
const char* const RaytraceRHXCalculator::kKernelFolder = "src_cl/desktop/rt_rhx/";

namespace {

// Work-group size handed to the allocate call of both the reduction and the BVH module.
const int32_t kModuleWorkGroupSize = 128;
// Shapes tried for an intersection kernel that allows work groups of at
// least kTunedGroupSize items, after the default.
const size_t kTunedGroupSize = 128;

// Takes the pointer by reference and nulls it, so releasing twice is harmless and the require
// checks see the object as gone.
template <class T> void destroy(T*& object)
{
    delete object;
    object = nullptr;
}

// Raises the framework's error for an operation called before what it needs
// exists.
void require(const void* member, const char* message)
{
    if (!member)
        throw qx::cl::Exception(message, QX_SOURCE_FILE, __LINE__);
}

// Prefixes each name with the kernel folder and keeps the given order.
std::vector<std::string> kernelFiles(std::initializer_list<const char*> names)
{
    std::vector<std::string> files;
    for (const char* name : names)
        files.push_back(std::string(RaytraceRHXCalculator::kKernelFolder) + name);
    return files;
}

// What a scene data file must hold at least, in elements; 0: no minimum.
struct FileEntry {
    const char* name;
    // Size in bytes that file lengths are divided by; leftover bytes at the end are not loaded.
    size_t elementSize;
    cl_mem_flags flags;
    uint64_t minimumElements;
};

// Reads a whole scene data file into a new buffer, whole elements only.
// The length (at most kMaxSceneFileBytes) and the element count (against
// the minimum) are checked before the file is read and the buffer exists.
// keep: receives the file's bytes for the index check.
Buffer* loadFile(qx::cl::Context* context, const FileEntry& def, std::vector<char>* keep = nullptr)
{
    // The path in the messages is the read path, a slash, the scene data folder and the file name;
    // the folder and the name are joined directly.
    const std::string& base = qx::Paths::instance()->readPath;
    const std::string name = std::string(RaytraceRHXCalculator::kSceneDataFolder) + def.name;
    uint64_t size = 0;
    std::unique_ptr<std::istream> stream = qx::openInputFileWithSize(base, name, size);
    if (size > RaytraceRHXCalculator::kMaxSceneFileBytes)
        throw std::runtime_error(
            zo::format::str("Scene data file %s holds %s bytes, above the bound of %s bytes",
                            base + "/" + name, size, RaytraceRHXCalculator::kMaxSceneFileBytes));
    // Integer division drops a partial last element: a 100-byte file of 48-byte elements counts as
    // 2, and 96 bytes are read. The count must also fit 32 bits.
    const uint64_t count = size / def.elementSize;
    if (count < def.minimumElements || count > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error(
            zo::format::str("Scene data file %s holds %s elements of %s bytes; the scene needs at least %s",
                            base + "/" + name, count, def.elementSize, def.minimumElements));
    const size_t bytes = size_t(count) * def.elementSize;
    std::vector<char> host(bytes);
    if (bytes > 0 && !stream->read(host.data(), std::streamsize(bytes)))
        throw std::runtime_error("Scene data file " + base + "/" + name + " could not be read");
    stream.reset();
    // An empty file hands over a null host pointer instead of the data pointer of an empty vector.
    // Ownership passes to the caller, which stores the buffer in a member that releaseSceneData
    // frees.
    Buffer* buffer = new Buffer(context, def.flags, bytes, bytes > 0 ? host.data() : nullptr);
    if (keep)
        keep->swap(host);
    return buffer;
}

// Sums the scene data files' sizes in load order; the first file that takes
// the sum past kMaxSceneDataBytes is refused by name. Nothing is read.
void checkSceneDataTotal()
{
    // A file that is missing, not regular or unreadable adds 0 here, so this pass does not refuse
    // it.
    const std::string& base = qx::Paths::instance()->readPath;
    uint64_t total = 0;
    for (const rtscene::SceneFileEntry& file : rtscene::kSceneFiles) {
        const std::string path = base + "/" + RaytraceRHXCalculator::kSceneDataFolder + file.name;
        std::error_code error;
        const uint64_t size =
            std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
        // On failure file_size returns the largest value of its type, so the error must be tested
        // before adding; otherwise one unreadable file would wrap the sum.
        total += error ? 0 : size;
        if (total > RaytraceRHXCalculator::kMaxSceneDataBytes)
            throw std::runtime_error(zo::format::str(
                "Scene data file %s takes the scene data to %s bytes, above the bound of %s bytes for all "
                "files together",
                path, total, RaytraceRHXCalculator::kMaxSceneDataBytes));
    }
}

// Borrows the bytes without copying them; the vector must stay alive and unchanged while the view
// is in use.
rtscene::ByteView viewOf(const std::vector<char>& bytes)
{
    return rtscene::ByteView{bytes.data(), bytes.size()};
}

} // namespace

// Each candidate list starts with one default-constructed shape. tuneWorkGroupSizes relies on that
// entry being first, since it cuts the lists back to one element before adding others.
RaytraceRHXCalculator::RaytraceRHXCalculator()
    : wgsKDCandidates{WorkSize()}, wgsKDEXCandidates{WorkSize()}, wgsBVHCandidates{WorkSize()}
{
}

// Buffers go before programs because releaseSceneBuffers still calls into the modules that
// releasePrograms deletes. The context is not deleted here; it comes from the list passed to
// createPrograms.
RaytraceRHXCalculator::~RaytraceRHXCalculator()
{
    releaseSceneData();
    releaseSceneBuffers();
    releasePrograms();
}

// Opens the device, builds the three programs, looks up their kernels and starts the two modules.
// Calling it again replaces the modules, and the new ones have no buffers until createSceneBuffers
// runs, so that call has to follow before the next updateGeometry.
void RaytraceRHXCalculator::createPrograms(int32_t index, const std::vector<qx::cl::Context*>& contexts,
                                           const std::string& readPath, const std::string& writePath,
                                           bool binary)
{
    releasePrograms();
    contextIndex = index;
    qx::cl::OpenedDevice device = qx::cl::openDevice(std::uint32_t(index), contexts, queueProperties);
    context = device.context;
    queue = std::move(device.queue);
    isCpu = qx::cl::isCpuDevice(context->devices[0]);

    const auto build = [&](std::initializer_list<const char*> files) {
        // Held by the calculator's release list.
        return qx::cl::loadProgramSources(context, readPath, writePath, "", "", binary, kernelFiles(files),
                                          "")
            .release();
    };
    // Each program goes into its member as soon as it is built, so if a later build throws, the
    // earlier ones are still found by releasePrograms.
    meshUpdateProgram = build({"rt_types.cl", "rt_utility.cl", "rt_meshupdate.cl"});
    skinVertsToWorld = meshUpdateProgram->kernel("skinVertsToWorld");
    rigidVertsToWorld = meshUpdateProgram->kernel("rigidVertsToWorld");
    worldVertsToTris = meshUpdateProgram->kernel("worldVertsToTris");
    intersectProgram = build({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"});
    intersectKD = intersectProgram->kernel("intersectScene_KDTree");
    intersectKDEX = intersectProgram->kernel("intersectScene_KDTreeEX");
    intersectBVH = intersectProgram->kernel("intersectScene_BVH");
    debugProgram = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_debug.cl"});
    clearBuffersDebug = debugProgram->kernel("clearBuffersDebug");
    generatePrimaryRaysDebug = debugProgram->kernel("generatePrimaryRaysDebug");

    reduction = new qx::RTM_Reduction_AABB;
    reduction->init(contextIndex, context, queue.get(), readPath, writePath, kKernelFolder, binary);
    bvhBuild = new qx::RTM_BVHBuild;
    bvhBuild->init(contextIndex, context, queue.get(), readPath, writePath, kKernelFolder, binary);
}

// The modules go first because they were given the queue, which is reset last. Kernel pointers
// come from the programs and are only nulled, not deleted. Null members are accepted, so this also
// works after a partial createPrograms.
void RaytraceRHXCalculator::releasePrograms()
{
    if (reduction) {
        reduction->release();
        destroy(reduction);
    }
    if (bvhBuild) {
        bvhBuild->release();
        destroy(bvhBuild);
    }
    skinVertsToWorld = rigidVertsToWorld = worldVertsToTris = nullptr;
    intersectKD = intersectKDEX = intersectBVH = nullptr;
    clearBuffersDebug = generatePrimaryRaysDebug = nullptr;
    destroy(meshUpdateProgram);
    destroy(intersectProgram);
    destroy(debugProgram);
    queue.reset();
}

// Checks the total size first, then creates the small setting buffers, reads the files one by one
// and finally checks the indices the kernels will follow. A throw part way leaves the buffers made
// so far in their members, where the next load or the destructor frees them. Loading again deletes
// triangles and points, which the BVH module was given, so createSceneBuffers must run afterwards.
void RaytraceRHXCalculator::loadSceneData()
{
    releaseSceneData();
    require(context, "The scene data needs the calculator's programs first");
    if (!sceneData)
        throw std::runtime_error("The scene data needs the scene record first");
    checkSceneDataTotal();

    // Created without contents; setCamera has to write it before a kernel reads the camera.
    cameraBuffer = new Buffer(context, CL_MEM_READ_ONLY, sizeof(qx::rt::CameraRecord));
    // The local copies can go out of scope because CL_MEM_COPY_HOST_PTR copies the data while the
    // buffer is created. Changing light, renderSwitches or renderParams later does not by itself
    // reach these buffers.
    LightParams lightCopy = light;
    lightBuffer = new Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof(lightCopy), &lightCopy);
    RenderSwitches switchesCopy = renderSwitches;
    renderSwitchesBuffer =
        new Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof(switchesCopy), &switchesCopy);
    RenderParams paramsCopy = renderParams;
    renderParamsBuffer =
        new Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof(paramsCopy), &paramsCopy);

    const RaytraceSceneData& scene = *sceneData;
    // Widened to 64 bits before adding and multiplying, so large counts cannot wrap and slip under
    // the file minimums. With 500 triangles before the dynamic ones and 1000 dynamic ones,
    // tris.dat needs 1500 elements, points.dat 4500 and dynamicVerts.dat 3000.
    const uint64_t triangleCount = uint64_t(scene.firstDynamicTriangle) + scene.dynamicTriangleCount;
    const uint64_t dynamicCorners = uint64_t(scene.dynamicTriangleCount) * 3;
    const cl_mem_flags readOnly = CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR;
    const cl_mem_flags readWrite = CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
    // The row order matters: the loop below counts rows from 0 and uses that count as the file's
    // index in the scene file table. A row added or moved here needs the same change there, and
    // the six skybox faces must stay together in face order.
    const std::pair<FileEntry, Buffer**> files[] = {
        {{"dynamicVerts.dat", 16, readOnly, dynamicCorners}, &dynamicVerts},
        {{"dynamicNorms.dat", 16, readOnly, dynamicCorners}, &dynamicNorms},
        {{"dynamicTangs.dat", 16, readOnly, dynamicCorners}, &dynamicTangs},
        {{"tris.dat", 48, readWrite, triangleCount}, &triangles},
        {{"points.dat", 16, readWrite, triangleCount * 3}, &points},
        {{"normals.dat", 16, readWrite, triangleCount * 3}, &normals},
        {{"tangents.dat", 16, readWrite, triangleCount * 3}, &tangents},
        {{"uvs.dat", 8, readOnly, 0}, &uvs},
        {{"matIds.dat", 4, readOnly, 0}, &matIds},
        {{"materials.dat", 64, readOnly, 0}, &materials},
        {{"textureDiffuseMap.dat", 4, readOnly, 0}, &textureDiffuseMap},
        {{"textureMaskMap.dat", 4, readOnly, 0}, &textureMaskMap},
        {{"textureNormalMap.dat", 4, readOnly, 0}, &textureNormalMap},
        {{"skybox_x_pos.dat", 4, readOnly, 0}, &skybox[0]},
        {{"skybox_x_neg.dat", 4, readOnly, 0}, &skybox[1]},
        {{"skybox_y_pos.dat", 4, readOnly, 0}, &skybox[2]},
        {{"skybox_y_neg.dat", 4, readOnly, 0}, &skybox[3]},
        {{"skybox_z_pos.dat", 4, readOnly, 0}, &skybox[4]},
        {{"skybox_z_neg.dat", 4, readOnly, 0}, &skybox[5]},
    };
    // The files whose indices the kernels follow are kept until all are read.
    std::vector<char> kept[rtscene::kSceneFileCount];
    int index = 0;
    for (const auto& file : files) {
        // A cancelled test stops between two files, some of which hold
        // hundreds of megabytes.
        qx::throwIfCancelled();
        // Bytes are kept only from the uvs file onwards; the vertex and triangle files before it
        // are dropped from host memory once their buffers exist.
        const bool indexed = index >= rtscene::kUvsFile;
        *file.second = loadFile(context, file.first, indexed ? &kept[index] : nullptr);
        ++index;
    }

    // The kd-tree's box: its first 32 bytes, whatever the file's length.
    {
        // Read directly instead of through loadFile, because a longer file is accepted and just
        // its start is used.
        const std::string& base = qx::Paths::instance()->readPath;
        const std::string name = std::string(kSceneDataFolder) + "kdaabb.dat";
        std::unique_ptr<std::istream> stream = qx::openInputFile(base, name);
        qx::rt::AABB box;
        if (!stream->read(reinterpret_cast<char*>(&box), sizeof(box)))
            throw std::runtime_error("Scene data file " + base + "/" + name + " holds fewer than 32 bytes");
        kdAABB = new Buffer(context, readOnly, sizeof(box), &box);
        const char* bytes = reinterpret_cast<const char*>(&box);
        kept[rtscene::kKdAABBFile].assign(bytes, bytes + sizeof(box));
    }

    const std::pair<FileEntry, Buffer**> kdFiles[] = {
        {{"kdnodepool.dat", 8, readOnly, 0}, &kdNodePool},
        {{"kdtriregistry.dat", 4, readOnly, 0}, &kdTriRegistry},
        {{"kdnodetriid.dat", 4, readOnly, 0}, &kdNodeTriId},
        {{"kdnodeAABBpp.dat", 4, readOnly, 0}, &kdNodeAABBpp},
        {{"kdnoderope.dat", 4, readOnly, 0}, &kdNodeRope},
    };
    // Set explicitly because the box was stored in its own slot without advancing the counter.
    // These rows must also follow the table's order.
    index = rtscene::kKdNodePoolFile;
    for (const auto& file : kdFiles) {
        qx::throwIfCancelled();
        *file.second = loadFile(context, file.first, &kept[index++]);
    }

    // The views point into kept, so kept has to live until checkSceneIndices returns.
    rtscene::IndexedFiles indexed;
    indexed.kdAABB = viewOf(kept[rtscene::kKdAABBFile]);
    indexed.kdNodePool = viewOf(kept[rtscene::kKdNodePoolFile]);
    indexed.kdTriRegistry = viewOf(kept[rtscene::kKdTriRegistryFile]);
    indexed.kdNodeTriId = viewOf(kept[rtscene::kKdNodeTriIdFile]);
    indexed.kdNodeAABBpp = viewOf(kept[rtscene::kKdNodeAABBppFile]);
    indexed.kdNodeRope = viewOf(kept[rtscene::kKdNodeRopeFile]);
    indexed.uvs = viewOf(kept[rtscene::kUvsFile]);
    indexed.matIds = viewOf(kept[rtscene::kMatIdsFile]);
    indexed.materials = viewOf(kept[rtscene::kMaterialsFile]);
    indexed.textureDiffuseMap = viewOf(kept[rtscene::kTextureDiffuseMapFile]);
    indexed.textureMaskMap = viewOf(kept[rtscene::kTextureMaskMapFile]);
    indexed.textureNormalMap = viewOf(kept[rtscene::kTextureNormalMapFile]);
    for (int face = 0; face < 6; ++face)
        indexed.skybox[face] = viewOf(kept[rtscene::kSkyboxFirstFile + face]);
    // An empty result means the indices are in order. Otherwise the text is appended straight
    // after the folder in the message, so it has to begin with the file's name.
    const std::string fault =
        rtscene::checkSceneIndices(indexed, scene.firstDynamicTriangle, uint32_t(triangleCount));
    if (!fault.empty())
        throw std::runtime_error("Scene data file " + qx::Paths::instance()->readPath + "/" +
                                 kSceneDataFolder + fault);
}

// A buffer added to loadSceneData must be listed here as well, or it leaks on a reload and in the
// destructor.
void RaytraceRHXCalculator::releaseSceneData()
{
    for (Buffer** buffer : {&cameraBuffer,
                            &lightBuffer,
                            &renderSwitchesBuffer,
                            &renderParamsBuffer,
                            &dynamicVerts,
                            &dynamicNorms,
                            &dynamicTangs,
                            &triangles,
                            &points,
                            &normals,
                            &tangents,
                            &uvs,
                            &matIds,
                            &materials,
                            &textureDiffuseMap,
                            &textureMaskMap,
                            &textureNormalMap,
                            &kdAABB,
                            &kdNodePool,
                            &kdTriRegistry,
                            &kdNodeTriId,
                            &kdNodeAABBpp,
                            &kdNodeRope})
        destroy(*buffer);
    for (Buffer*& face : skybox)
        destroy(face);
}

// Needs loadSceneData to have run as well as createPrograms, since triangles and points are handed
// to the BVH module here. Run it again after the frame size, the scene record or the scene data
// changes.
void RaytraceRHXCalculator::createSceneBuffers()
{
    releaseSceneBuffers();
    require(reduction, "The scene buffers need the calculator's programs first");
    require(bvhBuild, "The scene buffers need the calculator's programs first");
    require(sceneData, "The scene buffers need the scene record first");
    // The product is formed in 64 bits so the test itself cannot overflow: 65536 x 32768 gives
    // 2147483648, one above the int32 limit, and is refused.
    if (width <= 0 || height <= 0 || int64_t(width) * height > std::numeric_limits<int32_t>::max())
        throw qx::cl::Exception("The frame size must be positive and its pixel count an int32",
                                QX_SOURCE_FILE, __LINE__);
    const RaytraceSceneData& scene = *sceneData;
    const size_t pixels = size_t(width) * size_t(height);

    // Sixteen bytes per pixel for colour and four for output: 1024 x 576 is 589824 pixels, so
    // 9437184 and 2359296 bytes.
    frameColorBuffer = new Buffer(context, CL_MEM_READ_WRITE, pixels * 16);
    // Write-only restricts the kernels, not the host, so readOutput can still read it.
    outputBuffer = new Buffer(context, CL_MEM_WRITE_ONLY, pixels * 4);
    // The empty parentheses zero the array, so the image is defined before the first readOutput.
    outputImage = new uint8_t[pixels * 4]();

    const size_t corners = size_t(scene.skinnedTriangleCount) * 3;
    // The skinning kernel reads the joint matrices these indices name.
    const uint64_t jointMatrixCount = uint64_t(scene.skinnedMeshCount) * 32;
    for (size_t c = 0; skinJointSource && c < corners; ++c) {
        const UInt4& j = skinJointSource[c];
        for (uint32_t joint : {j.x, j.y, j.z, j.w}) {
            if (joint >= jointMatrixCount)
                throw std::runtime_error(zo::format::str("Skinned corner %s names joint matrix %s of %s", c,
                                                         joint, jointMatrixCount));
        }
    }
    // The const_cast only satisfies the parameter type: with CL_MEM_COPY_HOST_PTR the source is
    // read and not modified. Each corner has four weights and four joint indices, 16 bytes each.
    skinWeightBuffer = new Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, corners * 16,
                                  const_cast<qx::math::Vector4*>(skinWeightSource));
    skinJointBuffer = new Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, corners * 16,
                                 const_cast<UInt4*>(skinJointSource));
    // Sized for 32 matrices of 64 bytes per skinned mesh and left unfilled until uploadMatrices.
    jointMatrixBuffer = new Buffer(context, CL_MEM_READ_ONLY, size_t(scene.skinnedMeshCount) * 32 * 64);
    rigidMatrixBuffer = new Buffer(context, CL_MEM_READ_ONLY, size_t(scene.rigidMeshCount) * 64);

    const size_t dynamicCount = scene.dynamicTriangleCount;
    // These buffers cover dynamic triangles only, so their element 0 belongs to
    // firstDynamicTriangle, not to triangle 0 of the scene.
    triangleAABBs = new Buffer(context, CL_MEM_READ_WRITE, dynamicCount * 32);
    triangleCentroids = new Buffer(context, CL_MEM_READ_WRITE, dynamicCount * 16);
    sceneAABB = new Buffer(context, CL_MEM_READ_WRITE, 32);

    // Both modules get the same triangle count. They share sceneAABB, which the reduction produces
    // from triangleAABBs and the BVH build then takes as input.
    reduction->allocate(int32_t(dynamicCount), kModuleWorkGroupSize);
    reduction->setBuffers(triangleAABBs, sceneAABB);
    bvhBuild->allocate(int32_t(dynamicCount), kModuleWorkGroupSize);
    bvhBuild->setBuffers(sceneAABB, int32_t(scene.firstDynamicTriangle), triangles, points, triangleAABBs,
                         triangleCentroids);
}

// The modules may already be gone or not yet made, hence the null tests. They keep their own
// existence here and drop just their buffers, ready for another allocate.
void RaytraceRHXCalculator::releaseSceneBuffers()
{
    for (Buffer** buffer :
         {&frameColorBuffer, &outputBuffer, &skinWeightBuffer, &skinJointBuffer, &jointMatrixBuffer,
          &rigidMatrixBuffer, &triangleAABBs, &triangleCentroids, &sceneAABB})
        destroy(*buffer);
    delete[] outputImage;
    outputImage = nullptr;
    if (reduction)
        reduction->releaseBuffers();
    if (bvhBuild)
        bvhBuild->releaseBuffers();
}

// Packs the eye and the four corner ray directions into cameraRecord and writes that to the buffer
// made by loadSceneData.
void RaytraceRHXCalculator::setCamera(const qx::math::RaytraceCamera& camera)
{
    require(cameraBuffer, "The camera needs the scene data first");
    cameraRecord.eye = camera.eye();
    for (int i = 0; i < 4; ++i)
        cameraRecord.corners[i] = camera.rays[i].direction;
    QX_CL_CHECK(queue->write(cameraBuffer, &cameraRecord));
}

// The write calls pass no length, so the arrays have to match the buffers from createSceneBuffers:
// 32 matrices per skinned mesh, in mesh order, and one per rigid mesh. Without dynamic geometry
// the pointers are not touched.
void RaytraceRHXCalculator::uploadMatrices(const qx::math::Matrix4* jointMatrices,
                                           const qx::math::Matrix4* rigidMatrices)
{
    if (!dynamicGeometry)
        return;
    require(jointMatrixBuffer, "The matrices need the scene buffers first");
    QX_CL_CHECK(queue->write(jointMatrixBuffer, jointMatrices));
    QX_CL_CHECK(queue->write(rigidMatrixBuffer, rigidMatrices));
}

// Launches one vertex kernel per non-empty mesh, then derives triangle boxes and centroids,
// reduces the boxes to one scene box and builds the BVH. It does not wait for the queue itself; a
// caller that needs the work completed calls finish. Upload the matrices for the pose first.
void RaytraceRHXCalculator::updateGeometry()
{
    if (!dynamicGeometry)
        return;
    require(triangleAABBs, "The geometry update needs the scene buffers first");
    const RaytraceSceneData& scene = *sceneData;
    // Counts skinned triangles, not corners, across the meshes of all actors: meshes of 100 and 40
    // triangles start at 0 and 100. The weight and joint sources must therefore be laid out in
    // this same traversal order.
    uint32_t skinOffset = 0;
    uint32_t rigidIndex = 0;
    for (const RHXActorDesc& actor : scene.actorDescs) {
        for (const RHXMeshDesc& mesh : actor.skinnedMeshes) {
            // A mesh without triangles has nothing to move; a launch of no
            // work items would be refused.
            if (mesh.triangleCount > 0) {
                KernelArgs args(skinVertsToWorld);
                // The two offsets address different buffers: the dynamic source files hold no
                // static triangles, while points, normals and tangents cover the whole scene. With
                // 1000 static triangles, a mesh starting at 1200 has source offset 200 and target
                // offset 1200.
                args << uint32_t(mesh.firstTriangle - scene.staticTriangleCount) << mesh.firstTriangle
                     << skinOffset << dynamicVerts << dynamicNorms << dynamicTangs << skinWeightBuffer
                     << skinJointBuffer << jointMatrixBuffer << points << normals << tangents;
                QX_CL_CHECK(args.error());
                // One work item per corner, so 100 triangles launch 300 items.
                QX_CL_CHECK(
                    queue->enqueueKernelGlobal(skinVertsToWorld, WorkSize(mesh.triangleCount * 3, 1, 1)));
            }
            skinOffset += mesh.triangleCount;
        }
        for (const RHXMeshDesc& mesh : actor.rigidMeshes) {
            if (mesh.triangleCount > 0) {
                KernelArgs args(rigidVertsToWorld);
                args << uint32_t(mesh.firstTriangle - scene.staticTriangleCount) << mesh.firstTriangle
                     << rigidIndex << dynamicVerts << dynamicNorms << dynamicTangs << rigidMatrixBuffer
                     << points << normals << tangents;
                QX_CL_CHECK(args.error());
                QX_CL_CHECK(
                    queue->enqueueKernelGlobal(rigidVertsToWorld, WorkSize(mesh.triangleCount * 3, 1, 1)));
            }
            // Advances for an empty mesh too, because each rigid mesh has its own matrix slot;
            // skipping one would shift the matrices of the meshes after it.
            rigidIndex += 1;
        }
    }
    // Comes after the mesh launches because it works from the points they pose, with one work item
    // per dynamic triangle.
    KernelArgs args(worldVertsToTris);
    args << scene.firstDynamicTriangle << points << triangleAABBs << triangleCentroids;
    QX_CL_CHECK(args.error());
    QX_CL_CHECK(queue->enqueueKernelGlobal(worldVertsToTris, WorkSize(scene.dynamicTriangleCount, 1, 1)));
    // The reduction has to run before the build, which takes the scene box it produces.
    reduction->run();
    bvhBuild->run();
}

// Times each candidate shape for the three intersection kernels and leaves the fastest in wgsKD,
// wgsKDEX and wgsBVH. On a CPU device the shapes stay as they are. The camera should be set
// beforehand, since the timed rays are generated from cameraBuffer.
void RaytraceRHXCalculator::tuneWorkGroupSizes()
{
    if (isCpu)
        return;
    require(frameColorBuffer, "The tuning needs the scene buffers first");
    require(kdNodeRope, "The tuning needs the scene data first");

    struct Tuned {
        const char* name;
        qx::cl::Kernel* kernel;
        WorkSize* shape;
        std::vector<WorkSize>* candidates;
    };
    const Tuned tuned[] = {{"wgsKD", intersectKD, &wgsKD, &wgsKDCandidates},
                           {"wgsKDEX", intersectKDEX, &wgsKDEX, &wgsKDEXCandidates},
                           {"wgsBVH", intersectBVH, &wgsBVH, &wgsBVHCandidates}};
    for (const Tuned& k : tuned) {
        // A second tuning tries the same shapes again, not a longer list.
        k.candidates->resize(1);
        // 16 x 8 and 8 x 16 both need 128 items, so a kernel limited to 64 keeps just the default,
        // while one allowing 256 gets four candidates.
        if (k.kernel->maxWorkGroupSize >= kTunedGroupSize) {
            k.candidates->push_back(WorkSize(16, 8));
            k.candidates->push_back(WorkSize(8, 16));
            k.candidates->push_back(WorkSize(8, 8));
        }
    }

    const size_t pixels = size_t(width) * size_t(height);
    // Scratch buffers for the tuning, 116 bytes per pixel together, or about 68 MB at 1024 x 576.
    // They are freed on return while the intersection kernels still have them as arguments, so
    // setIntersectionArgs must be called with other buffers before those kernels are launched
    // again.
    std::unique_ptr<Buffer> rays(new Buffer(context, CL_MEM_READ_WRITE, pixels * 32));
    std::unique_ptr<Buffer> flags(new Buffer(context, CL_MEM_READ_WRITE, pixels * 4));
    std::unique_ptr<Buffer> states(new Buffer(context, CL_MEM_READ_WRITE, pixels * 64));
    std::unique_ptr<Buffer> hits(new Buffer(context, CL_MEM_READ_WRITE, pixels * 16));

    // Bound once, because these two kernels use the same buffers for every shape tried.
    KernelArgs clearArgs(clearBuffersDebug);
    clearArgs << hits.get() << frameColorBuffer;
    QX_CL_CHECK(clearArgs.error());
    KernelArgs rayArgs(generatePrimaryRaysDebug);
    rayArgs << cameraBuffer << flags.get() << rays.get() << states.get();
    QX_CL_CHECK(rayArgs.error());

    // The geometry is posed and finished up front so that its cost does not fall into a timed
    // interval.
    updateGeometry();
    finish();

    const WorkSize frame{size_t(width), size_t(height)};
    for (const Tuned& k : tuned) {
        // Without dynamic geometry updateGeometry builds no tree, so there is nothing for the BVH
        // kernel to traverse and its shape is left alone.
        if (k.kernel == intersectBVH && !dynamicGeometry)
            continue;
        setIntersectionArgs(k.kernel, flags.get(), rays.get(), hits.get());

        // Clears the hits and regenerates the rays before each intersection, so every launch
        // starts from the same input. The shape is read through the pointer at call time and
        // follows the candidate being tried.
        const auto pass = [&]() {
            cl_int error = queue->enqueueKernel(clearBuffersDebug, frame, WorkSize::nullRange);
            // Combining with OR keeps a failure nonzero, as success is 0, but the merged number
            // may not name the cause: -4 and -5 combine to -1.
            error |= queue->enqueueKernel(generatePrimaryRaysDebug, frame, WorkSize::nullRange);
            error |= queue->enqueueKernel(k.kernel, frame, *k.shape);
            return error;
        };
        // Starts at the maximum so the first measurement wins, and the strict comparison below
        // keeps the earlier shape on a tie: times of 900, 850, 850 and 870 choose index 1.
        uint32_t best = std::numeric_limits<uint32_t>::max();
        size_t chosen = 0;
        for (size_t i = 0; i < k.candidates->size(); ++i) {
            // A cancelled test stops between two shapes.
            qx::throwIfCancelled();
            *k.shape = (*k.candidates)[i];
            // An untimed pass first, finished before the clock starts, so first-launch costs are
            // not charged to the shape.
            cl_int error = pass();
            error |= queue->finish();
            QX_CL_CHECK(error);
            qx::Timer timer(*clock);
            timer.reset();
            timer.start();
            error = pass();
            error |= pass();
            error |= pass();
            // Must stay inside the timed interval: enqueueing can return before the device has
            // done the work.
            error |= queue->finish();
            timer.stop();
            QX_CL_CHECK(error);
            // Total microseconds of the three passes, including clearing and ray generation, which
            // are the same for each shape. It is logged undivided, so 12345 prints as 12.345 ms.
            const uint32_t t = uint32_t(timer.elapsedUs());
            zo::log::Logger::log(zo::log::kInfo, zo::format::str(std::string("tune ") + k.name + " %s x %s",
                                                                 k.shape->x(), k.shape->y()));
            zo::log::Logger::log(zo::log::kInfo, zo::format::str("\t%s ms", float(double(t) / 1000.0)));
            if (t < best) {
                best = t;
                chosen = i;
            }
        }
        *k.shape = (*k.candidates)[chosen];
        zo::log::Logger::log(zo::log::kInfo, zo::format::str(std::string("best ") + k.name + " %s x %s",
                                                             k.shape->x(), k.shape->y()));
        zo::log::Logger::log(zo::log::kInfo, "\n");
    }
}

// Arguments are bound by position, so the order here must match each kernel's signature: flags,
// rays and triangles first, the acceleration structure in the middle and the hits last. The BVH
// branch needs the buffers that createSceneBuffers had the module allocate.
void RaytraceRHXCalculator::setIntersectionArgs(qx::cl::Kernel* kernel, Buffer* flags, Buffer* rays,
                                                Buffer* hits)
{
    KernelArgs args(kernel);
    args << flags << rays << triangles;
    if (kernel == intersectBVH) {
        args << bvhBuild->getMortonPairs() << bvhBuild->getNodeAABBs() << bvhBuild->getNodeRecords()
             << bvhBuild->getInnerNodeCount() << int32_t(sceneData->firstDynamicTriangle);
    } else {
        // The EX variant takes the texture coordinates, materials and mask map between the
        // triangles and the kd-tree.
        if (kernel == intersectKDEX)
            args << uvs << matIds << materials << textureMaskMap;
        args << kdAABB << kdNodePool << kdTriRegistry << kdNodeTriId << kdNodeAABBpp << kdNodeRope;
    }
    args << hits;
    QX_CL_CHECK(args.error());
}

// Blocks until the work queued so far has completed and throws on an error.
void RaytraceRHXCalculator::finish()
{
    QX_CL_CHECK(queue->finish());
}

// Copies the output buffer into outputImage, four bytes per pixel. The array belongs to the
// calculator and is replaced by the next createSceneBuffers, so pointers to it must not be kept
// across that call.
void RaytraceRHXCalculator::readOutput()
{
    require(outputBuffer, "The output needs the scene buffers first");
    QX_CL_CHECK(queue->read(outputBuffer, outputImage));
}
