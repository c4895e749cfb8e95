// The calculators on the data build's benchmark scene (the korrad scene's
// baked set, posed by the engine) on PoCL: the mesh update's corners,
// boxes and centres against the engine's joint and world matrices; each
// intersection kernel's hits for the scene's primary rays against the host
// walks (kd-tree with and without masks, hierarchy over the dynamic
// triangles); and a full-size path-traced frame that is finite and shows a
// picture.

#include "calculator_fixture.h"
#include <qcltest/cl_modules_support.h>
#include "korrad_gathered.h"

#include <ocl_pathtracer/raytrace_calculator_pathtrace.h>
#include <ocl_pathtracer/calculator_host_walk.h>
#include <ocl_pathtracer/raytrace_app.h>

#include <qx/cl/context.h>
#include <qx/cl/memory.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using qx::cl::WorkSize;
using qx::math::Matrix4;
using qx::math::Vector4;
using rtmtest::scaled;

// The gathered scene is loaded once and shared by the suite, but its pose is changed by whichever
// test ran last. A test must therefore animate it before it reads matrices or world positions.
class SceneCastTest : public pttest::CalculatorFixture {
protected:
    static void SetUpTestSuite() { gathered = new pttest::Gathered; }
    static void TearDownTestSuite()
    {
        delete gathered;
        gathered = nullptr;
    }

    void SetUp() override
    {
        pttest::CalculatorFixture::SetUp();
        // A process-wide setting, which the calculator's load of the built set depends on; it has
        // to be in place before loadSceneData or loadScene.
        qx::Paths::instance()->readPath = pttest::builtSceneReadPath();
    }

    // The gathered scene, its skinning inputs and a width x height frame.
    void prepare(RaytraceRHXCalculator& target, int32_t width, int32_t height)
    {
        // The calculator gets pointers into the shared scene. They stay valid because the scene is
        // deleted after the suite's last test, while calculators are local to a test.
        qx::rt::RaytraceSceneGeometry& geometry = gathered->geometry;
        target.setSceneData(&geometry.sceneData());
        target.setSkinningArrays(geometry.vertexWeights(), geometry.vertexJoints());
        target.setWidth(width);
        target.setHeight(height);
    }

    // The scene, camera and matrices at ms, and the mesh update.
    void pose(RaytraceRHXCalculator& target, uint32_t ms, float aspect)
    {
        qx::rt::RaytraceSceneGeometry& geometry = gathered->geometry;
        // The order matters: this computes the matrices that are uploaded below, and the mesh
        // update then reads them on the device. Uploading first would pose the geometry at the
        // previous time.
        geometry.animateScene(ms);
        qx::math::RaytraceCamera camera;
        geometry.animateCamera(ms, aspect, camera);
        target.setCamera(camera);
        target.uploadMatrices(geometry.jointMatrices(), geometry.rigidMatrices());
        target.updateGeometry();
        // Waits for the queue, so that buffers read after pose() hold the new corners.
        target.finish();
    }

    static pttest::Gathered* gathered;
};

// Filled by SetUpTestSuite and set back to null after the last test.
pttest::Gathered* SceneCastTest::gathered = nullptr;

// Programs, the built set and the scene buffers.
void createPrograms(RaytraceRHXCalculator& target, qx::cl::Context* context)
{
    // The callers run prepare() first, so the scene's counts and the frame size are known before
    // the files are loaded and the buffers created.
    target.createPrograms(0, {context}, plugtest::dataReadPath(), plugtest::dataReadPath(), false);
    target.loadSceneData();
    target.createSceneBuffers();
}

