// The calculator on PoCL with the kernels of the assembled data folder and
// small scenes written into a temporary read path: the camera record's
// bytes, the per-frame mesh update against a host reference (with its
// launches read from a profiling queue), the work-group tuning on a
// scripted clock, the read-back of the output image, and the releases after
// a program whose kernel is missing.

#include "calculator_fixture.h"
#include <qcltest/cl_modules_support.h>

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/program.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>

#include <zo/log.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

using pttest::MeshDef;
using pttest::SceneFiles;
using qx::cl::WorkSize;
using qx::math::Matrix4;
using qx::math::Vector4;
using rtmtest::expectNear;
using rtmtest::scaled;
using rtmtest::unitKeepW;

// A small scene whose hierarchy has work to do: two static triangles and
// an actor with a skinned and a rigid mesh of two triangles each.
RaytraceSceneData smallScene()
{
    // The static triangles are 0 and 1, the skinned mesh takes 2 and 3, and the rigid mesh takes 4
    // and 5.
    return pttest::makeScene(2, {{{true, 2}, {false, 2}}});
}

// Holds one calculator together with host copies of everything it was fed, so that a test can
// compute the expected result from the same inputs. A test calls createPrograms first and prepare
// after it, then uploads matrices or a camera as needed.
class CalculatorTest : public pttest::CalculatorFixture {
protected:
    void createPrograms(bool profiling)
    {
        // Set before createPrograms, because that call makes the calculator's queue. Only a
        // profiling queue lets a test read launches from the timeline.
        calculator.queueProperties = profiling ? CL_QUEUE_PROFILING_ENABLE : 0;
        calculator.createPrograms(0, {context.get()}, plugtest::dataReadPath(), plugtest::dataReadPath(),
                                  false);
    }

    // The programs, the small scene in a 32 x 16 frame, a camera on it and
    // the matrices: what the tuning measures on.
    void prepareTuning()
    {
        // The order matters: the scene buffers are made after the programs, and the camera and the
        // matrices are written once the scene is in place.
        createPrograms(false);
        prepare(smallScene(), 32, 16);
        calculator.setCamera(pttest::frontCamera());
        calculator.uploadMatrices(jointMatrices.data(), rigidMatrices.data());
    }

