// The hierarchy build on PoCL, read back and checked as a whole: every
// triangle in exactly one leaf, runs of equal codes in one leaf, boxes that
// contain their children, bounded depth, triangle records that follow the
// corners, and nearest hits through the device's nodes equal to brute force.

#include <qcltest/cl_modules_support.h>

#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>

#include <cmath>
#include <cstring>
#include <ostream>

namespace {

using qx::math::Ray;
using qx::math::Vector4;
using qx::rt::AABB;
using qx::rt::MortonPair;
using qx::rt::NodeRecord;
using qx::rt::Triangle;
using rtmtest::Branch;

// A scene held in parallel arrays with two numberings. corners and triangles cover the whole list,
// static triangles first, while boxes and centres start at the first dynamic one. With
// firstDynamic 5, dynamic triangle 0 is list triangle 5 and its corners are entries 15 to 17.
struct Scene {
    int32_t firstDynamic = 0;
    std::vector<Vector4> corners;    // three per triangle of the whole list
    std::vector<Triangle> triangles; // stale records with marked w words
    std::vector<AABB> boxes;         // per dynamic triangle
    std::vector<Vector4> centres;    // per dynamic triangle
};

// Whether triangle t of the list repeats the centre of the dynamic triangle
// before it.
bool sharesCentre(const Scene& scene, int32_t t, bool oneCentre)
{
    // The first dynamic triangle is ruled out because it has no dynamic one before it. That guard
    // matters here: firstDynamic is 5 and 5 % 3 is 2, so without it makeScene would copy the last
    // entry of a centres list that is still empty. The first real repeat is triangle 8.
    return t > scene.firstDynamic && (oneCentre || t % 3 == 2);
}

// count dynamic triangles after a few static ones; every third triangle
// repeats the centre of the one before it.
Scene makeScene(std::mt19937& random, int32_t count, bool oneCentre)
{
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
    Scene scene;
    // Static triangles in front make list numbers and dynamic numbers differ, so a build that
    // mixes the two up shows in the checks.
    scene.firstDynamic = 5;
    const int32_t total = scene.firstDynamic + count;
    // With oneCentre this value is never replaced, so the triangles all lie around the origin and
    // their codes must come out equal.
    Vector4 centre(0, 0, 0, 1);
    for (int32_t t = 0; t < total; ++t) {
        // Triangles with t % 3 == 2 skip the draw and keep the centre of the one before, which
        // gives runs of equal codes among otherwise scattered triangles.
        if (!oneCentre && t % 3 != 2)
            centre = Vector4(place(random), place(random), place(random), 1.0f);
        // Corners around the centre whose mean is the centre.
        const Vector4 a(spread(random), spread(random), spread(random), 0.0f);
        // The third corner is offset by -a - b, so the three offsets sum to zero and the mean
        // stays at the centre, up to rounding. Each axis of that offset can reach 4, twice the
        // spread.
        const Vector4 b(spread(random), spread(random), spread(random), 0.0f);
        scene.corners.push_back(Vector4(centre.x + a.x, centre.y + a.y, centre.z + a.z, 1.0f));
        scene.corners.push_back(Vector4(centre.x + b.x, centre.y + b.y, centre.z + b.z, 1.0f));
        scene.corners.push_back(
            Vector4(centre.x - a.x - b.x, centre.y - a.y - b.y, centre.z - a.z - b.z, 1.0f));
        // The w words t, 2t and -t differ per triangle and per vector, so a record that is moved,
        // swapped or has its w overwritten is noticed. The 9s are placeholders that the build must
        // replace in dynamic records and leave alone in static ones.
        Triangle stale;
        stale.p0 = Vector4(9, 9, 9, float(t));
        stale.e1 = Vector4(9, 9, 9, float(2 * t));
        stale.e2 = Vector4(9, 9, 9, float(-t));
        scene.triangles.push_back(stale);
    }
    // Boxes and centres are computed for dynamic triangles only. Repeated centres are copied, not
    // averaged again, because the corners were rounded separately: two means could differ in their
    // last bits and fall into different Morton cells.
    for (int32_t t = scene.firstDynamic; t < total; ++t) {
        const Vector4* c = &scene.corners[size_t(3 * t)];
        scene.boxes.push_back(qx::rtref::triangleBox(c[0], c[1], c[2]));
        // A repeated centre is the same value, as one kernel would compute it.
        if (sharesCentre(scene, t, oneCentre))
            scene.centres.push_back(scene.centres.back());
        else
            scene.centres.push_back(Vector4((c[0].x + c[1].x + c[2].x) / 3.0f,
                                            (c[0].y + c[1].y + c[2].y) / 3.0f,
                                            (c[0].z + c[1].z + c[2].z) / 3.0f, 1.0f));
    }
    return scene;
}

struct Param {
    Branch branch;
    int32_t count;
    bool oneCentre;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter in failure
// messages instead of its raw bytes.
void PrintTo(const Param& p, std::ostream* os)
{
    *os << rtmtest::branchName(p.branch) << "_" << p.count << (p.oneCentre ? "_oneCentre" : "");
}

class HierarchyTest : public rtmtest::ModuleTest, public ::testing::WithParamInterface<Param> {
protected:
    // Host copies of what the build leaves on the device, so that the checks need neither the
    // modules nor their buffers, which are gone once build returns.
    struct Result {
        std::vector<MortonPair> pairs;
        std::vector<AABB> nodeAABBs;
        std::vector<NodeRecord> nodeRecords;
        std::vector<Triangle> triangles;
        std::vector<AABB> sortedBoxes;
        int32_t innerNodeCount = 0;
    };