TEST_F(SceneCastTest, PosedCornersBoxesAndCentresFollowTheEnginesMatrices)
{
    RaytraceRHXCalculator calculator;
    // The frame size plays no part in the mesh update, so a tiny one will do.
    prepare(calculator, 16, 16);
    createPrograms(calculator, context.get());
    const RaytraceSceneData& scene = gathered->geometry.sceneData();
    ASSERT_GE(scene.skinnedMeshCount, 1u);
    ASSERT_GE(scene.rigidMeshCount, 1u);
    // Read once, before the loop: each pose starts again from these source corners and not from
    // the last posed ones.
    const std::vector<Vector4> sources = readElements<Vector4>(calculator.dynamicVerts);
    ASSERT_EQ(size_t(scene.dynamicTriangleCount) * 3, sources.size());
    const Vector4* weights = gathered->geometry.vertexWeights();
    const UInt4* joints = gathered->geometry.vertexJoints();

    for (uint32_t ms : {0u, 26000u, 55000u}) {
        pose(calculator, ms, 1.0f);
        const Matrix4* jointMatrices = gathered->geometry.jointMatrices();
        const Matrix4* rigidMatrices = gathered->geometry.rigidMatrices();
        const std::vector<Vector4> points = readElements<Vector4>(calculator.points);
        const uint32_t first = scene.firstDynamicTriangle;
        // The points buffer holds the static corners first, so dynamic corner c is found at first
        // * 3 + c.
        ASSERT_EQ(size_t(first + scene.dynamicTriangleCount) * 3, points.size());

        // Skinned corners are numbered over the skinned meshes only, rigid
        // matrices one per rigid mesh, both in the collection's order.
        std::vector<Vector4> expected(sources.size());
        uint32_t skinnedCorner = 0, rigid = 0;
        for (const RHXActorDesc& actor : scene.actorDescs) {
            for (bool skinned : {true, false}) {
                for (const RHXMeshDesc& mesh : skinned ? actor.skinnedMeshes : actor.rigidMeshes) {
                    for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i) {
                        // The place comes from the mesh's own range: corner 4 of a mesh that
                        // starts 8 triangles into the dynamic part is 8 * 3 + 4 = 28.
                        const size_t c = size_t(mesh.firstTriangle - first) * 3 + i;
                        // With w = 1 the matrix's translation takes part; the vector stands on the
                        // left of the matrix.
                        const Vector4 p(sources[c].x, sources[c].y, sources[c].z, 1.0f);
                        Vector4 q(0, 0, 0, 0);
                        if (skinned) {
                            const Vector4& w = weights[skinnedCorner];
                            const UInt4& j = joints[skinnedCorner++];
                            // The joint numbers index the whole matrix array, as each already
                            // includes its mesh's offset. An unused slot has no effect through its
                            // weight of 0.
                            q = scaled(p * jointMatrices[j.x], w.x) + scaled(p * jointMatrices[j.y], w.y) +
                                scaled(p * jointMatrices[j.z], w.z) + scaled(p * jointMatrices[j.w], w.w);
                        } else {
                            q = p * rigidMatrices[rigid];
                        }
                        expected[c] = Vector4(q.x, q.y, q.z, 1.0f);
                    }
                    rigid += skinned ? 0 : 1;
                }
            }
        }
        // Both counters must end exactly at the collection's totals; otherwise the expected
        // corners were built from the wrong weights or matrices.
        ASSERT_EQ(gathered->geometry.skinnedCornerCount(), skinnedCorner);
        ASSERT_EQ(scene.rigidMeshCount, rigid);
        // The scene spans tens of units: compare relative to the size.
        int wrong = 0;
        for (size_t c = 0; c < expected.size(); ++c) {
            const Vector4& got = points[first * 3 + c];
            // For a corner at (20, 5, -15) the sum is 40 and the tolerance 0.004; close to the
            // origin it stays at 0.0001.
            const float tolerance =
                1e-4f * std::max(1.0f, std::fabs(expected[c].x) + std::fabs(expected[c].y) +
                                           std::fabs(expected[c].z));
            if (std::fabs(got.x - expected[c].x) > tolerance ||
                std::fabs(got.y - expected[c].y) > tolerance ||
                std::fabs(got.z - expected[c].z) > tolerance) {
                // Each wrong corner is counted, but just the first five are printed, so a broken
                // matrix does not flood the log.
                if (++wrong <= 5)
                    ADD_FAILURE() << ms << " ms, dynamic corner " << c;
            }
        }
        EXPECT_EQ(0, wrong) << ms << " ms";

        // Centres per dynamic triangle; boxes in the hierarchy's sorted
        // order; the scene box around all.
        const std::vector<Vector4> posed(points.begin() + first * 3, points.end());
        const std::vector<Vector4> centres = qx::rtref::triangleCentres(posed);
        const std::vector<Vector4> gotCentres = readElements<Vector4>(calculator.triangleCentroids);
        const std::vector<qx::rt::AABB> gotBoxes = readElements<qx::rt::AABB>(calculator.triangleAABBs);
        // Each pair's value is the triangle that the sort put at that position, which is needed to
        // match the sorted boxes with triangles.
        const std::vector<qx::rt::MortonPair> pairs =
            readElements<qx::rt::MortonPair>(calculator.bvhBuild->getMortonPairs());
        std::vector<qx::rt::AABB> boxes;
        for (uint32_t t = 0; t < scene.dynamicTriangleCount; ++t) {
            boxes.push_back(qx::rtref::triangleBox(posed[t * 3], posed[t * 3 + 1], posed[t * 3 + 2]));
            rtmtest::expectNear(centres[t], gotCentres[t], "centre " + std::to_string(t));
        }
        for (uint32_t i = 0; i < scene.dynamicTriangleCount; ++i) {
            // Fatal, because the value indexes boxes on the next line.
            ASSERT_LT(pairs[i].value, scene.dynamicTriangleCount);
            // If pairs[0].value is 7, the first sorted box must be triangle 7's. The centres above
            // are compared by triangle number directly.
            EXPECT_TRUE(rtmtest::sameBox(boxes[pairs[i].value], gotBoxes[i]))
                << ms << " ms, sorted box " << i;
        }
        EXPECT_TRUE(
            rtmtest::sameBox(qx::rtref::unite(boxes), readElements<qx::rt::AABB>(calculator.sceneAABB)[0]));
    }
    // Released in the reverse order of createPrograms().
    calculator.releaseSceneBuffers();
    calculator.releaseSceneData();
    calculator.releasePrograms();
}