    // A rigid move: a rotation towards a random direction and a random
    // translation.
    Matrix4 randomMove()
    {
        // The matrix turns and shifts but does not scale, which is why the host reference may move
        // normals and tangents with the same matrix as the points.
        const Vector4 eye = pttest::randomPoint(random, 10.0f, 1.0f);
        return Matrix4::lookAt(eye, eye + pttest::randomUnit(random, 0.0f), Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    }

    // Writes the scene's files, gives the calculator the scene and its skin
    // arrays (four joints of skinned mesh k among its matrices 32k to
    // 32k + 31, weights summing to 1), loads it and makes the scene buffers.
    // edit may change the files before they are written.
    void prepare(const RaytraceSceneData& sceneData, int32_t width, int32_t height,
                 const std::function<void(SceneFiles&)>& edit = {})
    {
        // Copied into the member because the calculator is given its address below. The arrays
        // further down are appended to and not cleared, so a test calls prepare once.
        scene = sceneData;
        files.reset(new SceneFiles(scene, random));
        // Runs before the write, so a changed file is what the calculator loads, and the host
        // reference reads the same changed bytes.
        if (edit)
            edit(*files);
        files->write(dir.path());
        // The lower bound keeps the sum of four shares at 0.2 or more, so the division below
        // cannot blow up and every joint has some influence.
        std::uniform_real_distribution<float> share(0.05f, 1.0f);
        std::uniform_int_distribution<uint32_t> jointOf(0, 31);
        // Counts the skinned meshes across all actors, not within one, since the joint matrices of
        // the whole scene lie in one array.
        uint32_t k = 0;
        for (const RHXActorDesc& actor : scene.actorDescs) {
            for (const RHXMeshDesc& mesh : actor.skinnedMeshes) {
                // One weight and one joint entry per triangle corner, in mesh order; corners are
                // not shared between triangles.
                for (uint32_t c = 0; c < mesh.triangleCount * 3; ++c) {
                    const Vector4 w(share(random), share(random), share(random), share(random));
                    weights.push_back(scaled(w, 1.0f / (w.x + w.y + w.z + w.w)));
                    // The offset moves the joint into the mesh's own block of 32: for the third
                    // skinned mesh, k = 2, joint 5 becomes matrix 69.
                    joints.push_back(UInt4{jointOf(random) + 32 * k, jointOf(random) + 32 * k,
                                           jointOf(random) + 32 * k, jointOf(random) + 32 * k});
                }
                ++k;
            }
        }
        // The count follows the joints made above: three skinned meshes give 96 matrices, so the
        // highest index a joint can hold is 95.
        for (uint32_t j = 0; j < scene.skinnedMeshCount * 32; ++j)
            jointMatrices.push_back(randomMove());
        for (uint32_t r = 0; r < scene.rigidMeshCount; ++r)
            rigidMatrices.push_back(randomMove());

        // The scene and the skin arrays are handed over as pointers into this fixture's members,
        // which must not be resized afterwards. The frame size has to be set before
        // createSceneBuffers, which throws without it.
        calculator.setSceneData(&scene);
        calculator.setSkinningArrays(weights.data(), joints.data());
        calculator.loadSceneData();
        calculator.setWidth(width);
        calculator.setHeight(height);
        calculator.createSceneBuffers();
    }

    // The world corners the mesh update must write for the dynamic
    // triangles: source corners moved by the joint matrices (four weights)
    // or the mesh's rigid matrix.
    void referenceCorners(std::vector<Vector4>& points, std::vector<Vector4>& normals,
                          std::vector<Vector4>& tangents) const
    {
        // The dynamic files hold only the dynamic triangles, in the order of their ranges; at()
        // throws if one of them is absent.
        const std::string& vertBytes = files->files.at("dynamicVerts.dat");
        const std::string& normBytes = files->files.at("dynamicNorms.dat");
        const std::string& tangBytes = files->files.at("dynamicTangs.dat");
        // Two running positions: skinOffset counts skinned triangles and finds the weights and
        // joints, while rigidIndex counts rigid meshes and finds the matrix. Each advances only on
        // meshes of its own kind.
        uint32_t skinOffset = 0, rigidIndex = 0;
        for (const RHXActorDesc& actor : scene.actorDescs) {
            for (bool skinned : {true, false}) {
                for (const RHXMeshDesc& mesh : skinned ? actor.skinnedMeshes : actor.rigidMeshes) {
                    for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i) {
                        // The mesh's range counts from the start of the scene, the file from the
                        // first dynamic triangle. With 4 static triangles, a mesh starting at
                        // triangle 104 reads its corners from 300 on.
                        const size_t source = (mesh.firstTriangle - scene.staticTriangleCount) * 3 + i;
                        const Vector4 v = pttest::elementOf<Vector4>(vertBytes, source);
                        const Vector4 n = pttest::elementOf<Vector4>(normBytes, source);
                        const Vector4 t = pttest::elementOf<Vector4>(tangBytes, source);
                        // The source w is replaced: 1 lets the translation act on a point, 0 keeps
                        // it away from the directions. The w of the normal and the tangent is put
                        // back when they are stored.
                        const Vector4 p(v.x, v.y, v.z, 1.0f), n0(n.x, n.y, n.z, 0.0f),
                            t0(t.x, t.y, t.z, 0.0f);
                        Vector4 position(0, 0, 0, 0), normal(0, 0, 0, 0), tangent(0, 0, 0, 0);
                        if (skinned) {
                            // skinOffset is in triangles, hence the factor 3: a mesh at offset 150
                            // starts at corner entry 450.
                            const Vector4& w = weights[skinOffset * 3 + i];
                            const UInt4& j = joints[skinOffset * 3 + i];
                            const float share[4] = {w.x, w.y, w.z, w.w};
                            const uint32_t joint[4] = {j.x, j.y, j.z, j.w};
                            for (int k = 0; k < 4; ++k) {
                                // Each joint moves the source corner as a whole, and the moved
                                // results are blended. As the weights sum to 1, the blend needs no
                                // division.
                                position = position + scaled(p * jointMatrices[joint[k]], share[k]);
                                normal = normal + scaled(n0 * jointMatrices[joint[k]], share[k]);
                                tangent = tangent + scaled(t0 * jointMatrices[joint[k]], share[k]);
                            }
                        } else {
                            position = p * rigidMatrices[rigidIndex];
                            normal = n0 * rigidMatrices[rigidIndex];
                            tangent = t0 * rigidMatrices[rigidIndex];
                        }
                        // Unlike the source index this one includes the static triangles, because
                        // the world buffers hold both: dynamic triangle 4 starts at corner 12.
                        const size_t target = size_t(mesh.firstTriangle) * 3 + i;
                        points[target] = Vector4(position.x, position.y, position.z, 1.0f);
                        // A blend of rotated unit vectors is generally shorter than 1, so the
                        // direction is normalised again, and the w read from the file is carried
                        // through unchanged.
                        normals[target] = unitKeepW(Vector4(normal.x, normal.y, normal.z, n.w));
                        tangents[target] = unitKeepW(Vector4(tangent.x, tangent.y, tangent.z, t.w));
                    }
                    // Advanced only after the whole mesh, as every corner in the loop above uses
                    // the same offset or matrix.
                    if (skinned)
                        skinOffset += mesh.triangleCount;
                    else
                        ++rigidIndex;
                }
            }
        }
    }

    // The context lives in the base fixture, so it is destroyed after this member and outlasts the
    // calculator's OpenCL objects.
    RaytraceRHXCalculator calculator;
    // The calculator keeps working on this object through its address, so it stays a member and is
    // not a local of prepare.
    RaytraceSceneData scene;
    // Kept after writing so that the reference can take the source corners from the very bytes
    // that went to disk.
    std::unique_ptr<SceneFiles> files;
    // One entry per corner of the skinned triangles only; an index into it also fits joints.
    std::vector<Vector4> weights;
    std::vector<UInt4> joints;
    // Blocks of 32, one block per skinned mesh in actor order.
    std::vector<Matrix4> jointMatrices;
    // One matrix per rigid mesh, counted across all actors.
    std::vector<Matrix4> rigidMatrices;
};