    // Reduction and build as the calculator runs them, once per frame.
    Result build(const Scene& scene, int32_t count, Branch branch, int frames)
    {
        // The modules are used in a fixed order: init, choice of path, allocate, setBuffers, run.
        // Sizing has to come before binding, since a module without a size binds nothing.
        qx::RTM_Reduction_AABB reduction;
        qx::RTM_BVHBuild bvh;
        reduction.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        bvh.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        reduction.useCpuPath(branch == Branch::Cpu);
        bvh.useCpuPath(branch == Branch::Cpu);
        // One box as a placeholder. The reduction writes the union of all dynamic boxes into it,
        // and the build takes it as its scene box, so the reduction has to run first in each
        // frame.
        auto sceneBox = upload(std::vector<AABB>(1));
        auto triangles = upload(scene.triangles);
        auto points = upload(scene.corners);
        auto boxes = upload(scene.boxes);
        auto centres = upload(scene.centres);
        reduction.allocate(count, 128);
        reduction.setBuffers(boxes.get(), sceneBox.get());
        bvh.allocate(count, 128);
        bvh.setBuffers(sceneBox.get(), scene.firstDynamic, triangles.get(), points.get(), boxes.get(),
                       centres.get());
        // A second frame starts from what the first one left: boxes is then already in sorted
        // order and united within runs, and the node buffers are filled. The checks therefore also
        // cover a build that does not start from fresh input.
        for (int frame = 0; frame < frames; ++frame) {
            reduction.run();
            bvh.run();
        }
        Result r;
        r.innerNodeCount = bvh.getInnerNodeCount();
        r.pairs = download<MortonPair>(bvh.getMortonPairs(), size_t(count));
        r.nodeAABBs = download<AABB>(bvh.getNodeAABBs(), size_t(bvh.nodeCount));
        // There are 2 * count - 1 node slots, but equal codes share a leaf, so some leaf slots may
        // not belong to the tree. checkTree therefore walks from the root instead of going through
        // the array.
        r.nodeRecords = download<NodeRecord>(bvh.getNodeRecords(), size_t(bvh.nodeCount));
        r.triangles = download<Triangle>(triangles.get(), scene.triangles.size());
        r.sortedBoxes = download<AABB>(boxes.get(), size_t(count));
        // The sort is handed the pairs by way of a pointer it can change, so the buffer that holds
        // the result is compared with the build's own one.
        EXPECT_EQ(bvh.mortonPairs, bvh.getMortonPairs()) << "the sort ends in the build's own buffer";
        // Empties the launch record, so that the launches of this build are not left for a later
        // reader.
        takeLaunches();
        return r;
    }

