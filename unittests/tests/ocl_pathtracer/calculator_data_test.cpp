// The calculator's scene data files on PoCL, written small into a temporary
// read path: every file becomes one buffer of whole elements holding the
// file's first bytes, the record buffers carry the settings records, a
// missing file stops the load with the buffers made so far, files too
// short for the scene are refused by name before their buffer exists,
// indices outside their arrays by name once all are read, and loading again
// or releasing leaves exactly one set or none.

#include "calculator_fixture.h"

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using pttest::SceneFiles;
using qx::rt::KdNode;

const cl_mem_flags kReadOnly = CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR;
const cl_mem_flags kReadWrite = CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;

struct FileBuffer {
    std::string name;
    size_t elementSize;
    cl_mem_flags flags;
    qx::cl::Buffer* buffer;
};

// The file buffers in load order, with their element sizes and flags.
std::vector<FileBuffer> fileBuffers(const RaytraceRHXCalculator& c)
{
    return {{"dynamicVerts.dat", 16, kReadOnly, c.dynamicVerts},
            {"dynamicNorms.dat", 16, kReadOnly, c.dynamicNorms},
            {"dynamicTangs.dat", 16, kReadOnly, c.dynamicTangs},
            {"tris.dat", 48, kReadWrite, c.triangles},
            {"points.dat", 16, kReadWrite, c.points},
            {"normals.dat", 16, kReadWrite, c.normals},
            {"tangents.dat", 16, kReadWrite, c.tangents},
            {"uvs.dat", 8, kReadOnly, c.uvs},
            {"matIds.dat", 4, kReadOnly, c.matIds},
            {"materials.dat", 64, kReadOnly, c.materials},
            {"textureDiffuseMap.dat", 4, kReadOnly, c.textureDiffuseMap},
            {"textureMaskMap.dat", 4, kReadOnly, c.textureMaskMap},
            {"textureNormalMap.dat", 4, kReadOnly, c.textureNormalMap},
            {"skybox_x_pos.dat", 4, kReadOnly, c.skybox[0]},
            {"skybox_x_neg.dat", 4, kReadOnly, c.skybox[1]},
            {"skybox_y_pos.dat", 4, kReadOnly, c.skybox[2]},
            {"skybox_y_neg.dat", 4, kReadOnly, c.skybox[3]},
            {"skybox_z_pos.dat", 4, kReadOnly, c.skybox[4]},
            {"skybox_z_neg.dat", 4, kReadOnly, c.skybox[5]},
            {"kdaabb.dat", 32, kReadOnly, c.kdAABB},
            {"kdnodepool.dat", 8, kReadOnly, c.kdNodePool},
            {"kdtriregistry.dat", 4, kReadOnly, c.kdTriRegistry},
            {"kdnodetriid.dat", 4, kReadOnly, c.kdNodeTriId},
            {"kdnodeAABBpp.dat", 4, kReadOnly, c.kdNodeAABBpp},
            {"kdnoderope.dat", 4, kReadOnly, c.kdNodeRope}};
}

// The record buffers, then the file buffers, that exist.
int aliveBuffers(const RaytraceRHXCalculator& c)
{
    int alive = 0;
    for (qx::cl::Buffer* record :
         {c.cameraBuffer, c.lightBuffer, c.renderSwitchesBuffer, c.renderParamsBuffer})
        alive += record != nullptr;
    for (const FileBuffer& file : fileBuffers(c))
        alive += file.buffer != nullptr;
    return alive;
}

// Buffers hold a reference to their context: with no other objects on it,
// the context's count is one plus the live buffers.
cl_uint contextReferences(qx::cl::Context* context)
{
    cl_uint count = 0;
    EXPECT_EQ(CL_SUCCESS, qx::cl::clGetContextInfo(context->handle, CL_CONTEXT_REFERENCE_COUNT, sizeof(count),
                                                   &count, nullptr));
    return count;
}

class CalculatorDataTest : public pttest::CalculatorFixture {
protected:
    void SetUp() override
    {
        pttest::CalculatorFixture::SetUp();
        calculator.context = context.get();
        calculator.setSceneData(&scene);
    }

    // One static triangle and one skinned triangle: two triangles of six
    // corners.
    RaytraceSceneData scene = pttest::makeScene(1, {{{true, 1}}});
    SceneFiles files{scene, random};
    RaytraceRHXCalculator calculator;
};