// Equal hits: the same triangle, or (a ray through an edge two triangles
// share) the same distance; a miss only where the reference misses.
bool sameHit(const qx::rt::Hit& expected, const qx::rt::Hit& got)
{
    // A negative triangle means a miss, so a hit on one side alone is never equal, however far
    // away it lies.
    if (expected.triangle < 0 || got.triangle < 0)
        return expected.triangle == got.triangle;
    // Another triangle at the same distance has to match ten times more closely: at t = 20 the
    // limits are 0.002 for the same triangle and 0.0002 for a different one.
    const float tolerance = (expected.triangle == got.triangle ? 1e-4f : 1e-5f) * std::max(1.0f, expected.t);
    return std::fabs(expected.t - got.t) <= tolerance;
}

TEST_F(SceneCastTest, EachKernelsHitsForThePrimaryRaysEqualTheHostWalks)
{
    const int32_t width = 256, height = 144;
    RaytraceRHXCalculator calculator;
    prepare(calculator, width, height);
    createPrograms(calculator, context.get());

    rtscene::PrimaryRays frame(context.get(), width, height);
    const WorkSize global{size_t(width), size_t(height)};
    const size_t pixels = frame.pixels;

    // Counts the hits that the host walks expect, per kernel and over both times. Without the
    // check at the end, a scene out of view would let everything pass as equal misses; more than
    // 36864 / 100 = 368 hits are asked for.
    std::map<std::string, size_t> hitCounts;
    for (uint32_t ms : {0u, 26000u}) {
        pose(calculator, ms, float(width) / float(height));
        // Built anew after each pose, because the host walks must see the geometry that the
        // kernels see at that time.
        const rtscene::HostScene host(calculator);
        const struct {
            const char* name;
            qx::cl::Kernel* kernel;
        } casts[] = {{"kd", calculator.intersectKD},
                     {"masked kd", calculator.intersectKDEX},
                     {"hierarchy", calculator.intersectBVH}};
        for (const auto& cast : casts) {
            // Made afresh for each kernel, so that no cast starts from flags, rays or hits left by
            // the one before.
            ASSERT_EQ(CL_SUCCESS, frame.generate(calculator));
            calculator.setIntersectionArgs(cast.kernel, &frame.flags, &frame.rays, &frame.hits);
            ASSERT_EQ(CL_SUCCESS, calculator.queue->enqueueKernel(cast.kernel, global, WorkSize()));
            calculator.finish();
            // The host walks trace the rays read back from the device, so a difference in ray
            // generation cannot show up as a wrong hit.
            const std::vector<qx::math::Ray> gotRays = readElements<qx::math::Ray>(&frame.rays);
            const std::vector<qx::rt::Hit> gotHits = readElements<qx::rt::Hit>(&frame.hits);
            ASSERT_EQ(pixels, gotHits.size());
            int wrong = 0;
            size_t hitCount = 0;
            for (size_t i = 0; i < pixels; ++i) {
                // The hierarchy holds the dynamic triangles alone and is compared with its own
                // host walk. The two kd kernels share one walk, which gets the mask just for the
                // masked kernel.
                const qx::rt::Hit expected =
                    cast.kernel == calculator.intersectBVH
                        ? host.hierarchyHit(gotRays[i])
                        : rtscene::kdNearestHit(gotRays[i], rtscene::noHit(), host.triangles, host.tree,
                                                cast.kernel == calculator.intersectKDEX ? &host.mask
                                                                                        : nullptr);
                hitCount += expected.triangle >= 0;
                // The count goes up only when the hits differ, since && stops at the first false
                // side.
                if (!sameHit(expected, gotHits[i]) && ++wrong <= 5)
                    ADD_FAILURE() << cast.name << ", " << ms << " ms, pixel " << i << ": expected triangle "
                                  << expected.triangle << " at " << expected.t << ", got "
                                  << gotHits[i].triangle << " at " << gotHits[i].t;
            }
            EXPECT_EQ(0, wrong) << cast.name << ", " << ms << " ms";
            hitCounts[cast.name] += hitCount;
        }
    }
    // Every walk has work to do: the camera sees the static scene at both
    // times and the actors at one of them at least.
    for (const auto& count : hitCounts)
        EXPECT_GT(count.second, pixels / 100) << count.first;
    calculator.releaseSceneBuffers();
    calculator.releaseSceneData();
    calculator.releasePrograms();
}