    // Walks the tree from the root; returns the leaves' nodes in visit order.
    std::vector<int32_t> checkTree(const Result& r, const Scene& scene, int32_t count)
    {
        std::vector<int32_t> leaves;
        // Each entry is a node and its depth, beginning with the root, node 0 at depth 0. An
        // explicit stack keeps a badly linked tree from exhausting the call stack.
        std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
        size_t visited = 0;
        // A cycle in the child links would keep the stack filled for ever. A sound tree visits
        // each node once at most, so the walk ends soon after as many visits as there are records.
        while (!stack.empty() && visited <= r.nodeRecords.size()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            ++visited;
            const NodeRecord& record = r.nodeRecords[size_t(node)];
            // The w word tells the two kinds of node apart: a leaf holds kNodeLeaf, an inner node
            // its depth plus one, so the root holds 1. In a leaf x is the first sorted pair and y
            // the number of pairs; in an inner node x and y are the children and z is the parent.
            if (record.w == qx::rt::kNodeLeaf) {
                // Inner nodes take the slots 0 to count - 2 and leaves those from count - 1 on.
                // For 1000 triangles that is 0 to 998 and 999 to 1998.
                EXPECT_GE(node, r.innerNodeCount) << "leaves follow the inner nodes";
                leaves.push_back(node);
                continue;
            }
            EXPECT_LT(node, r.innerNodeCount);
            EXPECT_EQ(depth + 1, record.w) << "node " << node;
            // The build launches its box pass a fixed 33 times, one for each depth from 32 down to
            // 0, so an inner node any deeper would not get its box.
            EXPECT_LE(depth, 32);
            // kNoNode marks an absent child. It occurs when all codes are equal and the root has a
            // single leaf below it.
            for (int32_t child : {record.x, record.y}) {
                if (child == qx::rt::kNoNode)
                    continue;
                // Child and parent links are written separately, so both directions are compared.
                EXPECT_EQ(node, r.nodeRecords[size_t(child)].z) << "parent of " << child;
                EXPECT_TRUE(qx::rtref::contains(r.nodeAABBs[size_t(node)], r.nodeAABBs[size_t(child)]))
                    << "node " << node << " child " << child;
                stack.push_back({child, depth + 1});
            }
        }
        EXPECT_EQ(qx::rt::kNoNode, r.nodeRecords[0].z) << "the root has no parent";

        // The leaves cover the sorted pairs once each, a whole run each.
        std::vector<int32_t> cover(size_t(count), 0);
        // The order in which the leaves were found does not matter here, since cover only counts
        // how often each sorted pair is claimed.
        for (int32_t leaf : leaves) {
            const NodeRecord& record = r.nodeRecords[size_t(leaf)];
            EXPECT_GE(record.y, 1);
            EXPECT_LE(record.x + record.y, count);
            AABB box = qx::rtref::emptyBox();
            // The extra test against count keeps the reads in range when a record is wrong,
            // because the EXPECT above reports the fault without stopping the test.
            for (int32_t k = record.x; k < record.x + record.y && k < count; ++k) {
                ++cover[size_t(k)];
                EXPECT_EQ(r.pairs[size_t(record.x)].key, r.pairs[size_t(k)].key);
                // A pair's value is a dynamic number, so firstDynamic is added before the corners
                // are looked up. Value 7 means list triangle 12 and corners 36 to 38.
                const Vector4* c =
                    &scene.corners[size_t(3 * (scene.firstDynamic + int32_t(r.pairs[size_t(k)].value)))];
                box = qx::rtref::unite(box, qx::rtref::triangleBox(c[0], c[1], c[2]));
            }
            // The leaf's box must equal the union computed from the corners. A box that merely
            // contains the triangles would not pass.
            EXPECT_TRUE(rtmtest::sameBox(box, r.nodeAABBs[size_t(leaf)])) << "leaf " << leaf;
            // Equal keys inside the leaf are not enough: the neighbouring pairs on both sides must
            // have other keys, or one run would be split over two leaves.
            if (record.x > 0) {
                EXPECT_NE(r.pairs[size_t(record.x) - 1].key, r.pairs[size_t(record.x)].key)
                    << "a run starts a leaf";
            }
            if (record.x + record.y < count) {
                EXPECT_NE(r.pairs[size_t(record.x + record.y)].key, r.pairs[size_t(record.x)].key)
                    << "a run ends a leaf";
            }
        }
        // An entry of 0 is a triangle that no ray could find, an entry of 2 one that sits in two
        // leaves.
        EXPECT_EQ(std::vector<int32_t>(size_t(count), 1), cover) << "every sorted pair in exactly one leaf";
        return leaves;
    }
};

// Builds one scene over two frames and checks it in the order of dependence: first the pairs, then
// the tree over them, then boxes and triangle records, and last the nearest hits, which use all of
// these together.
TEST_P(HierarchyTest, BuildReadsBackAsAValidHierarchy)
{
    const Param& p = GetParam();
    const Scene scene = makeScene(random, p.count, p.oneCentre);
    const Result r = build(scene, p.count, p.branch, 2);
    // This stops the test, as the checks below rely on the inner node count to tell leaves from
    // inner nodes.
    ASSERT_EQ(p.count - 1, r.innerNodeCount);

    // The pairs: sorted by code, every triangle once.
    std::vector<int32_t> seen(size_t(p.count), 0);
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        // Stops before an out-of-range value is used as an index into seen and, further down, into
        // codeOf and the corners.
        ASSERT_LT(r.pairs[i].value, uint32_t(p.count));
        ++seen[r.pairs[i].value];
        if (i > 0) {
            EXPECT_LE(r.pairs[i - 1].key, r.pairs[i].key);
        }
        // Ten bits for each of three axes give codes from 0 to 2^30 - 1.
        EXPECT_LT(r.pairs[i].key, 1u << 30) << "30-bit codes";
    }
    EXPECT_EQ(std::vector<int32_t>(size_t(p.count), 1), seen);
    // Triangles with one centre share a code.
    std::vector<uint32_t> codeOf(size_t(p.count), 0);
    for (const MortonPair& pair : r.pairs)
        codeOf[pair.value] = pair.key;
    int shared = 0;
    for (int32_t d = 1; d < p.count; ++d) {
        // d is a dynamic number, while sharesCentre expects a list number, hence the added
        // firstDynamic.
        if (sharesCentre(scene, scene.firstDynamic + d, p.oneCentre)) {
            EXPECT_EQ(codeOf[size_t(d) - 1], codeOf[size_t(d)]) << d;
            ++shared;
        }
    }
    // With 2 or 3 triangles the list numbers end at 6 or 7 and the first repeat would be 8, so
    // nothing is shared there. With 1000 they end at 1004 and 333 triangles repeat a centre, so a
    // count of 0 would mean the comparison above never ran.
    if (p.count >= 1000) {
        EXPECT_GT(shared, 0);
    }

