// The scene-data baker on the korrad scene: a run bakes the same bytes as
// the data build did; a small set (a chosen scenery count) holds the dynamic
// source corners that the engine poses; the data build's set holds the
// collection's static count, is listed by the built manifest and loads into
// a calculator on PoCL.

#include "calculator_fixture.h"
#include "korrad_gathered.h"

#include <ocl_pathtracer/scenedata/scene_file_table.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_mesh.h>

#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>
#include <zo/json.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pttest::Gathered;

std::string readFile(const std::string& path)
{
    return qcltest::readFile(path);
}

// The baker's run on the data build's korrad scene into folder.
void bake(const qcltest::TempDir& dir, const std::string& folder, std::uint32_t scenery)
{
    // The set, its summary and its log lie side by side in the temporary folder under one name,
    // while the scene itself is read from the data build.
    const qcltest::CommandResult run =
        qcltest::runCommand({RHXBAKE, "--scene", KORRAD_SCENE_DIR, "--work", dir.path() + "/work", "--output",
                             dir.path() + "/" + folder, "--scenery", std::to_string(scenery), "--summary",
                             dir.path() + "/" + folder + ".json"},
                            240000, dir.path() + "/" + folder + ".log");
    // A fatal assertion leaves just this helper, not the test that called it; the caller goes on
    // and meets the unusable output in its own checks.
    ASSERT_TRUE(run.started && !run.timedOut) << folder;
    // The baker's log becomes the failure message, because the temporary folder is not meant to
    // outlast the test.
    ASSERT_EQ(0, run.exitCode) << readFile(dir.path() + "/" + folder + ".log");
}

std::vector<qx::math::Vector4> vectors(const std::string& bytes)
{
    // Bytes beyond the last whole vector are dropped by the division. Copying with memcpy avoids
    // reading the string's storage through a pointer of another type.
    std::vector<qx::math::Vector4> values(bytes.size() / sizeof(qx::math::Vector4));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(qx::math::Vector4));
    return values;
}

void expectCorner(const RHX::Vector3D& expected, const RHX::Vector3D& actual, const std::string& what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4) << what;
}

TEST(SceneBake, ARunGivesTheSameBytesAsTheDataBuilds)
{
    // Another process in another environment: a field left unset would
    // differ here.
    qcltest::TempDir dir("scene_bake_full");
    // Needs the full scenery count, as the files are compared byte for byte with the data build's.
    bake(dir, "full", qx::rt::kStaticSceneryTriangles);
    for (const rtscene::SceneFileEntry& file : rtscene::kSceneFiles) {
        const std::string bytes = readFile(dir.path() + "/full/" + file.name);
        // Two empty files would pass the comparison below.
        EXPECT_FALSE(bytes.empty()) << file.name;
        // Compared inside EXPECT_TRUE so that a difference prints the file's name and not the
        // binary contents.
        EXPECT_TRUE(bytes == readFile(std::string(RHX_SCENEDATA_DIR) + "/" + file.name)) << file.name;
    }
}

TEST(SceneBake, SourceCornersPoseLikeTheEngine)
{
    qcltest::TempDir dir("scene_bake");
    // The scenery count changes the static part alone, so a small one keeps the run short and
    // leaves the dynamic corners as they are.
    bake(dir, "first", 3000);

    // Posed at time 0 with the matrices the test uploads, the source
    // corners give the engine's posed meshes.
    Gathered gathered;
    qx::rt::RaytraceSceneGeometry& geometry = gathered.geometry;
    const RaytraceSceneData& scene = geometry.sceneData();
    ASSERT_GE(scene.skinnedMeshCount, 1u);
    ASSERT_GE(scene.rigidMeshCount, 1u);
    // Must come before the matrices and the engine's posed positions are read, as both sides have
    // to show the same time.
    geometry.animateScene(0);
    const std::vector<qx::math::Vector4> verts = vectors(readFile(dir.path() + "/first/dynamicVerts.dat"));
    // Three corners per dynamic triangle; fatal, since the loop below indexes verts without a
    // check.
    ASSERT_EQ(3u * scene.dynamicTriangleCount, verts.size());
    const std::vector<qx::math::Vector4> tris = vectors(readFile(dir.path() + "/first/points.dat"));
    // The gathered scene counts the full scenery, so that is taken out and the 3000 put in. With a
    // static count 2 above the scenery and 11 dynamic triangles, this would be 3 x 3013 = 9039
    // points.
    ASSERT_EQ(3u * (3000u + (scene.staticTriangleCount - qx::rt::kStaticSceneryTriangles) +
                    scene.dynamicTriangleCount),
              tris.size());

    // Skinned corners are numbered over the skinned meshes only.
    std::uint32_t r = 0, corner = 0, skinnedCorner = 0;
    for (const RHXActorDesc& actor : scene.actorDescs) {
        // Skinned before rigid within each actor, the order in which the collection hands out the
        // ranges; swapping them would break the running corner count.
        for (bool skinned : {true, false}) {
            for (const RHXMeshDesc& d : skinned ? actor.skinnedMeshes : actor.rigidMeshes) {
                // The running count must meet each mesh's own range, so a gap or an overlap is
                // caught at the mesh where it starts.
                ASSERT_EQ(corner, 3 * (d.firstTriangle - scene.staticTriangleCount));
                const RHX::Mesh3& g = *d.mesh->m_mesh;
                std::vector<RHX::Vector3D> posed;
                if (skinned) {
                    g.SkinPositions(posed);
                } else {
                    d.mesh->GetWorldPositions(posed);
                }
                const UInt4* joints = geometry.vertexJoints();
                const qx::math::Vector4* weights = geometry.vertexWeights();
                // The baked corners are unindexed while the engine poses vertices, so corner n of
                // the file is compared with vertex v of the index list. A vertex shared by two
                // triangles is checked twice.
                for (std::uint16_t v : g.m_indices[0]) {
                    const qx::math::Vector4& p = verts[corner];
                    RHX::Vector3D result;
                    if (skinned) {
                        // The skinning step: the weighted sum of the corner
                        // under its four joint matrices.
                        const UInt4& j = joints[skinnedCorner];
                        const qx::math::Vector4& w = weights[skinnedCorner++];
                        // These numbers already include the mesh's block of 32, so they index the
                        // whole matrix array directly.
                        const std::uint32_t ids[4] = {j.x, j.y, j.z, j.w};
                        const float ws[4] = {w.x, w.y, w.z, w.w};
                        for (int i = 0; i < 4; ++i) {
                            const RHX::Matrix4x4 m(geometry.jointMatrices()[ids[i]].m);
                            const RHX::Vector3D q = m.TransformPoint(RHX::Vector3D(p.x, p.y, p.z));
                            result.x += ws[i] * q.x;
                            result.y += ws[i] * q.y;
                            result.z += ws[i] * q.z;
                        }
                    } else {
                        // One matrix serves the whole mesh; r moves on after the last corner, and
                        // after rigid meshes alone.
                        const RHX::Matrix4x4 m(geometry.rigidMatrices()[r].m);
                        result = m.TransformPoint(RHX::Vector3D(p.x, p.y, p.z));
                    }
                    expectCorner(posed[v], result, d.mesh->GetName() + " corner " + std::to_string(corner));
                    ++corner;
                }
                r += skinned ? 0 : 1;
            }
        }
    }
    // The walk must use up the file and the skinning inputs exactly; leftover corners would
    // otherwise go unchecked.
    EXPECT_EQ(verts.size(), corner);
    EXPECT_EQ(geometry.skinnedCornerCount(), skinnedCorner);
}