TEST_F(CalculatorTest, CameraRecordHoldsTheEyeThenTheCornerDirections)
{
    createPrograms(false);
    prepare(smallScene(), 16, 16);
    // Looking down -z with a 90-degree square frustum: the corner rays run
    // along (x, y, -1) through the corners (x, y) of the near plane.
    qx::math::RaytraceCamera camera;
    // The eye is away from the origin and the target one unit further along -z, so a direction
    // that wrongly included the eye's position would show.
    camera.lookAt(Vector4(1.0f, 2.0f, 3.0f, 1.0f), Vector4(1.0f, 2.0f, 2.0f, 1.0f),
                  Vector4(0.0f, 1.0f, 0.0f, 0.0f));
    camera.setPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    camera.update();

    calculator.setCamera(camera);

    // The read goes through the fixture's own queue with no finish() before it, so the test also
    // depends on setCamera having completed its write on return.
    const std::vector<float> record = readElements<float>(calculator.cameraBuffer);
    ASSERT_EQ(20u, record.size());
    // At 90 degrees the near plane at distance 1 reaches from -1 to 1, so each corner ray is (±1,
    // ±1, -1) with length sqrt(3).
    const float d = 1.0f / std::sqrt(3.0f);
    // After the eye come the upper left, upper right, lower left and lower right directions, each
    // with w = 0.
    const float expected[20] = {1, 2, 3, 1, -d, d, -d, 0, d, d, -d, 0, -d, -d, -d, 0, d, -d, -d, 0};
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(expected[i], record[size_t(i)], 1e-5f) << "float " << i;
    // 20 floats of 4 bytes: the buffer must equal the calculator's host copy bit for bit, while
    // the values above are allowed rounding.
    EXPECT_EQ(0, std::memcmp(record.data(), &calculator.cameraRecord, 80));
}

TEST_F(CalculatorTest, GeometryUpdateMovesEveryMeshToItsPlace)
{
    // The profiling queue is needed because the launches are checked through its timeline.
    createPrograms(true);
    // The first actor's skinned meshes of 100 and 50 triangles put the
    // second actor's first skinned mesh at skin offset 150; its rigid mesh
    // is listed before it but takes the higher range.
    prepare(pttest::makeScene(4, {{{true, 100}, {true, 50}, {false, 10}}, {{false, 5}, {true, 20}}}), 32, 16);
    // 100 + 50 + 10 from the first actor and 20 + 5 from the second; the sizes and launch counts
    // below rest on this sum.
    ASSERT_EQ(185u, scene.dynamicTriangleCount);

    const size_t pixels = 32 * 16;
    // Expected sizes as element count times element bytes. The skin buffers cover 100 + 50 + 20 =
    // 170 skinned triangles with three corners of 16 bytes; the matrices take 64 bytes each, 32
    // per skinned mesh and one per rigid mesh.
    const struct {
        qx::cl::Buffer* buffer;
        size_t size;
    } sizes[] = {{calculator.frameColorBuffer, pixels * 16},
                 {calculator.outputBuffer, pixels * 4},
                 {calculator.skinWeightBuffer, 170 * 3 * 16},
                 {calculator.skinJointBuffer, 170 * 3 * 16},
                 {calculator.jointMatrixBuffer, 3 * 32 * 64},
                 {calculator.rigidMatrixBuffer, 2 * 64},
                 {calculator.triangleAABBs, 185 * 32},
                 {calculator.triangleCentroids, 185 * 16},
                 {calculator.sceneAABB, 32}};
    for (const auto& s : sizes)
        EXPECT_EQ(s.size, s.buffer->size);

    calculator.uploadMatrices(jointMatrices.data(), rigidMatrices.data());
    calculator.updateGeometry();
    // Only the kernel name and the first global dimension are kept, which is enough to tell which
    // mesh a launch was for.
    std::vector<rtmtest::Launch> launches;
    for (const qx::cl::TimeLineData& entry : calculator.queue->timeline)
        launches.push_back({entry.name, entry.global.x()});
    // More launches may follow the mesh update, so only a lower bound is asked. The assertion also
    // guards the begin() + 6 below.
    ASSERT_LE(6u, launches.size());
    // The mesh kernels run once per corner, so 100 triangles give 300 items; worldVertsToTris runs
    // once per dynamic triangle. Within an actor the skinned meshes come first, so the second
    // actor's 60 precedes its 15, although its rigid mesh is listed first.
    const std::vector<rtmtest::Launch> meshLaunches = {{"skinVertsToWorld", 300}, {"skinVertsToWorld", 150},
                                                       {"rigidVertsToWorld", 30}, {"skinVertsToWorld", 60},
                                                       {"rigidVertsToWorld", 15}, {"worldVertsToTris", 185}};
    EXPECT_EQ(meshLaunches, std::vector<rtmtest::Launch>(launches.begin(), launches.begin() + 6));
    calculator.finish();

    // The buffers hold static and dynamic corners together: (4 + 185) * 3 = 567.
    const size_t corners = size_t(scene.firstDynamicTriangle + scene.dynamicTriangleCount) * 3;
    std::vector<Vector4> points(corners), normals(corners), tangents(corners);
    // Static corners are expected exactly where the files put them, which catches an update that
    // writes below the dynamic range.
    for (size_t c = 0; c < size_t(scene.firstDynamicTriangle) * 3; ++c) {
        points[c] = pttest::elementOf<Vector4>(files->files.at("points.dat"), c);
        normals[c] = pttest::elementOf<Vector4>(files->files.at("normals.dat"), c);
        tangents[c] = pttest::elementOf<Vector4>(files->files.at("tangents.dat"), c);
    }
    referenceCorners(points, normals, tangents);
    const std::vector<Vector4> gotPoints = readElements<Vector4>(calculator.points);
    const std::vector<Vector4> gotNormals = readElements<Vector4>(calculator.normals);
    const std::vector<Vector4> gotTangents = readElements<Vector4>(calculator.tangents);
    ASSERT_EQ(corners, gotPoints.size());
    for (size_t c = 0; c < corners; ++c) {
        const std::string what = "corner " + std::to_string(c);
        // Compared with a tolerance, since host and device may round the blended sums differently.
        expectNear(points[c], gotPoints[c], what);
        expectNear(normals[c], gotNormals[c], what);
        expectNear(tangents[c], gotTangents[c], what);
    }

    // Centres per dynamic triangle; boxes in the hierarchy's sorted order,
    // triangle records rewritten from the corners; the scene box around all.
    const uint32_t first = scene.firstDynamicTriangle, count = scene.dynamicTriangleCount;
    // What follows is derived from the corners read back, not from the host reference, so rounding
    // in the mesh update cannot disturb the checks of boxes and records.
    const std::vector<Vector4> dynamicCorners(gotPoints.begin() + first * 3, gotPoints.end());
    const std::vector<Vector4> centres = qx::rtref::triangleCentres(dynamicCorners);
    const std::vector<Vector4> gotCentres = readElements<Vector4>(calculator.triangleCentroids);
    const std::vector<qx::rt::AABB> gotBoxes = readElements<qx::rt::AABB>(calculator.triangleAABBs);
    // After the build, the pair at sorted position i names in its value the dynamic triangle that
    // belongs there.
    const std::vector<qx::rt::MortonPair> pairs =
        readElements<qx::rt::MortonPair>(calculator.bvhBuild->getMortonPairs());
    const std::vector<qx::rt::Triangle> gotTriangles = readElements<qx::rt::Triangle>(calculator.triangles);
    std::vector<qx::rt::AABB> boxes;
    for (uint32_t t = 0; t < count; ++t) {
        const Vector4* c = &dynamicCorners[t * 3];
        boxes.push_back(qx::rtref::triangleBox(c[0], c[1], c[2]));
        expectNear(centres[t], gotCentres[t], "centre " + std::to_string(t));
        // The triangle buffer starts with the static records, so dynamic triangle t is found at
        // first + t, while centres are indexed by t alone.
        const qx::rt::Triangle& record = gotTriangles[first + t];
        // Exact equality is right here: the record's first corner is expected to be a plain copy
        // of the corner in the points buffer.
        EXPECT_TRUE(record.p0.x == c[0].x && record.p0.y == c[0].y && record.p0.z == c[0].z) << t;
    }
    // gotBoxes is in sorted order and boxes in triangle order; the pair's value links the two.
    for (uint32_t i = 0; i < count; ++i) {
        // Stops the test before a bad value indexes past the end of boxes.
        ASSERT_LT(pairs[i].value, count);
        EXPECT_TRUE(rtmtest::sameBox(boxes[pairs[i].value], gotBoxes[i])) << "sorted box " << i;
    }
    EXPECT_TRUE(
        rtmtest::sameBox(qx::rtref::unite(boxes), readElements<qx::rt::AABB>(calculator.sceneAABB)[0]));
}