    const std::vector<int32_t> leaves = checkTree(r, scene, p.count);
    if (p.oneCentre) {
        EXPECT_EQ(1u, leaves.size());
        EXPECT_EQ(qx::rt::kNoNode, r.nodeRecords[0].y) << "a single leaf hangs below a root of one child";
    }

    // The boxes follow the sorted pairs, united within each run; the
    // dynamic records follow the corners and keep their w words; the static
    // ones stay as they were.
    std::vector<AABB> runBoxes;
    // Head flags for the segmented scan: 1 where a key differs from the one before. Keys 4, 4, 9
    // give 1, 0, 1, so the first two boxes are united and the third starts afresh.
    std::vector<int32_t> runStarts;
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        const Vector4* c = &scene.corners[size_t(3 * (scene.firstDynamic + int32_t(r.pairs[i].value)))];
        runBoxes.push_back(qx::rtref::triangleBox(c[0], c[1], c[2]));
        runStarts.push_back(i == 0 || r.pairs[i - 1].key != r.pairs[i].key);
    }
    qx::rtref::segScan(runBoxes, runStarts);
    // Mismatches are counted and reported once, as a message for each of up to 20000 entries would
    // bury the result.
    size_t wrongBoxes = 0;
    for (size_t i = 0; i < r.pairs.size(); ++i)
        wrongBoxes += rtmtest::sameBox(runBoxes[i], r.sortedBoxes[i]) ? 0 : 1;
    EXPECT_EQ(0u, wrongBoxes);
    size_t wrongRecords = 0;
    for (size_t t = 0; t < scene.triangles.size(); ++t) {
        const Vector4* c = &scene.corners[3 * t];
        // makeTriangle gets the stale record as well, because the expected w words come from it
        // while the positions and edges come from the corners.
        const Triangle expected = int32_t(t) < scene.firstDynamic
                                      ? scene.triangles[t]
                                      : qx::rtref::makeTriangle(c[0], c[1], c[2], scene.triangles[t]);
        // A byte comparison also covers the w words and demands the very same float bits, not just
        // values that compare equal.
        wrongRecords += std::memcmp(&expected, &r.triangles[t], sizeof(Triangle)) == 0 ? 0 : 1;
    }
    EXPECT_EQ(0u, wrongRecords);

