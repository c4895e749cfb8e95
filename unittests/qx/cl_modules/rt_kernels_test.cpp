// The ray-tracing calculator's kernels on PoCL against host references on
// small synthetic buffers in the rt_types.cl layouts: skinned and rigid
// corners moved into world space at their meshes' places, triangle boxes
// and centres, primary rays from the camera record, and nearest hits through
// the device-built hierarchy and through a kd-tree (with and without the
// materials' masks) that replace a pixel's hit only when nearer.

#include <qcltest/cl_modules_support.h>

#include <ocl_pathtracer/scenedata/kd_traversal.h>
#include <ocl_pathtracer/scenedata/static_scenery.h>

#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using qx::math::Vector4;
using qx::rt::AABB;
using qx::rt::CameraRecord;
using qx::rt::Hit;
using qx::rt::Ray;
using qx::rt::Triangle;
using rtmtest::expectNear;
using rtmtest::scaled;
using rtmtest::unitKeepW;

// Row order with the translation in m[12] to m[14]. A vector of these is uploaded as it stands, so
// it must stay 16 packed floats, 64 bytes, as the kernels read it.
struct Matrix {
    float m[16];
};

// p (w taken as given) as a row vector times the row-order matrix.
Vector4 timesRow(const Vector4& p, const Matrix& a)
{
    // Each result component is p times one column. With w = 1 the translation row is added, with w
    // = 0 it drops out: under no rotation and a translation of (5, 0, 0), the point (1, 0, 0, 1)
    // goes to x = 6 and the direction (1, 0, 0, 0) stays at x = 1.
    const float* m = a.m;
    return Vector4(p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12],
                   p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
                   p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14],
                   p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]);
}

class RtKernelsTest : public rtmtest::ModuleTest {
protected:
    Vector4 randomPoint(float range, float w)
    {
        // The three draws are function arguments, whose order C++ leaves open. The tests therefore
        // compute what they expect from the returned points and not from fixed numbers.
        std::uniform_real_distribution<float> pick(-range, range);
        return Vector4(pick(random), pick(random), pick(random), w);
    }

    // A rotation about a random axis with a random translation.
    Matrix randomMatrix()
    {
        const Vector4 axis = unitKeepW(randomPoint(1.0f, 0.0f));
        std::uniform_real_distribution<float> pick(0.0f, 6.28f);
        // The terms of the axis-angle formula, laid out below for row vectors. About z with a
        // quarter turn, c = 0, s = 1 and k = 1, so the first row is (0, 1, 0) and x turns to y.
        // There is no scaling, so normals can use the same matrix as points.
        const float angle = pick(random), c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
        const float x = axis.x, y = axis.y, z = axis.z;
        const Vector4 t = randomPoint(20.0f, 1.0f);
        return Matrix{{c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0.0f, //
                       y * x * k - z * s, c + y * y * k, y * z * k + x * s, 0.0f, //
                       z * x * k + y * s, z * y * k - x * s, c + z * z * k, 0.0f, //
                       t.x, t.y, t.z, 1.0f}};
    }
};

// firstTriangle counts from the start of the scene, static triangles included, while the source
// arrays start at the first dynamic triangle.
struct Mesh {
    bool skinned;
    uint32_t firstTriangle;
    uint32_t triangleCount;
};