TEST_F(CalculatorTest, WithoutDynamicGeometryNothingIsUploadedOrEnqueued)
{
    createPrograms(true);
    prepare(smallScene(), 16, 16);
    calculator.uploadMatrices(jointMatrices.data(), rigidMatrices.data());
    // Completes the first upload, so that the bytes read through the other queue are the final
    // ones to compare with.
    calculator.finish();
    const std::string joints = readBack(calculator.jointMatrixBuffer);
    const std::string rigid = readBack(calculator.rigidMatrixBuffer);

    calculator.setDynamicGeometry(false);
    // randomMove runs once and its matrix is repeated 32 times. That is also enough for the single
    // rigid matrix, so the same array serves both arguments.
    const std::vector<Matrix4> others(jointMatrices.size(), randomMove());
    calculator.uploadMatrices(others.data(), others.data());
    calculator.updateGeometry();
    // The queue records launches, so an empty timeline means that updateGeometry enqueued none.
    EXPECT_TRUE(calculator.queue->timeline.empty());
    EXPECT_EQ(joints, readBack(calculator.jointMatrixBuffer));
    EXPECT_EQ(rigid, readBack(calculator.rigidMatrixBuffer));
}

// One row of the tuning test: the device it pretends to have, the scripted times, and the shapes
// and log lines expected from them. The number of times has to match the candidates actually
// measured.
struct TuneCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    bool cpu;
    bool dynamicGeometry;
    // maxWorkGroupSize given to "intersectScene_KDTree" (0: the device's).
    size_t kdLimit;
    // Microseconds of each candidate's three timed passes, kernel by kernel.
    std::vector<int64_t> times;
    // The expected winners; a default WorkSize stands for a kernel that keeps the default or is
    // not measured.
    WorkSize kd, kdex, bvh;
    std::vector<std::string> lines;
};