    // Nearest hits through the device's nodes and the host's equal brute force.
    const qx::rtref::Hierarchy host = qx::rtref::buildHierarchy(
        std::vector<Vector4>(scene.corners.begin() + 3 * scene.firstDynamic, scene.corners.end()),
        scene.centres);
    if (p.oneCentre) {
        EXPECT_EQ(1, host.leafTotal);
    }
    // The host hierarchy is built over the dynamic triangles alone and numbers them from 0, so its
    // records need an array without the static ones in front.
    std::vector<Triangle> hostTriangles(size_t(p.count));
    for (size_t t = 0; t < hostTriangles.size(); ++t) {
        const Vector4* c = &scene.corners[3 * (size_t(scene.firstDynamic) + t)];
        hostTriangles[t] = qx::rtref::makeTriangle(c[0], c[1], c[2], Triangle{});
    }
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        // Targets lie within 48 of the origin on each axis, in the space the triangles fill. The
        // odd rays keep such a target and may miss, which tests that misses agree too.
        Vector4 target(place(random) * 0.8f, place(random) * 0.8f, place(random) * 0.8f, 1.0f);
        if (i % 2 == 0) {
            // Aim at a triangle's centre, so that many rays hit.
            target = scene.centres[size_t(random() % scene.centres.size())];
        }
        // Corners reach at most about 54 in z, a centre up to 50 plus an offset up to 4, so rays
        // from z = 80 start above the whole scene.
        const Vector4 origin(place(random), place(random), 80.0f, 1.0f);
        Vector4 direction = target - origin;
        direction.w = 0.0f;
        const Ray ray(origin, direction);
        // Brute force uses the records read back from the device, so a difference from the next
        // result can only come from the tree, its boxes or its pairs.
        const qx::rtref::Hit expected =
            qx::rtref::nearestHitBruteForce(ray, r.triangles, scene.firstDynamic, p.count);
        const qx::rtref::Hit device =
            qx::rtref::nearestHit(ray, r.triangles, scene.firstDynamic, r.pairs, r.nodeAABBs, r.nodeRecords);
        const qx::rtref::Hit reference =
            qx::rtref::nearestHit(ray, hostTriangles, 0, host.pairs, host.nodeAABBs, host.nodeRecords);
        // Distances are compared exactly, since both searches intersect the same triangle records.
        // Triangle numbers are compared only as hit or miss, because two triangles at the same
        // distance may be met in a different order.
        EXPECT_EQ(expected.t, device.t) << "ray " << i;
        EXPECT_EQ(expected.triangle >= 0, device.triangle >= 0) << "ray " << i;
        EXPECT_EQ(expected.t, reference.t) << "ray " << i;
        hits += expected.triangle >= 0 ? 1 : 0;
    }
    // Half of the 200 rays aim at a centre, so 50 leaves room for triangles seen nearly edge-on.
    // Without this bound a scene that no ray meets would pass.
    EXPECT_GE(hits, 50) << "the rays must meet triangles to prove anything";
}