TEST_F(RtKernelsTest, MeshUpdateMovesCornersToTheirPlaces)
{
    // Two static triangles, then skinned meshes of 3 and 2 triangles, a
    // rigid mesh of 2 and a skinned mesh of 1 (the second actor's, skin
    // offset 5, joints of the third skinned mesh at 64..95).
    const uint32_t staticCount = 2;
    // The ranges follow each other without a gap: triangles 2 to 4, 5 and 6, 7 and 8, then 9. That
    // makes 8 dynamic triangles, 6 of them skinned; the counts below must agree with this table.
    const Mesh meshes[] = {{true, 2, 3}, {true, 5, 2}, {false, 7, 2}, {true, 9, 1}};
    const uint32_t dynamicCount = 8, total = staticCount + dynamicCount;
    const uint32_t skinnedTriangles = 6;

    // Source corners of the dynamic triangles alone, three per triangle, so 24 entries in each
    // array.
    std::vector<Vector4> verts, norms, tangs;
    for (uint32_t c = 0; c < dynamicCount * 3; ++c) {
        verts.push_back(randomPoint(5.0f, 1.0f));
        norms.push_back(unitKeepW(randomPoint(1.0f, 0.0f)));
        // The w alternates between 1 and -1 so that the check can see the sign carried through to
        // the output unchanged.
        tangs.push_back(unitKeepW(randomPoint(1.0f, c % 2 ? 1.0f : -1.0f)));
    }
    // Weights and joints exist for skinned corners alone, so the rigid mesh leaves no gap in them.
    // This is why a mesh's place here, its skin offset, differs from its place among the dynamic
    // triangles.
    std::vector<Vector4> weights;
    std::vector<uint32_t> joints;
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> jointOf(0, 31);
    uint32_t skinnedMesh = 0;
    for (const Mesh& mesh : meshes) {
        if (!mesh.skinned)
            continue;
        for (uint32_t c = 0; c < mesh.triangleCount * 3; ++c) {
            Vector4 w(share(random), share(random), share(random), share(random));
            const float sum = w.x + w.y + w.z + w.w;
            // Dividing by the sum makes the four shares add up to 1. The blend of four moved
            // points then keeps w = 1 and is a weighted mean of them.
            weights.push_back(Vector4(w.x / sum, w.y / sum, w.z / sum, w.w / sum));
            // Joint numbers are stored as indices into the one matrix array: each skinned mesh
            // owns 32 matrices, so the third mesh's joint 3 is stored as 67.
            for (int k = 0; k < 4; ++k)
                joints.push_back(jointOf(random) + 32 * skinnedMesh);
        }
        ++skinnedMesh;
    }
    ASSERT_EQ(skinnedTriangles * 3, weights.size());
    std::vector<Matrix> jointMatrices, rigidMatrices{randomMatrix()};
    for (uint32_t j = 0; j < 3 * 32; ++j)
        jointMatrices.push_back(randomMatrix());
    // A marker value that the static corners must still hold afterwards, which shows that no
    // kernel wrote before its mesh's first triangle.
    const Vector4 untouched(7, 7, 7, 7);
    std::vector<Vector4> points(total * 3, untouched), normals(points), tangents(points);

    auto vertsBuffer = upload(verts), normsBuffer = upload(norms), tangsBuffer = upload(tangs);
    auto weightBuffer = upload(weights), jointBuffer = upload(joints);
    auto jointMatrixBuffer = upload(jointMatrices), rigidMatrixBuffer = upload(rigidMatrices);
    auto pointBuffer = upload(points), normalBuffer = upload(normals), tangentBuffer = upload(tangents);
    auto boxBuffer = upload(std::vector<AABB>(dynamicCount));
    auto centreBuffer = upload(std::vector<Vector4>(dynamicCount));

    auto program = build({"rt_types.cl", "rt_utility.cl", "rt_meshupdate.cl"});
    // The two counters advance in different units: skinOffset by the triangles of each skinned
    // mesh, rigidIndex by one matrix per rigid mesh.
    uint32_t skinOffset = 0, rigidIndex = 0;
    for (const Mesh& mesh : meshes) {
        qx::cl::KernelArgs args(program->kernel(mesh.skinned ? "skinVertsToWorld" : "rigidVertsToWorld"));
        // Where to read, where to write, and the skin offset or matrix index. The last mesh passes
        // 9 - 2 = 7, then 9, then 5.
        args << uint32_t(mesh.firstTriangle - staticCount) << mesh.firstTriangle
             << (mesh.skinned ? skinOffset : rigidIndex) << vertsBuffer.get() << normsBuffer.get()
             << tangsBuffer.get();
        // Arguments are bound by position. A skinned mesh adds three buffers and a rigid one adds
        // one, so the outputs begin at index 9 or at index 7.
        if (mesh.skinned)
            args << weightBuffer.get() << jointBuffer.get() << jointMatrixBuffer.get();
        else
            args << rigidMatrixBuffer.get();
        args << pointBuffer.get() << normalBuffer.get() << tangentBuffer.get();
        // One work item per corner, so the first mesh runs 3 * 3 = 9 of them.
        launch(args, qx::cl::WorkSize(mesh.triangleCount * 3, 1, 1));
        (mesh.skinned ? skinOffset : rigidIndex) += mesh.skinned ? mesh.triangleCount : 1;
    }
    qx::cl::KernelArgs tris(program->kernel("worldVertsToTris"));
    // Reads the corners the launches above have written, so it has to come after all of them. The
    // static count skips to the first dynamic corner; boxes and centres are written from index 0.
    tris << staticCount << pointBuffer.get() << boxBuffer.get() << centreBuffer.get();
    launch(tris, qx::cl::WorkSize(dynamicCount, 1, 1));

    const auto gotPoints = download<Vector4>(pointBuffer.get(), total * 3);
    const auto gotNormals = download<Vector4>(normalBuffer.get(), total * 3);
    const auto gotTangents = download<Vector4>(tangentBuffer.get(), total * 3);
    const auto gotBoxes = download<AABB>(boxBuffer.get(), dynamicCount);
    const auto gotCentres = download<Vector4>(centreBuffer.get(), dynamicCount);

    for (uint32_t c = 0; c < staticCount * 3; ++c)
        expectNear(untouched, gotPoints[c], "static corner " + std::to_string(c));
    // The host goes through the meshes again in the same order, so the offset starts over and
    // grows just as it did for the launches.
    skinOffset = 0;
    for (const Mesh& mesh : meshes) {
        for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i) {
            // The last mesh reads from corner (9 - 2) * 3 = 21 and writes to corner 9 * 3 = 27.
            const uint32_t source = (mesh.firstTriangle - staticCount) * 3 + i;
            const uint32_t target = mesh.firstTriangle * 3 + i;
            // The w is set here and not taken from the input: 1 lets a position take the
            // translation, and 0 keeps it out of the normal and the tangent, whose own w is put
            // back below.
            const Vector4 p(verts[source].x, verts[source].y, verts[source].z, 1.0f);
            const Vector4 n(norms[source].x, norms[source].y, norms[source].z, 0.0f);
            const Vector4 t(tangs[source].x, tangs[source].y, tangs[source].z, 0.0f);
            Vector4 position(0, 0, 0, 0), normal(0, 0, 0, 0), tangent(0, 0, 0, 0);
            if (mesh.skinned) {
                // Four joints belong to each weight entry. The last mesh's first corner uses
                // weight 5 * 3 = 15 and joints 60 to 63.
                const Vector4& w = weights[skinOffset * 3 + i];
                const float share4[4] = {w.x, w.y, w.z, w.w};
                // The corner is moved by each of its four joints and the results are added by
                // share, which is the blend the kernel has to reproduce.
                for (int k = 0; k < 4; ++k) {
                    const Matrix& m = jointMatrices[joints[(skinOffset * 3 + i) * 4 + uint32_t(k)]];
                    position = position + scaled(timesRow(p, m), share4[k]);
                    normal = normal + scaled(timesRow(n, m), share4[k]);
                    tangent = tangent + scaled(timesRow(t, m), share4[k]);
                }
            } else {
                position = timesRow(p, rigidMatrices[0]);
                normal = timesRow(n, rigidMatrices[0]);
                tangent = timesRow(t, rigidMatrices[0]);
            }
            const std::string what = "corner " + std::to_string(target);
            expectNear(Vector4(position.x, position.y, position.z, 1.0f), gotPoints[target], what);
            // A blend of rotated directions is shorter than one unit, so the sum is normalised
            // again, and the w comes from the source: 0 for the normals here, 1 or -1 for the
            // tangents.
            expectNear(unitKeepW(Vector4(normal.x, normal.y, normal.z, norms[source].w)), gotNormals[target],
                       what);
            expectNear(unitKeepW(Vector4(tangent.x, tangent.y, tangent.z, tangs[source].w)),
                       gotTangents[target], what);
        }
        if (mesh.skinned)
            skinOffset += mesh.triangleCount;
    }

    // Boxes and centres are computed from the corners the device wrote. The small differences
    // allowed in the corner check above then cannot make a box differ.
    const std::vector<Vector4> dynamicCorners(gotPoints.begin() + staticCount * 3, gotPoints.end());
    const std::vector<Vector4> centres = qx::rtref::triangleCentres(dynamicCorners);
    for (uint32_t t = 0; t < dynamicCount; ++t) {
        const Vector4* c = &dynamicCorners[t * 3];
        EXPECT_TRUE(rtmtest::sameBox(qx::rtref::triangleBox(c[0], c[1], c[2]), gotBoxes[t])) << t;
        EXPECT_EQ(0.0f, gotBoxes[t].minimum.w);
        expectNear(centres[t], gotCentres[t], "centre " + std::to_string(t));
    }
}