// GoogleTest finds this overload by argument lookup and prints the name for a failing case in
// place of the raw bytes.
void PrintTo(const TuneCase& c, std::ostream* os)
{
    *os << c.name;
}

// The lines of one kernel's tuning: each candidate's shape and time, the
// best shape, an empty line.
std::vector<std::string> tuneLines(const std::string& kernel, const std::vector<std::string>& shapes,
                                   const std::vector<std::string>& ms, const std::string& best)
{
    // shapes and ms run in parallel, so ms needs at least as many entries. The best shape is
    // passed in and not worked out, which keeps the expectation independent of the choice being
    // tested.
    std::vector<std::string> lines;
    for (size_t i = 0; i < shapes.size(); ++i) {
        lines.push_back("tune " + kernel + " " + shapes[i]);
        lines.push_back("\t" + ms[i] + " ms");
    }
    lines.push_back("best " + kernel + " " + best);
    lines.push_back("\n");
    return lines;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The candidates in the order they are tried, which decides ties. "0 x 0" is how the log shows the
// default WorkSize.
const std::vector<std::string> kShapes = {"0 x 0", "16 x 8", "8 x 16", "8 x 8"};

// The fixture already derives from Test, so only the parameter interface is added here.
class CalculatorTuneTest : public CalculatorTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(CalculatorTuneTest, KeepsTheFastestCandidate)
{
    const TuneCase& c = GetParam();
    prepareTuning();
    calculator.setDynamicGeometry(c.dynamicGeometry);
    // Overrides the flag after the programs are built, so one PoCL device can go through both the
    // CPU case and the others.
    calculator.isCpu = c.cpu;
    if (c.kdLimit)
        calculator.intersectKD->maxWorkGroupSize = c.kdLimit;
    // Each measurement reads the clock at its start and at its stop.
    std::vector<int64_t> steps;
    // The clock moves on by one step after each read. Times of 40 and 30 become the steps 40, 0,
    // 30, 0, so the reads give 0, 40, 40, 70 and the measured spans are 40 and 30.
    for (int64_t us : c.times) {
        steps.push_back(us);
        steps.push_back(0);
    }
    plugtest::ScriptedClock clock(0, steps);
    calculator.clock = &clock;

    // Opened after the preparation, so the captured lines come from the tuning alone.
    zo::ScopedLogCapture capture;
    calculator.tuneWorkGroupSizes();

    // Comparing the whole log also fixes the order of kernels and shapes and shows that nothing
    // else was measured.
    EXPECT_EQ(c.lines, capture.sink().lines());
    EXPECT_EQ(c.kd.toString(), calculator.wgsKD.toString());
    EXPECT_EQ(c.kdex.toString(), calculator.wgsKDEX.toString());
    EXPECT_EQ(c.bvh.toString(), calculator.wgsBVH.toString());
    EXPECT_EQ(c.kd.dims(), calculator.wgsKD.dims());
    // On a CPU only the default remains as a candidate; otherwise the four entries of kShapes are
    // expected.
    const size_t tried = c.cpu ? 1 : 4;
    EXPECT_EQ(c.kdLimit ? 1 : tried, calculator.wgsKDCandidates.size());
    EXPECT_EQ(tried, calculator.wgsKDEXCandidates.size());
    if (!c.cpu) {
        // Index 2 is "8 x 16", which differs from its neighbour only in the order of its sides, so
        // a swap of the axes would be noticed.
        EXPECT_EQ("{8, 16}", calculator.wgsKDEXCandidates[2].toString());
    }
}

// In the second case the first four times, 40, 30, 35 and 30, leave 16 x 8 in front because the
// last 30 is not lower; 10, 20, 30 and 5 choose 8 x 8; four equal times keep the default. In the
// third case the limited kernel uses up a single time, 1000, and the other kernels take four each.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CalculatorTuneTest,
    ::testing::Values(
        TuneCase{"OnTheCpuNothingIsTried", true, true, 0, {}, WorkSize(), WorkSize(), WorkSize(), {}},
        // Equal times keep the earlier candidate.
        TuneCase{
            "EveryKernelWithTheSeam",
            false,
            true,
            0,
            {40, 30, 35, 30, 10, 20, 30, 5, 5, 5, 5, 5},
            WorkSize(16, 8),
            WorkSize(8, 8),
            WorkSize(),
            joined({{"tune wgsKD 0 x 0", "\t0.04 ms", "tune wgsKD 16 x 8", "\t0.03 ms", "tune wgsKD 8 x 16",
                     "\t0.035 ms", "tune wgsKD 8 x 8", "\t0.03 ms", "best wgsKD 16 x 8", "\n"},
                    tuneLines("wgsKDEX", kShapes, {"0.01", "0.02", "0.03", "0.005"}, "8 x 8"),
                    tuneLines("wgsBVH", kShapes, {"0.005", "0.005", "0.005", "0.005"}, "0 x 0")})},
        TuneCase{"AKernelLimitedTo64GetsTheDefaultOnly",
                 false,
                 true,
                 64,
                 {1000, 4, 3, 2, 1, 9, 1, 9, 9},
                 WorkSize(),
                 WorkSize(8, 8),
                 WorkSize(16, 8),
                 joined({tuneLines("wgsKD", {"0 x 0"}, {"1"}, "0 x 0"),
                         tuneLines("wgsKDEX", kShapes, {"0.004", "0.003", "0.002", "0.001"}, "8 x 8"),
                         tuneLines("wgsBVH", kShapes, {"0.009", "0.001", "0.009", "0.009"}, "16 x 8")})},
        TuneCase{"AStaticSceneMeasuresTheKdKernelsOnly",
                 false,
                 false,
                 0,
                 {3, 2, 2, 2, 1, 1, 1, 1},
                 WorkSize(16, 8),
                 WorkSize(),
                 WorkSize(),
                 joined({tuneLines("wgsKD", kShapes, {"0.003", "0.002", "0.002", "0.002"}, "16 x 8"),
                         tuneLines("wgsKDEX", kShapes, {"0.001", "0.001", "0.001", "0.001"}, "0 x 0")})}),
    [](const ::testing::TestParamInfo<TuneCase>& info) { return info.param.name; });