TEST_F(CalculatorDataTest, EveryFileBecomesOneBufferOfWholeElements)
{
    // A trailing partial element is never read; of the kd box only the
    // first 32 bytes are.
    files.files["points.dat"] += "tail";
    ASSERT_EQ(100u, files.files["points.dat"].size());
    files.files["kdaabb.dat"] += std::string(32, '\x7f');
    files.write(dir.path());
    LightParams light;
    light.position[0] = 8.5f;
    light.direction[3] = -2.0f;
    RenderSwitches switches;
    switches.bounceCount = 2;
    switches.reserved[2] = 7;
    RenderParams params;
    params.values[5] = 2.5f;
    calculator.setLight(light);
    calculator.setRenderSwitches(switches);
    calculator.setRenderParams(params);

    calculator.loadSceneData();

    ASSERT_EQ(29, aliveBuffers(calculator));
    EXPECT_EQ(96u, calculator.points->size);
    EXPECT_EQ(32u, calculator.kdAABB->size);
    for (const FileBuffer& file : fileBuffers(calculator)) {
        const std::string& bytes = files.files[file.name];
        const size_t expected =
            file.name == "kdaabb.dat" ? 32 : bytes.size() / file.elementSize * file.elementSize;
        ASSERT_NE(nullptr, file.buffer) << file.name;
        EXPECT_EQ(expected, file.buffer->size) << file.name;
        EXPECT_EQ(file.flags, file.buffer->flags) << file.name;
        EXPECT_EQ(bytes.substr(0, expected), readBack(file.buffer)) << file.name;
    }

    EXPECT_EQ(80u, calculator.cameraBuffer->size);
    EXPECT_EQ(cl_mem_flags(CL_MEM_READ_ONLY), calculator.cameraBuffer->flags);
    const struct {
        qx::cl::Buffer* buffer;
        const void* record;
        size_t size;
    } records[] = {{calculator.lightBuffer, &light, 64},
                   {calculator.renderSwitchesBuffer, &switches, 32},
                   {calculator.renderParamsBuffer, &params, 24}};
    for (const auto& record : records) {
        EXPECT_EQ(kReadOnly, record.buffer->flags);
        EXPECT_EQ(std::string(static_cast<const char*>(record.record), record.size), readBack(record.buffer));
    }
}

TEST_F(CalculatorDataTest, AMissingFileStopsTheLoadWithTheBuffersMadeSoFar)
{
    files.missing.insert("uvs.dat");
    files.write(dir.path());
    const cl_uint before = contextReferences(context.get());
    try {
        calculator.loadSceneData();
        FAIL() << "loaded without uvs.dat";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("File not found: " + scenePath("uvs.dat"), error.what());
    }
    // The four records and the seven files before "uvs.dat".
    EXPECT_EQ(11, aliveBuffers(calculator));
    EXPECT_EQ(before + 11, contextReferences(context.get()));
    calculator.releaseSceneData();
    EXPECT_EQ(0, aliveBuffers(calculator));
    EXPECT_EQ(before, contextReferences(context.get()));
}

TEST_F(CalculatorDataTest, AFileLongerThanTheBoundIsRefusedByNameBeforeItIsRead)
{
    files.write(dir.path());
    // Sparse: one byte past the bound without its bytes on disk.
    std::filesystem::resize_file(scenePath("uvs.dat"), RaytraceRHXCalculator::kMaxSceneFileBytes + 1);
    try {
        calculator.loadSceneData();
        FAIL() << "loaded an overlong uvs.dat";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("Scene data file " + scenePath("uvs.dat") + " holds " +
                      std::to_string(RaytraceRHXCalculator::kMaxSceneFileBytes + 1) +
                      " bytes, above the bound of " +
                      std::to_string(RaytraceRHXCalculator::kMaxSceneFileBytes) + " bytes",
                  error.what());
    }
    // The four records and the seven files before "uvs.dat".
    EXPECT_EQ(11, aliveBuffers(calculator));
    calculator.releaseSceneData();
    EXPECT_EQ(0, aliveBuffers(calculator));
}

