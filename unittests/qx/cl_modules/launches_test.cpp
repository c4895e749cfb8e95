// The launch sequences the modules enqueue, as a profiling queue records
// them: kernel names (and whole-buffer copies) with their global sizes.

#include <qcltest/cl_modules_support.h>

#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Radix_INT.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>
#include <qx/cl_modules/RTM_SegScan.h>

namespace {

using rtmtest::Launch;
using Launches = std::vector<Launch>;

// The tests share one pattern: prepare, allocate, setBuffers, takeLaunches to drop what the set-up
// recorded, run, then compare what takeLaunches returns. Leaving out the first takeLaunches could
// mix launches of the set-up into the expected list.
class ClModulesLaunchTest : public rtmtest::ModuleTest {
protected:
    // The path is chosen before the module is sized. A template serves here because the modules
    // are called through the same two method names.
    template <typename M> void prepare(M& module, bool cpu)
    {
        module.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        module.useCpuPath(cpu);
    }

    // The integer scan's launches for 20000 elements in groups of 128.
    static Launches scanOf20000()
    {
        // 20000 elements fill 157 groups, so the first launch covers 157 * 128 = 20096. The 157
        // group totals need 2 groups, 256 items, and those 2 totals one group of 128. The way down
        // has one launch fewer, since the top level has nothing above it to add.
        return {{"scanTraverse_INT", 20096},
                {"scanTraverse_INT", 256},
                {"scanTraverse_INT", 128},
                {"scanBlockAdd_INT", 256},
                {"scanBlockAdd_INT", 20096}};
    }
};

TEST_F(ClModulesLaunchTest, ACpuRunIsOneTaskLaunchAfterTheInputCopy)
{
    qx::RTM_Scan_INTSUM scan;
    prepare(scan, true);
    EXPECT_TRUE(scan.isCpu) << "PoCL's pthread device is a CPU device";
    scan.allocate(20000, 128);
    auto input = upload(std::vector<int32_t>(20000, 1));
    auto output = upload(std::vector<int32_t>(20000, 0));
    takeLaunches();
    // Input and output are different buffers, so the scan first copies the input and then works on
    // the output. That copy is the first launch expected below, recorded with a global size of 0.
    scan.setBuffers(input.get(), output.get(), nullptr);
    scan.run();
    EXPECT_EQ((Launches{{"copyBuffer", 0}, {"scanTraverseTask_INT", 1}}), takeLaunches());

    qx::RTM_SegScan_INTSUM segInt;
    qx::RTM_SegScan_AABB segBox;
    qx::RTM_Reduction_AABB reduction;
    prepare(segInt, true);
    prepare(segBox, true);
    prepare(reduction, true);
    segInt.allocate(20000, 128);
    segBox.allocate(20000, 128);
    reduction.allocate(20000, 128);
    auto boxes = upload(std::vector<qx::rt::AABB>(20000, qx::rtref::emptyBox()));
    auto box = upload(std::vector<qx::rt::AABB>(1));
    // Only the number and order of launches count here, so the integer buffers of the first scan
    // serve again as data and flags.
    segInt.setBuffers(output.get(), input.get());
    segBox.setBuffers(boxes.get(), input.get());
    reduction.setBuffers(boxes.get(), box.get());
    takeLaunches();
    segInt.run();
    segBox.run();
    reduction.run();
    // None of these three makes a copy: the segmented scans work in place on their data, and the
    // reduction writes to a box of its own. The order is that of the run calls.
    EXPECT_EQ((Launches{{"segscanTraverseTask_INT", 1},
                        {"segscanTraverseTask_AABB", 1},
                        {"reductionTask_AABB", 1}}),
              takeLaunches());
}

TEST_F(ClModulesLaunchTest, MultiLevelRunsSweepUpThenDown)
{
    // The same four kinds of module as on the CPU path, now with cpu false, which replaces the
    // single task by one launch per level.
    qx::RTM_Scan_INTSUM scan;
    qx::RTM_SegScan_INTSUM segInt;
    qx::RTM_SegScan_AABB segBox;
    qx::RTM_Reduction_AABB reduction;
    prepare(scan, false);
    prepare(segInt, false);
    prepare(segBox, false);
    prepare(reduction, false);
    auto values = upload(std::vector<int32_t>(20000, 1));
    auto flags = upload(std::vector<int32_t>(20000, 0));
    auto boxes = upload(std::vector<qx::rt::AABB>(20000, qx::rtref::emptyBox()));
    auto box = upload(std::vector<qx::rt::AABB>(1));

    scan.allocate(20000, 128);
    // Without an output buffer the scan overwrites its input, which is why no copy is expected.
    scan.setBuffers(values.get(), nullptr, nullptr);
    takeLaunches();
    scan.run();
    EXPECT_EQ(scanOf20000(), takeLaunches()) << "in place: no copy";

    // 1 to 128 elements: one traverse launch writes the total.
    scan.allocate(128, 128);
    // Sizing leaves the bottom and top level slots null, so the buffers are bound again after each
    // allocate.
    scan.setBuffers(values.get(), nullptr, nullptr);
    scan.run();
    EXPECT_EQ((Launches{{"scanTraverse_INT", 128}}), takeLaunches());

    segInt.allocate(20000, 128);
    segInt.setBuffers(values.get(), flags.get());
    // One element more than a group holds, the smallest count that needs two levels: 129 rounds up
    // to 256, the 2 group totals to 128, and a single add launch brings them back down.
    segBox.allocate(129, 128);
    segBox.setBuffers(boxes.get(), flags.get());
    // 16385 is 128 * 128 + 1, the smallest count with three levels: 129 groups give 16512 items,
    // 129 totals give 256, and 2 totals give 128.
    reduction.allocate(16385, 128);
    reduction.setBuffers(boxes.get(), box.get());
    takeLaunches();
    segInt.run();
    segBox.run();
    reduction.run();
    // The reduction has no way down, because only its final box is wanted and not a running value
    // for each element.
    EXPECT_EQ((Launches{{"segscanTraverse_INT", 20096},
                        {"segscanTraverse_INT", 256},
                        {"segscanTraverse_INT", 128},
                        {"segscanBlockAdd_INT", 256},
                        {"segscanBlockAdd_INT", 20096},
                        {"segscanTraverse_AABB", 256},
                        {"segscanTraverse_AABB", 128},
                        {"segscanBlockAdd_AABB", 256},
                        {"reduction_AABB", 16512},
                        {"reduction_AABB", 256},
                        {"reduction_AABB", 128}}),
              takeLaunches());
}

// Every pass: the key write, the scan (its copy and its launches), the
// offsets and the scatter, on (roundUp(count, 128), 1, 1).
TEST_F(ClModulesLaunchTest, RadixSortMakesThirtyTwoPasses)
{
    // Both paths share the key write, the offsets and the scatter. They differ only in the scan
    // between them, so a pass makes 5 launches on the CPU path and 9 on the multi-level one.
    for (bool cpu : {true, false}) {
        SCOPED_TRACE(cpu ? "CPU scan" : "multi-level scan");
        qx::RTM_Radix_INT sort;
        prepare(sort, cpu);
        sort.allocate(20000, 128);
        // All pairs are the same and thus already in order, yet the full number of passes is
        // expected: the sort does not look at its data to stop early.
        auto pairs = upload(std::vector<qx::rt::MortonPair>(20000, qx::rt::MortonPair{1, 2}));
        // The sort takes the address of a buffer pointer, not the buffer itself, so slot has to
        // outlive the run.
        qx::cl::Buffer* slot = pairs.get();
        sort.setBuffers(&slot, nullptr);
        takeLaunches();
        sort.run();
        Launches pass{{"radixKeyWrite", 20096}, {"copyBuffer", 0}};
        if (cpu) {
            pass.push_back({"scanTraverseTask_INT", 1});
        } else {
            const Launches scan = scanOf20000();
            pass.insert(pass.end(), scan.begin(), scan.end());
        }
        pass.push_back({"radixOffsetCalc", 20096});
        pass.push_back({"radixScatter", 20096});
        Launches expected;
        for (int i = 0; i < 32; ++i)
            expected.insert(expected.end(), pass.begin(), pass.end());
        EXPECT_EQ(expected, takeLaunches());
    }
}

// The build's own 40 launches, between and around its sub-modules',
// whatever the triangles are.
TEST_F(ClModulesLaunchTest, HierarchyBuildLaunchesTheSameSequenceForAnyData)
{
    // Two builds of the same size over very different data. The host waits for no result from the
    // device to decide what to launch, so both records must be equal.
    const int32_t n = 20000;
    std::vector<Launches> runs;
    for (bool degenerate : {false, true}) {
        qx::RTM_BVHBuild bvh;
        prepare(bvh, true);
        bvh.allocate(n, 128);
        std::vector<qx::math::Vector4> corners(size_t(n) * 3);
        for (size_t i = 0; i < corners.size(); ++i) {
            // In the degenerate case only z varies, through i % 7, so the triangles have seven
            // distinct centres at most and long runs of equal codes. In the other case the corners
            // are scattered, which gives far more leaves and another tree.
            const float v = degenerate ? 1.0f : float(random() % 1000);
            corners[i] = qx::math::Vector4(v, v * 0.5f, float(i % 7), 1.0f);
        }
        std::vector<qx::rt::AABB> boxes(static_cast<size_t>(n));
        std::vector<qx::math::Vector4> centres(static_cast<size_t>(n));
        for (size_t t = 0; t < size_t(n); ++t) {
            boxes[t] = qx::rtref::triangleBox(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
            // The first corner serves as the centre. It is not the true mean, but this test looks
            // only at launches and not at the quality of the tree.
            centres[t] = corners[3 * t];
        }
        // No reduction runs in this test, so the host computes the scene box that the build
        // expects to find in its buffer.
        auto scene = upload(std::vector<qx::rt::AABB>{qx::rtref::unite(boxes)});
        auto triangles = upload(std::vector<qx::rt::Triangle>(size_t(n)));
        auto points = upload(corners);
        auto boxBuffer = upload(boxes);
        auto centreBuffer = upload(centres);
        bvh.setBuffers(scene.get(), 0, triangles.get(), points.get(), boxBuffer.get(), centreBuffer.get());
        takeLaunches();
        bvh.run();
        runs.push_back(takeLaunches());
    }
    EXPECT_EQ(runs[0], runs[1]);

    const char* own[] = {"clearToOnes",          "calculateMortonPairs", "sortTrianglesWithMorton",
                         "writeMortonBorders",   "writeLeafNodes",       "buildBVHNodesKarras",
                         "buildBVHAABBsCollapse"};
    Launches ownLaunches;
    // Keeps the build's own kernels in their order and drops those of the sort and the scans,
    // which are checked by position further down.
    for (const Launch& launch : runs[0]) {
        for (const char* name : own) {
            if (launch.name == name)
                ownLaunches.push_back(launch);
        }
    }
    // Seven launches here and 33 box passes below make the 40. Some sizes are the plain count
    // 20000 and others are rounded up to whole groups of 128, which is 20096.
    Launches expected{{"calculateMortonPairs", 20096}, {"sortTrianglesWithMorton", 20096},
                      {"writeMortonBorders", 20096},   {"clearToOnes", 20000},
                      {"writeLeafNodes", 20000},       {"buildBVHNodesKarras", 20096},
                      {"clearToOnes", 20000}};
    // The number of box passes is fixed at 33 and does not follow the real depth of the tree,
    // which the host does not know.
    for (int depth = 32; depth >= 0; --depth)
        expected.push_back({"buildBVHAABBsCollapse", 20096});
    EXPECT_EQ(40u, expected.size());
    EXPECT_EQ(expected, ownLaunches);

    // Where the sub-modules run: the sort after the codes, the three scans
    // (CPU tasks here) after the first clearing, before the leaves.
    ASSERT_GE(runs[0].size(), 2u);
    EXPECT_EQ("calculateMortonPairs", runs[0][0].name);
    EXPECT_EQ("radixKeyWrite", runs[0][1].name);
    // Returns the index of the first launch with that name at or after from, or the size of the
    // record if there is none.
    auto at = [&](const std::string& name, size_t from) {
        for (size_t i = from; i < runs[0].size(); ++i) {
            if (runs[0][i].name == name)
                return i;
        }
        return runs[0].size();
    };
    const size_t clear = at("clearToOnes", 0);
    ASSERT_LT(clear + 4, runs[0].size());
    // The copy shows that the integer scan gets a separate output. The two segmented scans that
    // follow work in place and need none.
    EXPECT_EQ("copyBuffer", runs[0][clear + 1].name);
    EXPECT_EQ("scanTraverseTask_INT", runs[0][clear + 2].name);
    EXPECT_EQ("segscanTraverseTask_INT", runs[0][clear + 3].name);
    EXPECT_EQ("segscanTraverseTask_AABB", runs[0][clear + 4].name);
    EXPECT_EQ("writeLeafNodes", runs[0][clear + 5].name);
    // The sort makes 32 passes of 5 launches on the CPU path, the build 40 of its own, and the
    // scans 4 with their copy, together 204. An additional launch anywhere would change this sum.
    EXPECT_EQ(32u * 5u + 40u + 4u, runs[0].size());
}

// Two triangles: one inner node, and the inner-node launches still cover a
// whole work group.
TEST_F(ClModulesLaunchTest, TwoTrianglesLaunchOverOneWorkGroup)
{
    // The smallest count the build accepts: two leaves below one inner node, so three nodes in
    // all.
    qx::RTM_BVHBuild bvh;
    prepare(bvh, true);
    bvh.allocate(2, 128);
    EXPECT_EQ(1, bvh.getInnerNodeCount());
    EXPECT_EQ(3, bvh.nodeCount);
    // The box is empty and the corners all lie in one point, which is enough, since the launches
    // do not depend on the data.
    auto scene = upload(std::vector<qx::rt::AABB>{qx::rtref::emptyBox()});
    auto triangles = upload(std::vector<qx::rt::Triangle>(2));
    auto points = upload(std::vector<qx::math::Vector4>(6, qx::math::Vector4(0, 0, 0, 1)));
    auto boxes = upload(std::vector<qx::rt::AABB>(2));
    auto centres = upload(std::vector<qx::math::Vector4>(2));
    bvh.setBuffers(scene.get(), 0, triangles.get(), points.get(), boxes.get(), centres.get());
    takeLaunches();
    bvh.run();
    const Launches launches = takeLaunches();
    size_t karras = 0;
    size_t collapse = 0;
    for (const Launch& launch : launches) {
        if (launch.name == "buildBVHNodesKarras" || launch.name == "buildBVHAABBsCollapse") {
            // One inner node rounds up to a full group of 128 items, so 127 of them have no node
            // to work on.
            EXPECT_EQ(128u, launch.global) << launch.name;
            (launch.name == "buildBVHNodesKarras" ? karras : collapse) += 1;
        }
    }
    EXPECT_EQ(1u, karras);
    // The box passes still number 33, although this tree is as shallow as a tree can be.
    EXPECT_EQ(33u, collapse);
}

} // namespace