TEST_F(CalculatorTest, ACancelDuringTheTuningStopsItBeforeTheNextShape)
{
    prepareTuning();
    // With the flag set no shape would be measured, and there would be nothing to cancel.
    calculator.isCpu = false;
    std::atomic<bool> cancelled{false};
    // The cancel comes as the first shape's measurement starts.
    plugtest::CancellingClock clock([&cancelled] { cancelled = true; }, 1, 5);
    calculator.clock = &clock;
    // Makes the flag the one that the calculator's cancel checks see for the rest of this test.
    const qx::CancelScope scope(cancelled);
    zo::ScopedLogCapture capture;
    EXPECT_THROW(calculator.tuneWorkGroupSizes(), qx::Cancelled);
    // The measurement under way is finished and logged with its 5 microseconds; neither a second
    // shape nor a best line follows.
    EXPECT_EQ((std::vector<std::string>{"tune wgsKD 0 x 0", "\t0.005 ms"}), capture.sink().lines());
    // One read at the start and one at the stop, so no second measurement was begun.
    EXPECT_EQ(2, clock.reads());
}

// Corners of a triangle in the plane z, from its (x, y) corners.
std::vector<Vector4> flatTriangle(float z, float x0, float y0, float x1, float y1, float x2, float y2)
{
    return {Vector4(x0, y0, z, 1.0f), Vector4(x1, y1, z, 1.0f), Vector4(x2, y2, z, 1.0f)};
}

std::vector<Vector4> joinedCorners(std::initializer_list<std::vector<Vector4>> triangles)
{
    // Three corners per triangle in the given order, so triangle t starts at corner 3t, as the
    // scene files expect.
    std::vector<Vector4> corners;
    for (const std::vector<Vector4>& triangle : triangles)
        corners.insert(corners.end(), triangle.begin(), triangle.end());
    return corners;
}