TEST_F(SceneCastTest, AFullFrameOfTheBenchmarkSceneIsFiniteAndShowsAPicture)
{
    const int32_t width = 1024, height = 576;
    RaytraceRHXCalculatorPathTrace calculator;
    // Set before createPrograms, which is given the context in which the calculator works.
    calculator.queueProperties = CL_QUEUE_PROFILING_ENABLE;
    const std::vector<qx::cl::Context*> contexts = {context.get()};
    calculator.createPrograms(0, &contexts, plugtest::dataReadPath(), plugtest::dataReadPath(), false);
    // Here it follows createPrograms, but it still comes before loadScene, which needs the scene's
    // counts.
    prepare(calculator, width, height);
    // The test's own settings.
    calculator.setRenderParams(RaytraceRHX::testRenderParams());
    calculator.setRenderSwitches(RaytraceRHX::testRenderSwitches());
    calculator.setLight(RaytraceRHX::testLight());
    calculator.setSkyMapSize(RaytraceRHX::kSkyMapWidth, RaytraceRHX::kSkyMapHeight);
    calculator.loadScene();
    calculator.createFrameBuffers();
    // This test uploads the matrices without calling updateGeometry itself, so the frame has to
    // take the moving geometry into account.
    calculator.setDynamicGeometry(true);

    qx::rt::RaytraceSceneGeometry& geometry = gathered->geometry;
    geometry.animateScene(26000);
    qx::math::RaytraceCamera camera;
    geometry.animateCamera(26000, float(width) / float(height), camera);
    calculator.setCamera(camera);
    // Must follow animateScene, which computes these matrices, and precede renderFrame.
    calculator.uploadMatrices(geometry.jointMatrices(), geometry.rigidMatrices());
    calculator.setAccumulationIndex(0);
    calculator.renderFrame();
    calculator.finish();

    const std::vector<Vector4> colours = readElements<Vector4>(calculator.frameColorBuffer);
    ASSERT_EQ(size_t(width) * height, colours.size());
    // Start values beyond the expected colours, so the first finite component replaces both. If
    // there were none, highest would stay negative and the black check would fail as well.
    float lowest = 3.0e38f, highest = -3.0e38f;
    size_t saturated = 0, nonFinite = 0;
    for (const Vector4& c : colours) {
        for (float v : {c.x, c.y, c.z}) {
            // Kept out of the extremes: a NaN in min or max gives a result that depends on the
            // order of the arguments.
            if (!std::isfinite(v)) {
                ++nonFinite;
                continue;
            }
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // A pixel counts when its three components all reach 1, so a strong single colour is not
        // taken for white.
        saturated += c.x >= 1.0f && c.y >= 1.0f && c.z >= 1.0f;
    }
    EXPECT_EQ(0u, nonFinite);
    EXPECT_GT(highest, 0.05f) << "black";
    // Catches a frame filled with one grey, which the black check would let through.
    EXPECT_GT(highest - lowest, 0.05f) << "constant";
    // Fewer than 294912 of the 589824 pixels may be white; beyond that the picture is taken as
    // washed out.
    EXPECT_LT(saturated, colours.size() / 2) << "saturated";
    calculator.releaseFrameBuffers();
    calculator.releaseSceneData();
    calculator.releasePrograms();
}

} // namespace