TEST(SceneBake, TheDataBuildsSetHoldsTheCollectionsCountsAndIsInTheManifest)
{
    Gathered gathered;
    const RaytraceSceneData& scene = gathered.geometry.sceneData();
    const std::string folder = RHX_SCENEDATA_DIR;
    // tris.dat takes 48 bytes per triangle, so its size gives the count without reading the file.
    const std::uint64_t triangles = fs::file_size(folder + "/tris.dat") / 48;
    EXPECT_EQ(std::uint64_t(scene.staticTriangleCount) + scene.dynamicTriangleCount, triangles);
    // Three corners per triangle, each a vector of four floats, 16 bytes.
    EXPECT_EQ(3u * std::uint64_t(scene.dynamicTriangleCount) * 16,
              fs::file_size(folder + "/dynamicVerts.dat"));

    zo::JsonValue summary;
    ASSERT_TRUE(summary.fromString(readFile(RHX_SCENEDATA_SUMMARY)));
    // The summary states the count twice, as collected and as baked, and both must agree with the
    // collection run here.
    EXPECT_EQ(scene.staticTriangleCount, summary["collected"]["static_triangles"].number());
    EXPECT_EQ(scene.staticTriangleCount, summary["baked"]["static_triangles"].number());

    zo::JsonValue manifest;
    ASSERT_TRUE(manifest.fromString(readFile(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json")));
    std::set<std::string> paths;
    const zo::JsonValue& files = manifest["files"];
    // The files entry is an object of groups, each an array of entries with a path. The grouping
    // does not matter here, so the paths go into one set.
    for (auto group = files.beginObject(); group != files.endObject(); ++group)
        for (std::size_t i = 0; i < group.value().size(); ++i)
            paths.insert(group.value()[i]["path"].string());
    // Manifest paths are relative to the media folder, so the set's folder is expressed the same
    // way before the file names are added.
    const std::string prefix = fs::relative(folder, RHX_SCENEDATA_MEDIA_DIR).string() + "/";
    for (const rtscene::SceneFileEntry& file : rtscene::kSceneFiles)
        EXPECT_TRUE(paths.count(prefix + file.name)) << prefix + file.name;
}

class SceneBakeLoad : public pttest::CalculatorFixture {};

TEST_F(SceneBakeLoad, TheCalculatorLoadsTheBuiltSet)
{
    Gathered gathered;
    // Not const, because the calculator is given the address. Gathered is declared before the
    // calculator and so outlives it.
    RaytraceSceneData& scene = gathered.geometry.sceneData();
    // The synchronised folder's copy, below the prefix's read path.
    qx::Paths::instance()->readPath = pttest::builtSceneReadPath();
    RaytraceRHXCalculator calculator;
    calculator.context = context.get();
    calculator.setSceneData(&scene);
    ASSERT_NO_THROW(calculator.loadSceneData());
    ASSERT_NE(nullptr, calculator.kdNodeRope);
    // The buffer covers static and dynamic triangles together, at the same 48 bytes each as in the
    // file.
    EXPECT_EQ((std::uint64_t(scene.staticTriangleCount) + scene.dynamicTriangleCount) * 48,
              calculator.triangles->size);
    calculator.releaseSceneData();
}

} // namespace