TEST_F(CalculatorTest, ACastKeepsTheNearestOfTheTreeAndTheHierarchy)
{
    // Seen from z = 60: a static quad at z = 0 (triangles 0 and 1) with a
    // masked static triangle in front of it (2, z = 2), a skinned triangle in
    // front of both (3, z = 5) and a rigid one behind them (4, z = -5); the
    // animation matrices are identities, so the dynamic triangles stay where
    // their source corners are.
    createPrograms(false);
    const int32_t width = 32, height = 16;
    // The rigid mesh is listed first, yet makeScene gives the skinned one the lower range, so the
    // skinned triangle is 3 and the rigid one 4.
    prepare(pttest::makeScene(3, {{{false, 1}, {true, 1}}}), width, height, [](SceneFiles& f) {
        f.setStaticCorners(joinedCorners({flatTriangle(0.0f, -20.3f, -10.1f, 10.2f, -10.1f, 10.2f, 12.3f),
                                          flatTriangle(0.0f, -20.3f, -10.1f, 10.2f, 12.3f, -20.3f, 12.3f),
                                          flatTriangle(2.0f, -15.1f, -8.2f, 5.3f, -8.2f, -5.2f, 10.1f)}));
        // The file follows the triangle ranges and not the order of the mesh list: the skinned
        // triangle at z = 5 first, then the rigid one at z = -5.
        f.files["dynamicVerts.dat"] =
            pttest::bytesOf(joinedCorners({flatTriangle(5.0f, 0.1f, -5.2f, 25.3f, -5.2f, 10.2f, 15.1f),
                                           flatTriangle(-5.0f, -40.2f, -20.1f, 40.3f, -20.1f, 0.2f, 20.3f)}));
        // One material per triangle, static ones first; only triangle 2 uses material 1.
        f.files["matIds.dat"] = pttest::bytesOf(std::vector<uint32_t>{0, 0, 1, 0, 0});
        const qx::rt::Material masked{Vector4(1, 1, 1, 1),
                                      Vector4(0, 0, 0, 1),
                                      Vector4(0, 0, 0, 0),
                                      qx::rt::kNoTexture,
                                      0,
                                      qx::rt::kNoTexture,
                                      0};
        // Appended, not assigned, so the existing material stays number 0 and the masked one
        // becomes number 1, as matIds has it.
        f.files["materials.dat"] += pttest::bytesOf(std::vector<qx::rt::Material>{masked});
        // A 1 x 1 mask whose only texel has alpha 0.
        f.files["textureMaskMap.dat"] = pttest::bytesOf(
            std::vector<uint32_t>{qx::rt::textureHeader(1, 1), qx::rt::packTexel(255, 255, 255, 0)});
    });
    // prepare filled these with random moves; only the values are replaced, the counts stay. It
    // has to happen before uploadMatrices.
    std::fill(jointMatrices.begin(), jointMatrices.end(), Matrix4());
    std::fill(rigidMatrices.begin(), rigidMatrices.end(), Matrix4());
    calculator.setCamera(pttest::frontCamera());
    calculator.uploadMatrices(jointMatrices.data(), rigidMatrices.data());
    calculator.updateGeometry();
    // The triangles are read below through another queue, which does not wait for this one by
    // itself.
    calculator.finish();

    const size_t pixels = size_t(width) * height;
    // The test supplies the per-pixel buffers of the cast itself: 4 bytes of flags, 32 of ray, 64
    // of state and 16 of hit for each pixel.
    qx::cl::Buffer flags(context.get(), CL_MEM_READ_WRITE, pixels * 4);
    qx::cl::Buffer rays(context.get(), CL_MEM_READ_WRITE, pixels * 32);
    qx::cl::Buffer states(context.get(), CL_MEM_READ_WRITE, pixels * 64);
    qx::cl::Buffer hits(context.get(), CL_MEM_READ_WRITE, pixels * 16);
    qx::cl::KernelArgs clear(calculator.clearBuffersDebug);
    clear << &hits << calculator.frameColorBuffer;
    qx::cl::KernelArgs generate(calculator.generatePrimaryRaysDebug);
    generate << calculator.cameraBuffer << &flags << &rays << &states;
    // CL_SUCCESS is 0, so the combined value is 0 only if both kernels accepted all their
    // arguments.
    ASSERT_EQ(CL_SUCCESS, clear.error() | generate.error());
    const WorkSize frame{size_t(width), size_t(height)};
    // The host search uses the records the device built, so a difference in the hits comes from
    // the intersection and not from the geometry.
    const std::vector<qx::rt::Triangle> triangles = readElements<qx::rt::Triangle>(calculator.triangles);
    ASSERT_EQ(5u, triangles.size());

    // The nearest hit among triangles 0 to 4, leaving out those of skip.
    const auto nearest = [&](const qx::math::Ray& ray, std::initializer_list<int32_t> skip) {
        qx::rtref::Hit best;
        // Close to the largest float, so that the first real hit always replaces it.
        best.t = 3.0e38f;
        for (int32_t t = 0; t < 5; ++t) {
            if (std::find(skip.begin(), skip.end(), t) != skip.end())
                continue;
            // Searches a range of one triangle starting at t, which is what allows single
            // triangles to be left out. The strict comparison below keeps the lower index on equal
            // distances.
            const qx::rtref::Hit hit = qx::rtref::nearestHitBruteForce(ray, triangles, t, 1);
            if (hit.triangle >= 0 && hit.t < best.t)
                best = hit;
        }
        return best;
    };
    // The tree holds the static triangles and the hierarchy the dynamic ones, so each cast needs
    // both kernels. Running them in both orders shows that the second keeps a nearer hit left by
    // the first; the last cast uses the kernel that honours masks.
    const struct {
        const char* name;
        std::vector<qx::cl::Kernel*> kernels;
        bool masks;
    } casts[] = {{"kd, then hierarchy", {calculator.intersectKD, calculator.intersectBVH}, false},
                 {"hierarchy, then kd", {calculator.intersectBVH, calculator.intersectKD}, false},
                 {"masked kd, then hierarchy", {calculator.intersectKDEX, calculator.intersectBVH}, true}};
    // Hits and rays are made anew for each cast, as hits left from the previous one would
    // otherwise compete. The arguments bound above stay set on those two kernels.
    for (const auto& cast : casts) {
        ASSERT_EQ(CL_SUCCESS,
                  calculator.queue->enqueueKernel(calculator.clearBuffersDebug, frame, WorkSize()));
        ASSERT_EQ(CL_SUCCESS,
                  calculator.queue->enqueueKernel(calculator.generatePrimaryRaysDebug, frame, WorkSize()));
        for (qx::cl::Kernel* kernel : cast.kernels) {
            calculator.setIntersectionArgs(kernel, &flags, &rays, &hits);
            ASSERT_EQ(CL_SUCCESS, calculator.queue->enqueueKernel(kernel, frame, WorkSize()));
        }
        calculator.finish();
        const std::vector<qx::math::Ray> gotRays = readElements<qx::math::Ray>(&rays);
        const std::vector<qx::rt::Hit> gotHits = readElements<qx::rt::Hit>(&hits);
        std::map<int32_t, int> seen;
        for (size_t i = 0; i < pixels; ++i) {
            // A masked triangle is left out of the host search entirely, since its only texel is
            // transparent and every ray passes through it.
            const qx::rtref::Hit expected = cast.masks ? nearest(gotRays[i], {2}) : nearest(gotRays[i], {});
            EXPECT_EQ(expected.triangle, gotHits[i].triangle) << cast.name << ", pixel " << i;
            // A miss has no meaningful distance, so only the index is compared for it.
            if (expected.triangle >= 0) {
                EXPECT_NEAR(expected.t, gotHits[i].t, 1e-3f) << cast.name << ", pixel " << i;
            }
            ++seen[gotHits[i].triangle];
        }
        // Every triangle but the masked one (when masks apply) is seen
        // somewhere, and some rays miss everything.
        for (int32_t t = -1; t < 5; ++t)
            EXPECT_EQ(cast.masks && t == 2, seen[t] == 0) << cast.name << ", triangle " << t;
    }
}