// The files together hold at most kMaxSceneDataBytes: their sizes are summed
// in load order before any buffer exists, and the file that takes the sum
// past the bound is named. Sparse files of the per-file bound, so that the
// sum crosses at a known file without bytes on disk.
TEST_F(CalculatorDataTest, FilesTogetherPastTheirBoundAreRefusedByNameBeforeAnyIsRead)
{
    const uint64_t bound = RaytraceRHXCalculator::kMaxSceneDataBytes;
    const uint64_t file = RaytraceRHXCalculator::kMaxSceneFileBytes;
    ASSERT_EQ(0u, bound % file);
    const struct {
        std::vector<std::string> full; // files grown to the per-file bound
        std::string crossing;
    } cases[] = {
        // The small files before the four full ones take the sum past the
        // bound at the fourth.
        {{"tris.dat", "points.dat", "normals.dat", "tangents.dat"}, "tangents.dat"},
        // The kd-tree's files count, its box too.
        {{"uvs.dat", "skybox_z_neg.dat", "kdnodepool.dat", "kdnoderope.dat"}, "kdnoderope.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crossing);
        files.write(dir.path());
        uint64_t before = 0;
        for (const std::string& name : c.full)
            std::filesystem::resize_file(scenePath(name), file);
        for (const FileBuffer& entry : fileBuffers(calculator)) {
            before += std::filesystem::file_size(scenePath(entry.name));
            if (entry.name == c.crossing)
                break;
        }
        ASSERT_EQ(bound / file, c.full.size());
        try {
            calculator.loadSceneData();
            FAIL() << "loaded " << before << " bytes";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ("Scene data file " + scenePath(c.crossing) + " takes the scene data to " +
                          std::to_string(before) + " bytes, above the bound of " + std::to_string(bound) +
                          " bytes for all files together",
                      error.what());
        }
        EXPECT_EQ(0, aliveBuffers(calculator));
    }
}

TEST_F(CalculatorDataTest, ACancelledTestStopsTheLoadBeforeItsNextFile)
{
    files.write(dir.path());
    const std::atomic<bool> cancelled{true};
    const qx::CancelScope scope(cancelled);
    EXPECT_THROW(calculator.loadSceneData(), qx::Cancelled);
    EXPECT_EQ(4, aliveBuffers(calculator)) << "the four records, no file";
    calculator.releaseSceneData();
    EXPECT_EQ(0, aliveBuffers(calculator));
}

TEST_F(CalculatorDataTest, LoadingAgainKeepsOneSetAndReleasingTwiceIsHarmless)
{
    files.write(dir.path());
    const cl_uint before = contextReferences(context.get());
    // Before any load, a release does nothing.
    calculator.releaseSceneData();
    EXPECT_EQ(before, contextReferences(context.get()));

    calculator.loadSceneData();
    calculator.loadSceneData();
    EXPECT_EQ(29, aliveBuffers(calculator));
    EXPECT_EQ(before + 29, contextReferences(context.get()));
    calculator.releaseSceneData();
    calculator.releaseSceneData();
    EXPECT_EQ(0, aliveBuffers(calculator));
    EXPECT_EQ(before, contextReferences(context.get()));
}

struct ShortFileCase {
    const char* name;
    const char* file;
    size_t bytes;
    // Buffers that exist after the refusal: the four records and the files
    // before this one.
    int alive;
};

void PrintTo(const ShortFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalculatorShortFileTest : public CalculatorDataTest,
                                public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(CalculatorShortFileTest, IsRefusedByNameBeforeItsBufferExists)
{
    const ShortFileCase& c = GetParam();
    files.files[c.file].resize(c.bytes);
    files.write(dir.path());
    try {
        calculator.loadSceneData();
        FAIL() << "loaded a short " << c.file;
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find(scenePath(c.file))) << error.what();
    }
    EXPECT_EQ(c.alive, aliveBuffers(calculator));
    for (const FileBuffer& file : fileBuffers(calculator)) {
        if (file.name == c.file) {
            EXPECT_EQ(nullptr, file.buffer);
        }
    }
    calculator.releaseSceneData();
    EXPECT_EQ(0, aliveBuffers(calculator));
}

// The scene has two triangles (one dynamic): three source corners, two
// triangle records and six corners per corner file are needed.
INSTANTIATE_TEST_SUITE_P(Scene, CalculatorShortFileTest,
                         ::testing::Values(ShortFileCase{"SourceCorners", "dynamicVerts.dat", 47, 4},
                                           ShortFileCase{"Triangles", "tris.dat", 95, 7},
                                           ShortFileCase{"Normals", "normals.dat", 5 * 16, 9},
                                           ShortFileCase{"KdBoxOf20Bytes", "kdaabb.dat", 20, 23},
                                           ShortFileCase{"EmptyTangents", "dynamicTangs.dat", 0, 6}),
                         [](const ::testing::TestParamInfo<ShortFileCase>& info) { return info.param.name; });

// Indices that the kernels would follow outside their arrays are refused
// by the file's name once every file is read; the buffers stay until the
// release.
TEST_F(CalculatorDataTest, IndicesOutsideTheirArraysAreRefusedByName)
{
    const struct {
        const char* file;
        const char* fault;
        std::function<void(SceneFiles&)> damage;
    } cases[] = {
        {"kdnodepool.dat", "node 0 links to node 1 past the 1 nodes of the pool",
         [](SceneFiles& f) {
             f.files["kdnodepool.dat"] = pttest::bytesOf(std::vector<KdNode>{{0, 1u << 2}});
         }},
        {"matIds.dat", "triangle 1 names material 1 past the 1 materials",
         [](SceneFiles& f) {
             f.files["matIds.dat"] = pttest::bytesOf(std::vector<uint32_t>{0, 1});
         }},
    };
    for (const auto& c : cases) {
        SceneFiles damaged = files;
        c.damage(damaged);
        damaged.write(dir.path());
        try {
            calculator.loadSceneData();
            ADD_FAILURE() << "loaded a damaged " << c.file;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ("Scene data file " + scenePath(c.file) + ": " + c.fault, error.what());
        }
        EXPECT_EQ(29, aliveBuffers(calculator)) << c.file;
        calculator.releaseSceneData();
        EXPECT_EQ(0, aliveBuffers(calculator));
    }
}

TEST_F(CalculatorDataTest, NeedsAContextAndASceneRecord)
{
    files.write(dir.path());
    RaytraceRHXCalculator withoutContext;
    withoutContext.setSceneData(&scene);
    EXPECT_THROW(withoutContext.loadSceneData(), qx::cl::Exception);
    calculator.setSceneData(nullptr);
    EXPECT_THROW(calculator.loadSceneData(), std::runtime_error);
    EXPECT_EQ(0, aliveBuffers(calculator));
}

} // namespace