// The corner directions blended across and down to each pixel's centre, then
// normalised; row 0 is the top.
Ray referenceRay(const CameraRecord& camera, int x, int y, int width, int height)
{
    // Half a pixel is added to hit the centre. In a 24 by 16 frame, pixel (0, 0) gets fx = 0.5 /
    // 24, about 0.021, and fy = 0.5 / 16, about 0.031.
    const float fx = (float(x) + 0.5f) / float(width), fy = (float(y) + 0.5f) / float(height);
    const auto mix = [](const Vector4& a, const Vector4& b, float f) { return a + scaled(b - a, f); };
    // Corners 0 and 1 are the top edge from left to right, 2 and 3 the bottom edge.
    const Vector4 top = mix(camera.corners[0], camera.corners[1], fx);
    const Vector4 bottom = mix(camera.corners[2], camera.corners[3], fx);
    // Normalised once, after both blends; normalising the edges first would bend the even spacing
    // of the pixels.
    const Vector4 d = unitKeepW(mix(top, bottom, fy));
    return Ray(Vector4(camera.eye.x, camera.eye.y, camera.eye.z, 1.0f), Vector4(d.x, d.y, d.z, 0.0f));
}

TEST_F(RtKernelsTest, PrimaryRaysAndHierarchyHits)
{
    const int width = 24, height = 16, pixels = width * height;
    // The eye looks along +z from z = -40. At a depth of 40 the corners span 24 units to each side
    // and 16 up and down, the frame's 3 to 2 shape, which takes in the triangle centres within 15
    // of the origin.
    CameraRecord camera{Vector4(0.5f, -0.25f, -40.0f, 1.0f),
                        {Vector4(-0.6f, 0.4f, 1.0f, 0.0f), Vector4(0.6f, 0.4f, 1.0f, 0.0f),
                         Vector4(-0.6f, -0.4f, 1.0f, 0.0f), Vector4(0.6f, -0.4f, 1.0f, 0.0f)}};

    // Four static triangles (not in the hierarchy), then 300 dynamic ones in
    // front of the camera.
    const int32_t firstDynamic = 4, count = 300;
    std::vector<Vector4> corners;
    for (int32_t t = 0; t < firstDynamic + count; ++t) {
        const Vector4 centre = randomPoint(15.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            const Vector4 offset = randomPoint(3.0f, 0.0f);
            corners.push_back(Vector4(centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, 1.0f));
        }
    }
    std::vector<Triangle> triangles(size_t(firstDynamic + count));
    // The first dynamic index keeps the four static triangles out of the tree, while the triangle
    // buffer still holds them, so tree and buffer number triangles differently.
    const auto hierarchy = buildHierarchy(triangles, corners, firstDynamic);

    auto debug = build({"rt_types.cl", "rt_utility.cl", "rt_debug.cl"});
    auto intersect = build({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"});
    auto cameraBuffer = upload(std::vector<CameraRecord>{camera});
    // Flags, hits and colours start with values the kernels must replace, so a kernel that wrote
    // nothing could not pass the checks below.
    auto flags = upload(std::vector<int32_t>(size_t(pixels), 7));
    auto rays = upload(std::vector<Ray>(size_t(pixels)));
    auto states = upload(std::vector<qx::rt::PathState>(size_t(pixels)));
    auto hits = upload(std::vector<Hit>(size_t(pixels), Hit{1.0f, 99, 1.0f, 1.0f}));
    auto colours = upload(std::vector<Vector4>(size_t(pixels), Vector4(1, 2, 3, 4)));
    const qx::cl::WorkSize frame{size_t(width), size_t(height)};
    qx::cl::KernelArgs clear(debug->kernel("clearBuffersDebug"));
    clear << hits.get() << colours.get();
    launch(clear, frame);
    qx::cl::KernelArgs generate(debug->kernel("generatePrimaryRaysDebug"));
    generate << cameraBuffer.get() << flags.get() << rays.get() << states.get();
    launch(generate, frame);

    const auto gotRays = download<Ray>(rays.get(), size_t(pixels));
    const auto gotStates = download<qx::rt::PathState>(states.get(), size_t(pixels));
    EXPECT_EQ(std::vector<int32_t>(size_t(pixels), qx::rt::kRayActive),
              download<int32_t>(flags.get(), size_t(pixels)));
    // A fatal assertion ends the test at the first bad pixel instead of reporting hundreds of
    // them.
    for (const Vector4& colour : download<Vector4>(colours.get(), size_t(pixels)))
        ASSERT_TRUE(colour.x == 0 && colour.y == 0 && colour.z == 0 && colour.w == 0);
    // The cleared record has the greatest finite distance, so a real hit compares as nearer.
    for (const Hit& hit : download<Hit>(hits.get(), size_t(pixels)))
        ASSERT_TRUE(hit.t == FLT_MAX && hit.triangle == qx::rt::kNoTriangle);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            const Ray expected = referenceRay(camera, x, y, width, height);
            expectNear(expected.origin, gotRays[size_t(i)].origin, "origin");
            expectNear(expected.direction, gotRays[size_t(i)].direction, "pixel " + std::to_string(i));
            EXPECT_EQ(x, gotStates[size_t(i)].pixel[0]);
            EXPECT_EQ(y, gotStates[size_t(i)].pixel[1]);
        }
    // The top-left pixel's ray leans left and up.
    EXPECT_LT(gotRays[0].direction.x, 0.0f);
    EXPECT_GT(gotRays[0].direction.y, 0.0f);

    // Pixels hold a hit from an earlier kernel: every third one a near one
    // that must stay; one pixel's ray is not active.
    std::vector<Hit> before = download<Hit>(hits.get(), size_t(pixels));
    // The triangles lie at z = -18 or beyond, at least 22 units from the eye, so a hit at 0.01 is
    // nearer than any of them and must survive.
    for (int i = 0; i < pixels; i += 3)
        before[size_t(i)] = Hit{0.01f, 1, 0.25f, 0.25f};
    ASSERT_EQ(CL_SUCCESS,
              queue->writeBuffer(hits.get(), CL_TRUE, 0, sizeof(Hit) * before.size(), before.data()));
    const int32_t idle = qx::rt::kRayNone;
    // Pixel 5 is not a multiple of 3, so it still has the cleared hit. If it stays unchanged, that
    // is due to its flag and not to a near hit.
    ASSERT_EQ(CL_SUCCESS,
              queue->writeBuffer(flags.get(), CL_TRUE, sizeof(int32_t) * 5, sizeof(int32_t), &idle));
    qx::cl::KernelArgs cast(intersect->kernel("intersectScene_BVH"));
    const qx::RTM_BVHBuild& bvh = hierarchy->bvh;
    // firstDynamic is passed along with the tree because the hit has to name the triangle by its
    // index in the whole buffer, as the brute force search below does.
    cast << flags.get() << rays.get() << hierarchy->triangles.get() << bvh.getMortonPairs()
         << bvh.getNodeAABBs() << bvh.getNodeRecords() << bvh.getInnerNodeCount() << firstDynamic
         << hits.get();
    launch(cast, frame);

    const auto after = download<Hit>(hits.get(), size_t(pixels));
    // The brute force search uses the records as they stand in the device's buffer, so both sides
    // intersect the same triangles.
    const auto records = download<Triangle>(hierarchy->triangles.get(), triangles.size());
    int hitCount = 0;
    for (int i = 0; i < pixels; ++i) {
        const Hit& got = after[size_t(i)];
        if (i % 3 == 0 || i == 5) {
            EXPECT_EQ(before[size_t(i)].t, got.t) << "pixel " << i << " keeps its hit";
            EXPECT_EQ(before[size_t(i)].triangle, got.triangle) << i;
            continue;
        }
        const qx::rtref::Hit expected =
            qx::rtref::nearestHitBruteForce(gotRays[size_t(i)], records, firstDynamic, count);
        // A miss must leave the cleared record as it was.
        if (expected.triangle == qx::rt::kNoTriangle) {
            EXPECT_EQ(FLT_MAX, got.t) << i;
            EXPECT_EQ(qx::rt::kNoTriangle, got.triangle) << i;
            continue;
        }
        ++hitCount;
        EXPECT_EQ(expected.triangle, got.triangle) << "pixel " << i;
        // The allowed error grows with the distance: at t = 30 it is 0.03.
        EXPECT_NEAR(expected.t, got.t, 1e-3f * expected.t) << "pixel " << i;
        EXPECT_GE(got.u, 0.0f);
        EXPECT_GE(got.v, 0.0f);
        // Inside a triangle u and v are not negative and add up to at most 1; the extra 0.0001
        // allows for rounding on the edge.
        EXPECT_LE(got.u + got.v, 1.0001f);
    }
    // Misses alone would pass the loop, so more than 96 of the 255 compared pixels have to hit
    // something.
    EXPECT_GT(hitCount, pixels / 4) << "the scene fills much of the view";
}

// A hand-made kd-tree over the box [-10, 10]^3: the root splits x at 0, its
// upper child y at 0 (node 0 inner, node 1 leaf 0, node 2 inner, nodes 3
// and 4 leaves 1 and 2). Each triangle is registered in every leaf whose
// cell its box overlaps.
struct HandMadeKdTree {
    // The two integers are the 5 nodes and the 3 leaves of the arrays below.
    qx::rt::KdBox box{{-10.0f, -10.0f, -10.0f}, 5, {10.0f, 10.0f, 10.0f}, 3};
    std::vector<qx::rt::KdNode> nodes;
    // Six floats per leaf, the low corner then the high one. Leaf 0 is the half with x below 0;
    // leaves 1 and 2 share the other half, split at y = 0.
    std::vector<float> cells{-10, -10, -10, 0,  10, 10, //
                             0,   -10, -10, 10, 0,  10, //
                             0,   0,   -10, 10, 10, 10};
    // Six node indices per leaf for its faces at low x, high x, low y, high y, low z and high z,
    // with -1 where the ray leaves the tree. Leaf 0's high x side leads to node 2, an inner node,
    // because two leaves lie behind that face.
    std::vector<int32_t> ropes{-1, 2,  -1, -1, -1, -1, //
                               1,  -1, -1, 4,  -1, -1, //
                               1,  -1, 3,  -1, -1, -1};
    // registry holds each leaf's start in triIds. A triangle that overlaps several cells is listed
    // once in each of them.
    std::vector<uint32_t> registry, triIds;

    explicit HandMadeKdTree(const std::vector<Vector4>& corners)
    {
        const float zero = 0.0f;
        // A node's first word holds the split position as the bits of a float for an inner node
        // and a triangle count for a leaf, so the float is copied bit by bit and not converted.
        uint32_t split;
        std::memcpy(&split, &zero, 4);
        // The second word is an index shifted by two, with the axis or the leaf mark in the low
        // bits. Node 2 has 3 << 2 | 1 = 13: lower child 3, upper child right after it at 4, split
        // on y. The leaves' counts start at 0 and are filled in below.
        nodes = {{split, 1u << 2 | 0u},
                 {0, 0u << 2 | qx::rt::kKdLeaf},
                 {split, 3u << 2 | 1u},
                 {0, 1u << 2 | qx::rt::kKdLeaf},
                 {0, 2u << 2 | qx::rt::kKdLeaf}};
        // Leaf numbers and node numbers differ, so this maps leaf 0, 1 and 2 to nodes 1, 3 and 4.
        const int leafNodes[] = {1, 3, 4};
        for (int leaf = 0; leaf < 3; ++leaf) {
            // The start is noted before the leaf's triangles are added, so that the count can be
            // taken as the difference afterwards.
            registry.push_back(uint32_t(triIds.size()));
            const float* cell = &cells[size_t(6 * leaf)];
            for (uint32_t t = 0; t < corners.size() / 3; ++t) {
                const AABB b = qx::rtref::triangleBox(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
                // The comparisons include equality, so a triangle that just touches a splitting
                // plane is listed on both sides and cannot be lost between two cells.
                if (b.maximum.x >= cell[0] && b.minimum.x <= cell[3] && b.maximum.y >= cell[1] &&
                    b.minimum.y <= cell[4] && b.maximum.z >= cell[2] && b.minimum.z <= cell[5])
                    triIds.push_back(t);
            }
            // If a leaf starts at 40 and the list has grown to 100, its count is 60. A leaf
            // without triangles gets 0.
            nodes[size_t(leafNodes[leaf])].data = uint32_t(triIds.size()) - registry.back();
        }
    }
};

// Both kd kernels against brute force over the static triangles, through a
// pixel holding a nearer hit and an inactive pixel; triangle 0 is masked
// everywhere (a 2 x 1 mask of alpha 0 and 127 across it): the masked kernel passes
// it, the other hits it.
TEST_F(RtKernelsTest, KdTreeHitsEqualBruteForce)
{
    const int width = 32, height = 32, pixels = width * height;
    std::vector<Vector4> corners;
    for (int t = 0; t < 120; ++t) {
        const Vector4 centre = randomPoint(8.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            const Vector4 offset = randomPoint(2.5f, 0.0f);
            corners.push_back(Vector4(centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, 1.0f));
        }
    }
    // Triangle 0 faces the camera across the whole view at z = -9.
    corners[0] = Vector4(-40, -40, -9, 1);
    corners[1] = Vector4(40, -40, -9, 1);
    corners[2] = Vector4(0, 40, -9, 1);
    std::vector<Triangle> triangles;
    for (size_t t = 0; t < corners.size() / 3; ++t)
        triangles.push_back(
            qx::rtref::makeTriangle(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2], Triangle()));
    // Built after triangle 0 has been replaced, since the leaf lists come from the corners. That
    // triangle's box covers the tree's whole x and y range at z = -9, so it is listed in all three
    // leaves.
    const HandMadeKdTree tree(corners);
    // Triangle 0's u runs from 0 to 1 across it: both mask texels are read.
    std::vector<qx::rt::TexCoord> uvs(corners.size(), qx::rt::TexCoord{0.3f, 0.6f});
    uvs[0] = {0.0f, 0.0f};
    uvs[1] = {1.0f, 0.0f};
    uvs[2] = {0.5f, 1.0f};
    // Triangle 0 alone uses material 0, the one with a mask; the others use material 1.
    std::vector<uint32_t> matIds(triangles.size(), 1);
    matIds[0] = 0;
    const Vector4 grey(0.5f, 0.5f, 0.5f, 1.0f), none(0, 0, 0, 0);
    // The 1 in the first material is the index in the mask array where its texture header stands.
    // The second material has kNoTexture in that place, so its triangles stop rays everywhere.
    std::vector<qx::rt::Material> materials{
        {grey, none, none, qx::rt::kNoTexture, 1, qx::rt::kNoTexture, 0},
        {grey, none, none, qx::rt::kNoTexture, qx::rt::kNoTexture, qx::rt::kNoTexture, 0}};
    // The first word is filler that puts the header at index 1, so a kernel that ignored the
    // material's offset would read the wrong word. The two texels follow their header.
    const std::vector<uint32_t> mask{0xffffffffu, qx::rt::textureHeader(2, 1),
                                     qx::rt::packTexel(255, 255, 255, 0),
                                     qx::rt::packTexel(255, 255, 255, 127)};

    std::vector<Ray> rays;
    std::vector<Hit> before(size_t(pixels), Hit{FLT_MAX, qx::rt::kNoTriangle, 0, 0});
    std::vector<int32_t> flags(size_t(pixels), qx::rt::kRayActive);
    for (int i = 0; i < pixels; ++i) {
        // Odd pixels start inside the tree's box, within 9 of the origin, and even ones above it
        // at z = 30, so the walk is entered both from within and from outside.
        const Vector4 from =
            i % 2 ? randomPoint(9.0f, 1.0f) : Vector4(randomPoint(6.0f, 1.0f).x, 0.0f, 30.0f, 1.0f);
        const Vector4 to = randomPoint(9.0f, 1.0f);
        // Rays from above get 20 taken off their z, which makes them steeper: it lies between -59
        // and -41 before normalising, so they run down through the box.
        rays.push_back(
            Ray(from, unitKeepW(Vector4(to.x - from.x, to.y - from.y, to.z - from.z - (i % 2 ? 0 : 20), 0))));
        if (i % 7 == 0)
            before[size_t(i)] = Hit{0.01f, 99, 0.5f, 0.25f};
    }
    // Pixel 3 is not a multiple of 7, so it has no near hit and its flag alone has to keep it
    // unchanged.
    flags[3] = qx::rt::kRayNone;

    auto intersect = build({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"});
    auto rayBuffer = upload(rays), flagBuffer = upload(flags), triangleBuffer = upload(triangles);
    auto boxBuffer = upload(std::vector<qx::rt::KdBox>{tree.box}), nodeBuffer = upload(tree.nodes);
    auto registryBuffer = upload(tree.registry), idBuffer = upload(tree.triIds);
    auto cellBuffer = upload(tree.cells), ropeBuffer = upload(tree.ropes);
    auto uvBuffer = upload(uvs), matIdBuffer = upload(matIds), materialBuffer = upload(materials);
    auto maskBuffer = upload(mask);
    // Both kernels run on the same inputs, but each gets a new hit buffer, since the first run's
    // hits would otherwise count as earlier ones for the second.
    for (const bool masked : {false, true}) {
        auto hits = upload(before);
        qx::cl::KernelArgs cast(
            intersect->kernel(masked ? "intersectScene_KDTreeEX" : "intersectScene_KDTree"));
        cast << flagBuffer.get() << rayBuffer.get() << triangleBuffer.get();
        // The masked kernel takes four more buffers between the triangles and the tree, which
        // moves all later arguments up by four.
        if (masked)
            cast << uvBuffer.get() << matIdBuffer.get() << materialBuffer.get() << maskBuffer.get();
        cast << boxBuffer.get() << nodeBuffer.get() << registryBuffer.get() << idBuffer.get()
             << cellBuffer.get() << ropeBuffer.get() << hits.get();
        launch(cast, qx::cl::WorkSize{size_t(width), size_t(height)});
        const auto after = download<Hit>(hits.get(), size_t(pixels));
        int hitCount = 0, maskedCount = 0;
        for (int i = 0; i < pixels; ++i) {
            const Hit& got = after[size_t(i)];
            const std::string what = std::string(masked ? "masked " : "") + "pixel " + std::to_string(i);
            if (i % 7 == 0 || i == 3) {
                EXPECT_EQ(before[size_t(i)].t, got.t) << what << " keeps its hit";
                EXPECT_EQ(before[size_t(i)].triangle, got.triangle) << what;
                continue;
            }
            // The mask lets rays through triangle 0 everywhere, so the masked run is compared with
            // triangles 1 to 119 and the plain run with all 120.
            qx::rtref::Hit expected = qx::rtref::nearestHitBruteForce(
                rays[size_t(i)], triangles, masked ? 1 : 0, int32_t(triangles.size()) - (masked ? 1 : 0));
            // Counts rays that would hit triangle 0 on its own, whether or not something nearer
            // hides it. Without enough of them the masked run would prove nothing about the mask.
            maskedCount +=
                masked && qx::rtref::nearestHitBruteForce(rays[size_t(i)], triangles, 0, 1).triangle == 0;
            if (expected.triangle == qx::rt::kNoTriangle) {
                EXPECT_EQ(FLT_MAX, got.t) << what;
                EXPECT_EQ(qx::rt::kNoTriangle, got.triangle) << what;
                continue;
            }
            ++hitCount;
            EXPECT_EQ(expected.triangle, got.triangle) << what;
            EXPECT_NEAR(expected.t, got.t, 1e-4f * expected.t) << what;
        }
        // More than 341 of the 1024 pixels must hit, so that a kernel finding nothing cannot pass.
        EXPECT_GT(hitCount, pixels / 3);
        if (masked) {
            EXPECT_GT(maskedCount, pixels / 4) << "rays that the mask lets through";
        }
    }
}

// Both kd kernels over a generated scenery set against the host's walk of
// the same tree: the same triangle (or a tie at the same distance) and
// distance, a nearer earlier hit kept, an inactive pixel untouched, and
// rays through the foliage's masked texels passed by the masked kernel and
// stopped by the other.
TEST_F(RtKernelsTest, KdKernelsEqualTheHostWalk)
{
    // The host walk and the device buffers both take their data from this one set, so triangle,
    // material and node numbers mean the same on both sides.
    const rtscene::SceneArrays a = rtscene::bakeScenerySet(3000, rtscene::Geometry());
    const int width = 64, height = 64, pixels = width * height;
    std::uniform_real_distribution<float> f(0.0f, 1.0f);
    // A random point in the box grown by the margin on each side. For an axis from 0 to 20 and a
    // margin of 10 the values run from -10 to 30.
    const auto inBox = [&](float margin) {
        const qx::rt::KdBox& b = a.kd.box;
        return Vector4(b.lo[0] - margin + (b.hi[0] - b.lo[0] + 2 * margin) * f(random),
                       b.lo[1] - margin + (b.hi[1] - b.lo[1] + 2 * margin) * f(random),
                       b.lo[2] - margin + (b.hi[2] - b.lo[2] + 2 * margin) * f(random), 1.0f);
    };
    std::vector<Ray> rays;
    std::vector<Hit> before(size_t(pixels), rtscene::noHit());
    std::vector<int32_t> flags(size_t(pixels), qx::rt::kRayActive);
    for (int i = 0; i < pixels; ++i) {
        // The target lies in the box itself, so each ray meets the box even when it starts in the
        // margin outside.
        const Vector4 from = inBox(i % 2 ? 10.0f : 0.0f), to = inBox(0.0f);
        rays.push_back(Ray(from, unitKeepW(Vector4(to.x - from.x, to.y - from.y, to.z - from.z, 0.0f))));
        if (i % 11 == 0)
            before[size_t(i)] = Hit{0.001f, 99, 0.5f, 0.25f};
    }
    // Pixel 7 is not a multiple of 11, so it holds no earlier hit and must still hold none
    // afterwards.
    flags[7] = qx::rt::kRayNone;

    auto intersect = build({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"});
    auto rayBuffer = upload(rays), flagBuffer = upload(flags), triangleBuffer = upload(a.triangles);
    auto boxBuffer = upload(std::vector<qx::rt::KdBox>{a.kd.box}), nodeBuffer = upload(a.kd.nodes);
    auto registryBuffer = upload(a.kd.registry), idBuffer = upload(a.kd.triIds);
    auto cellBuffer = upload(a.kd.leafBounds), ropeBuffer = upload(a.kd.ropes);
    auto uvBuffer = upload(a.uvs), matIdBuffer = upload(a.matIds),
         materialBuffer = upload(a.surfaces.materials);
    auto maskBuffer = upload(a.surfaces.maskMap);
    const rtscene::MaskData mask{a.uvs, a.matIds, a.surfaces.materials, a.surfaces.maskMap};
    // Indexed by masked, 0 for the plain kernel and 1 for the other. Both are kept so that the two
    // can be compared pixel by pixel at the end.
    std::vector<Hit> results[2];
    for (const bool masked : {false, true}) {
        auto hits = upload(before);
        qx::cl::KernelArgs cast(
            intersect->kernel(masked ? "intersectScene_KDTreeEX" : "intersectScene_KDTree"));
        cast << flagBuffer.get() << rayBuffer.get() << triangleBuffer.get();
        if (masked)
            cast << uvBuffer.get() << matIdBuffer.get() << materialBuffer.get() << maskBuffer.get();
        cast << boxBuffer.get() << nodeBuffer.get() << registryBuffer.get() << idBuffer.get()
             << cellBuffer.get() << ropeBuffer.get() << hits.get();
        launch(cast, qx::cl::WorkSize{size_t(width), size_t(height)});
        results[masked] = download<Hit>(hits.get(), size_t(pixels));
        int hitCount = 0;
        for (int i = 0; i < pixels; ++i) {
            const Hit& got = results[masked][size_t(i)];
            const std::string what = std::string(masked ? "masked " : "") + "pixel " + std::to_string(i);
            if (i == 7) {
                EXPECT_EQ(before[size_t(i)].t, got.t) << what << " is not active";
                continue;
            }
            // The host walk starts from the same earlier hit as the kernel, so a pixel with a
            // nearer one needs no branch of its own: both sides should return it.
            const Hit expected = rtscene::kdNearestHit(rays[size_t(i)], before[size_t(i)], a.triangles, a.kd,
                                                       masked ? &mask : nullptr);
            // Where triangles meet or overlap, either may be reported, so a different index passes
            // if both are real hits and the distances agree to one part in ten thousand, 0.005 at
            // t = 50.
            if (expected.triangle != got.triangle) {
                EXPECT_TRUE(expected.triangle >= 0 && got.triangle >= 0 &&
                            std::fabs(expected.t - got.t) <= 1e-4f * expected.t)
                    << what << ": " << got.triangle << " at " << got.t << ", expected " << expected.triangle
                    << " at " << expected.t;
                continue;
            }
            // Index 99 marks the hits put in beforehand, which are left out of the count of hits
            // the kernel found.
            hitCount += got.triangle >= 0 && got.triangle != 99;
            // Below a distance of 1 the allowed error stays at 0.0001 and does not shrink with t,
            // which would ask for more than float rounding can give on short rays.
            EXPECT_NEAR(expected.t, got.t, 1e-4f * std::max(1.0f, expected.t)) << what;
            if (i % 11 == 0) {
                EXPECT_EQ(99, got.triangle) << what << " keeps its nearer hit";
            }
        }
        EXPECT_GT(hitCount, pixels / 3);
    }
    int passed = 0;
    for (int i = 0; i < pixels; ++i) {
        const Hit& stopped = results[0][size_t(i)];
        // A ray counts when the plain kernel stopped it on material 3, the foliage, and the masked
        // kernel went further. Earlier hits with index 99 are skipped, as no kernel produced them.
        passed += stopped.triangle >= 0 && stopped.triangle != 99 &&
                  a.matIds[size_t(stopped.triangle)] == 3 && results[1][size_t(i)].t > stopped.t;
    }
    EXPECT_GT(passed, 0) << "rays through masked foliage texels";
}

// The sky read: the direction through texel (i, j) of each face, as the
// faces are laid out, reads that texel (texel values 16 face + 4 j + i).
TEST_F(RtKernelsTest, SkyTexelReadsTheFaceTheDirectionPointsAt)
{
    const std::string folder = readPath + rtmtest::kKernelFolder;
    // skyTexel is a function inside the texturing source and not a kernel, so the host cannot
    // launch it. This wrapper is compiled after that source and calls it once per direction.
    const std::string probe = R"(
__kernel void skyProbe(__global const float4* directions, __global const uint* f0, __global const uint* f1,
                       __global const uint* f2, __global const uint* f3, __global const uint* f4,
                       __global const uint* f5, __global uint* out)
{
    const int i = get_global_id(0);
    out[i] = skyTexel(directions[i].xyz, f0, f1, f2, f3, f4, f5);
}
)";
    qx::cl::Program program(
        context.get(), "",
        {qcltest::readFile(folder + "rt_types.cl"), qcltest::readFile(folder + "rt_texturing.cl"), probe});
    // Four by four texels on each of six faces give 96 directions, and as many work items.
    const uint32_t n = 4;
    std::vector<std::unique_ptr<qx::cl::Buffer>> faces;
    std::vector<Vector4> directions;
    std::vector<uint32_t> expected;
    for (uint32_t face = 0; face < 6; ++face) {
        // The header with the size comes first, so the texels start at index 1.
        std::vector<uint32_t> texels{qx::rt::textureHeader(n, n)};
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                // Each value occurs once over all faces, from 0 to 95, so a wrong result tells
                // where it was read: 37 is face 2, row 1, column 1.
                texels.push_back(16 * face + 4 * j + i);
                // The texel's centre on a scale from -1 to 1: columns 0 to 3 give -0.75, -0.25,
                // 0.25 and 0.75. Centres stay clear of the borders, where rounding could pick a
                // neighbour.
                const float s = 2.0f * (float(i) + 0.5f) / float(n) - 1.0f,
                            t = 2.0f * (float(j) + 0.5f) / float(n) - 1.0f;
                // One row per face in the order +x, -x, +y, -y, +z, -z. The component of size 1
                // selects the face, as s and t stay within 0.75.
                const float d[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                       {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
                // The length is changed so that the lookup has to divide by the largest component;
                // a kernel that took it to be 1 would read the wrong texel.
                directions.push_back(Vector4(d[face][0] * 3.0f, d[face][1] * 3.0f, d[face][2] * 3.0f, 0.0f));
                expected.push_back(texels.back());
            }
        // The vector owns the buffers, which have to live until the launch has finished. Its order
        // is also the order in which they are bound to f0 to f5.
        faces.push_back(upload(texels));
    }
    auto directionBuffer = upload(directions), out = upload(std::vector<uint32_t>(expected.size()));
    qx::cl::KernelArgs args(program.kernel("skyProbe"));
    args << directionBuffer.get();
    for (const auto& face : faces)
        args << face.get();
    args << out.get();
    launch(args, qx::cl::WorkSize(expected.size()));
    EXPECT_EQ(expected, download<uint32_t>(out.get(), expected.size()));
}

} // namespace