TEST_F(CalculatorTest, ReadOutputCopiesTheWholeImageIntoOneArray)
{
    createPrograms(false);
    prepare(smallScene(), 24, 10);
    const size_t bytes = 24 * 10 * 4;
    // The array exists before anything has been read back, and its address is kept to compare with
    // after each read.
    uint8_t* const image = calculator.output();
    ASSERT_NE(nullptr, image);
    // Two different patterns, so the second round cannot pass on bytes left over from the first.
    for (uint8_t seed : {uint8_t(3), uint8_t(101)}) {
        std::vector<uint8_t> pattern(bytes);
        for (size_t i = 0; i < bytes; ++i)
            pattern[i] = uint8_t(i * 7 + seed);
        // Fills the image straight through the fixture's queue, so no rendering is needed to test
        // the copy.
        ASSERT_EQ(CL_SUCCESS, queue->write(calculator.outputBuffer, pattern.data()));
        calculator.readOutput();
        EXPECT_EQ(image, calculator.output());
        EXPECT_EQ(0, std::memcmp(pattern.data(), calculator.output(), bytes));
    }
}

TEST_F(CalculatorTest, AMissingKernelIsNamedAndEveryReleaseFreesWhatWasBuilt)
{
    // The kernels of the data folder, the extended intersection kernel
    // renamed.
    plugtest::TempDir kernels;
    ASSERT_TRUE(pttest::copyKernelsWithout(kernels, "rt_intersect.cl", "intersectScene_KDTreeEX"));

    try {
        calculator.createPrograms(0, {context.get()}, kernels.path(), kernels.path(), false);
        FAIL() << "built without intersectScene_KDTreeEX";
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("intersectScene_KDTreeEX"))
            << error.what();
    }
    // The exception leaves what was built up to that point in place: the queue and the two
    // programs exist, while the debug program and the reduction were not reached.
    EXPECT_NE(nullptr, calculator.queue);
    EXPECT_NE(nullptr, calculator.meshUpdateProgram);
    EXPECT_NE(nullptr, calculator.intersectProgram);
    EXPECT_EQ(nullptr, calculator.debugProgram);
    EXPECT_EQ(nullptr, calculator.reduction);

    // The first round frees a half-built calculator that never had a scene; the second shows that
    // releasing again does no harm.
    for (int round = 0; round < 2; ++round) {
        calculator.releaseSceneData();
        calculator.releaseSceneBuffers();
        calculator.releasePrograms();
    }
    EXPECT_EQ(nullptr, calculator.queue);
    EXPECT_EQ(nullptr, calculator.meshUpdateProgram);
    EXPECT_EQ(nullptr, calculator.intersectProgram);
    // The kernels of a released program are reset too, not just the program pointers.
    EXPECT_EQ(nullptr, calculator.skinVertsToWorld);
}

// The small scene's files loaded, without skin arrays or frame size.
class CalculatorBufferTest : public CalculatorTest {
protected:
    void SetUp() override
    {
        // Must come first: it makes the context and points the read path at the temporary folder
        // used below.
        CalculatorTest::SetUp();
        createPrograms(false);
        scene = smallScene();
        // A temporary is enough, since loadSceneData reads the files from disk and these tests
        // compute no reference from the bytes.
        SceneFiles(scene, random).write(dir.path());
        calculator.setSceneData(&scene);
        calculator.loadSceneData();
    }
};

TEST_F(CalculatorBufferTest, AJointPastTheMatricesIsRefused)
{
    calculator.setWidth(16);
    calculator.setHeight(16);
    // One skinned mesh owns joint matrices 0 to 31.
    std::vector<Vector4> weights(6, Vector4(1, 0, 0, 0));
    // Two skinned triangles have 6 corners. 31 is the highest matrix they may name, so the first
    // createSceneBuffers has to accept it.
    std::vector<UInt4> joints(6, UInt4{0, 31, 1, 2});
    calculator.setSkinningArrays(weights.data(), joints.data());
    calculator.createSceneBuffers();
    // Changed in place without another setSkinningArrays: the calculator reads the caller's array
    // again on each createSceneBuffers.
    joints[5].w = 32;
    try {
        calculator.createSceneBuffers();
        FAIL() << "joint 32 of 32 matrices taken";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string("Skinned corner 5 names joint matrix 32 of 32"), error.what());
    }
    // The first call had made this buffer, so the refused second call must not leave the old one
    // behind.
    EXPECT_EQ(nullptr, calculator.skinJointBuffer);
}

TEST_F(CalculatorBufferTest, NeedAFrameSize)
{
    // The scene is loaded but width and height were never set; the call has to fail without
    // leaving a frame buffer.
    EXPECT_THROW(calculator.createSceneBuffers(), qx::cl::Exception);
    EXPECT_EQ(nullptr, calculator.frameColorBuffer);
}

} // namespace