// Five scenes on each of the two branches, ten in all. The counts 2 and 3 give the smallest trees,
// 1000 and 20000 need two and three levels in groups of 128, and 50 triangles with one centre
// collapse into a single leaf.
std::vector<Param> hierarchyParams()
{
    std::vector<Param> params;
    for (Branch branch : {Branch::Cpu, Branch::MultiLevel}) {
        for (int32_t count : {2, 3, 1000, 20000})
            params.push_back({branch, count, false});
        params.push_back({branch, 50, true});
    }
    return params;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so branch, count and the suffix together form the name.
INSTANTIATE_TEST_SUITE_P(ClModules, HierarchyTest, ::testing::ValuesIn(hierarchyParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(rtmtest::branchName(info.param.branch)) + "_" +
                                    std::to_string(info.param.count) +
                                    (info.param.oneCentre ? "_oneCentre" : "");
                         });

class HierarchyBuffersTest : public rtmtest::ModuleTest {};

TEST_F(HierarchyBuffersTest, SizesAndTheZeroRootBeforeTheFirstRun)
{
    qx::RTM_BVHBuild bvh;
    bvh.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    bvh.allocate(20000, 128);
    // A binary tree over n leaves has n - 1 inner nodes, so 20000 triangles need 2 * 20000 - 1
    // node slots.
    EXPECT_EQ(39999, bvh.nodeCount);
    EXPECT_EQ(19999, bvh.getInnerNodeCount());
    EXPECT_EQ(20000, bvh.leafCount);
    EXPECT_EQ(10, bvh.mortonBits);
    EXPECT_EQ(nullptr, bvh.getNodeRecords()) << "allocate creates the sub-modules' buffers only";

    const Scene scene = makeScene(random, 20000, false);
    auto sceneBox = upload(std::vector<AABB>(1));
    auto triangles = upload(scene.triangles);
    auto points = upload(scene.corners);
    auto boxes = upload(scene.boxes);
    auto centres = upload(scene.centres);
    // Records that are not zero where the root goes.
    auto junk = upload(std::vector<int32_t>(39999 * 4, -1));
    // Binding, not sizing, creates the node buffers, and it also clears the root record that is
    // read back below.
    bvh.setBuffers(sceneBox.get(), scene.firstDynamic, triangles.get(), points.get(), boxes.get(),
                   centres.get());
    // Sizes in bytes: a pair takes 8, a box 32, a node record 16, and each flag and the leaf total
    // 4.
    EXPECT_EQ(160000u, bvh.getMortonPairs()->size);
    EXPECT_EQ(39999u * 32u, bvh.getNodeAABBs()->size);
    EXPECT_EQ(39999u * 16u, bvh.getNodeRecords()->size);
    EXPECT_EQ(20000u * 4u, bvh.nodeFlags->size);
    EXPECT_EQ(4u, bvh.leafTotal->size);
    const std::vector<NodeRecord> root = download<NodeRecord>(bvh.getNodeRecords(), 1);
    // The bitwise OR is zero only if all four words are zero, so one comparison covers the record.
    EXPECT_EQ(0, root[0].x | root[0].y | root[0].z | root[0].w);

    // An empty leaf at the root: a traversal before the first build meets
    // nothing.
    std::vector<NodeRecord> records(39999, NodeRecord{0, 0, 0, 0});
    // The ray runs straight down through the middle of the scene, and the pairs and boxes are left
    // at their default values. The result must be a miss because the root leaf holds no pairs,
    // whatever else the arrays contain.
    const qx::rtref::Hit none = qx::rtref::nearestHit(
        Ray(Vector4(0, 0, 80, 1), Vector4(0, 0, -1, 0)), scene.triangles, scene.firstDynamic,
        std::vector<MortonPair>(20000), std::vector<AABB>(39999), records);
    EXPECT_EQ(-1, none.triangle);
}

} // namespace
