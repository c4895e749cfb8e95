// The level scheme and the sizing rules every module shares: counts, level
// sizes and global sizes, refused sizes, and releasing in any state.

#include <qcltest/cl_modules_support.h>

#include <qx/cl/errors.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_Radix_INT.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>
#include <qx/cl_modules/RTM_SegScan.h>

#include <cstring>

namespace {

// The level count is the number of rounded-up divisions by the group size until one element is
// left, and at least 1. For 1000 by 4 that is 250, 63, 16, 4, 1, so 5 levels; for 5 by 2 it is 3,
// 2, 1, so 3.
TEST(ClModulesArithmetic, RoundUpAndCountLevels)
{
    struct Case {
        int32_t a, b, roundUp, levels;
    };
    // The counts 128, 129, 16384 and 16385 lie on both sides of a power of 128, where a division
    // rounded the wrong way would give one level too many or too few.
    const Case cases[] = {{1, 128, 128, 1},         {128, 128, 128, 1},     {129, 128, 256, 2},
                          {16384, 128, 16384, 2},   {16385, 128, 16512, 3}, {20000, 128, 20096, 3},
                          {200000, 128, 200064, 3}, {5, 2, 6, 3},           {1000, 4, 1000, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.roundUp, qx::rtmRoundUp(c.a, c.b)) << c.a << " by " << c.b;
        EXPECT_EQ(c.levels, qx::rtmCountLevels(c.a, c.b)) << c.a << " by " << c.b;
    }
}

// What one element count must lead to: sizes holds the elements of each level from the bottom up,
// globalSizes the same rounded up to whole groups.
struct LevelCase {
    int32_t count;
    std::vector<int32_t> sizes;
    std::vector<int32_t> globalSizes;
};

class ClModulesLevelTest : public rtmtest::ModuleTest {
protected:
    // Works for the scan, both segmented scans and the reduction, since they name their counts and
    // level lists alike.
    template <typename M> void expectLevels(M& module, const LevelCase& c)
    {
        module.allocate(c.count, 128);
        EXPECT_EQ(c.count, module.count);
        EXPECT_EQ(128, module.workGroupSize);
        EXPECT_EQ(int32_t(c.sizes.size()), module.levelCount);
        EXPECT_EQ(c.sizes, module.levelSizes);
        EXPECT_EQ(c.globalSizes, module.levelGlobalSizes);
    }
};

TEST_F(ClModulesLevelTest, LevelsFollowTheCountForEveryLevelModule)
{
    // Each size is the one before it divided by 128 and rounded up, ending with the first level
    // that fits in one group. 20000 gives 157 and then 2; 16384 gives exactly 128 and stops there.
    const LevelCase cases[] = {{1, {1}, {128}},
                               {128, {128}, {128}},
                               {129, {129, 2}, {256, 128}},
                               {16384, {16384, 128}, {16384, 128}},
                               {16385, {16385, 129, 2}, {16512, 256, 128}},
                               {20000, {20000, 157, 2}, {20096, 256, 128}}};
    qx::RTM_Scan_INTSUM scan;
    qx::RTM_SegScan_INTSUM segInt;
    qx::RTM_SegScan_AABB segBox;
    qx::RTM_Reduction_AABB reduction;
    scan.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    segInt.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    segBox.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    reduction.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    // The same four modules go through all the cases, so each allocate after the first also has to
    // replace the levels of an earlier sizing.
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.count);
        expectLevels(scan, c);
        expectLevels(segInt, c);
        expectLevels(segBox, c);
        expectLevels(reduction, c);
        // Owned level buffers sit between the borrowed bottom and top slots.
        const size_t levels = c.sizes.size();
        // One slot more than there are levels: slot 0 is for the caller's data, the last slot for
        // the total, and those between hold the intermediate results.
        ASSERT_EQ(levels + 1, scan.levelBuffers.size());
        ASSERT_EQ(levels + 1, segBox.dataLevels.size());
        EXPECT_EQ(nullptr, scan.levelBuffers[0]);
        EXPECT_EQ(nullptr, scan.levelBuffers[levels]);
        // Starts at 1 and stops before the top, so with a single level there is nothing to check.
        // For 20000 elements the scan owns 157 * 4 = 628 bytes in slot 1 and 8 bytes in slot 2.
        for (size_t i = 1; i < levels; ++i) {
            EXPECT_EQ(size_t(c.sizes[i]) * 4, scan.levelBuffers[i]->size);
            // Boxes take 32 bytes and flags 4, so a segmented scan over boxes keeps two lists of
            // levels with the same element counts but different sizes in bytes.
            EXPECT_EQ(size_t(c.sizes[i]) * 32, segBox.dataLevels[i]->size);
            EXPECT_EQ(size_t(c.sizes[i]) * 4, segBox.flagLevels[i]->size);
            EXPECT_EQ(size_t(c.sizes[i]) * 4, segInt.dataLevels[i]->size);
            EXPECT_EQ(size_t(c.sizes[i]) * 32, reduction.levelBuffers[i]->size);
        }
    }
    // Binding fills the top slots: owned by the segmented scans, borrowed by
    // the reduction.
    auto data = upload(std::vector<qx::rt::AABB>(20000));
    auto flags = upload(std::vector<int32_t>(20000, 0));
    auto out = upload(std::vector<qx::rt::AABB>(1));
    // The modules still have the size of the last case, 20000 elements with three levels, so slot
    // 3 is the top one.
    segBox.setBuffers(data.get(), flags.get());
    // The top slots hold a single element each, one box and one flag.
    EXPECT_EQ(32u, segBox.dataLevels[3]->size);
    EXPECT_EQ(4u, segBox.flagLevels[3]->size);
    reduction.setBuffers(data.get(), out.get());
    // The reduction stores the caller's pointers themselves in its first and last slots, so those
    // buffers must stay alive as long as they are bound.
    EXPECT_EQ(out.get(), reduction.levelBuffers[3]);
    EXPECT_EQ(data.get(), reduction.levelBuffers[0]);
}

// One rejected sizing with the exact message expected for it. bvh selects the hierarchy build,
// which has a higher minimum than the other modules.
struct Refusal {
    const char* name;
    int32_t count;
    int32_t workGroupSize;
    bool bvh;
    const char* text;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class ClModulesRefusalTest : public rtmtest::ModuleTest, public ::testing::WithParamInterface<Refusal> {};

// A count of 0 would never end the level rule, a work group of 1 neither,
// and a hierarchy over one triangle has no inner node to launch over.
TEST_P(ClModulesRefusalTest, AllocateRefusesSizesTheLevelRuleCannotServe)
{
    const Refusal& r = GetParam();
    // A generic lambda, because the modules are separate types that merely share allocate and
    // count.
    auto expectRefused = [&](auto& module) {
        try {
            module.allocate(r.count, r.workGroupSize);
            // Reached only if allocate accepts the size. ADD_FAILURE records the failure and goes
            // on, so the test on count below still runs.
            ADD_FAILURE() << "no error";
        } catch (const qx::cl::Exception& e) {
            // EXPECT_STREQ compares the characters. Comparing the two pointers would say nothing
            // about the message.
            EXPECT_STREQ(r.text, e.text);
        }
        // A refused size must leave the module as if it had never been sized, with no half-made
        // levels behind.
        EXPECT_EQ(0, module.count);
    };
    // The build is tested alone because it needs at least two triangles and has its own text for
    // that, whereas a count of 1 is valid for the other three.
    if (r.bvh) {
        qx::RTM_BVHBuild bvh;
        bvh.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        expectRefused(bvh);
        return;
    }
    qx::RTM_Scan_INTSUM scan;
    qx::RTM_Radix_INT radix;
    qx::RTM_Reduction_AABB reduction;
    scan.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    radix.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    reduction.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    expectRefused(scan);
    expectRefused(radix);
    expectRefused(reduction);
}

const char* const kCountText = "The element count of a compute module must be 1 or more";
const char* const kGroupText = "The work-group size of a compute module must be 2 or more";
const char* const kTrianglesText = "The triangle count of the hierarchy build must be 2 or more";

// The last case passes the triangle check with 100 and must then fail on the group size, which
// shows that the build applies that rule as well. The names become part of the test names, so they
// must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(ClModules, ClModulesRefusalTest,
                         ::testing::Values(Refusal{"CountZero", 0, 128, false, kCountText},
                                           Refusal{"CountNegative", -5, 128, false, kCountText},
                                           Refusal{"GroupOfOne", 100, 1, false, kGroupText},
                                           Refusal{"GroupOfZero", 100, 0, false, kGroupText},
                                           Refusal{"OneTriangle", 1, 128, true, kTrianglesText},
                                           Refusal{"NoTriangles", 0, 128, true, kTrianglesText},
                                           Refusal{"TrianglesInGroupsOfOne", 100, 1, true, kGroupText}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(ClModulesLevelTest, ReleasingANeverSizedModuleOnlyZeroesItsCounts)
{
    qx::RTM_Scan_INTSUM scan;
    qx::RTM_SegScan_AABB segBox;
    qx::RTM_Reduction_AABB reduction;
    qx::RTM_Radix_INT radix;
    qx::RTM_BVHBuild bvh;
    // Before init as well as after it.
    scan.releaseBuffers();
    // The build has sub-modules of its own, and here it is released before init has run, so
    // releasing has to cope with the absence of both sub-modules and buffers.
    bvh.releaseBuffers();
    radix.releaseBuffers();
    scan.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    segBox.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    reduction.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    radix.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    bvh.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    // OpenCL objects hold a reference to their context, so the reference count shows whether one
    // was created or freed. It is taken after init, since the programs made there count too.
    const cl_uint references = fwtest::contextReferences(*context);
    scan.releaseBuffers();
    segBox.releaseBuffers();
    reduction.releaseBuffers();
    radix.releaseBuffers();
    bvh.releaseBuffers();
    // An equal count means that releasing neither freed something that init had made nor let go of
    // anything twice.
    EXPECT_EQ(references, fwtest::contextReferences(*context));
    EXPECT_EQ(0, scan.count + scan.workGroupSize + scan.levelCount);
    EXPECT_EQ(0, segBox.count + reduction.count + radix.count + bvh.count);
    EXPECT_FALSE(scan.inPlace || scan.externalTotal);
    EXPECT_NE(nullptr, scan.program) << "the program stays until release";
    // Releasing buffers keeps the sub-modules, so the build can be sized again without another
    // init.
    EXPECT_NE(nullptr, bvh.radixSort);

    // Binding a module that is not sized binds nothing.
    auto buffer = upload(std::vector<int32_t>(16, 0));
    // The new buffer adds to the count itself, so the comparison at the end needs a fresh starting
    // value.
    const cl_uint withBuffer = fwtest::contextReferences(*context);
    scan.setBuffers(buffer.get(), nullptr, nullptr);
    // An unsized module returns from setBuffers without an error and keeps no pointer, as it has
    // no count to compare the buffer with.
    EXPECT_EQ(nullptr, scan.input);
    qx::cl::Buffer* slot = buffer.get();
    radix.setBuffers(&slot, nullptr);
    EXPECT_EQ(nullptr, radix.current);
    // One small buffer stands for all the arguments, which works only because nothing is bound or
    // measured while the count is 0.
    bvh.setBuffers(buffer.get(), 0, buffer.get(), buffer.get(), buffer.get(), buffer.get());
    EXPECT_EQ(nullptr, bvh.getNodeRecords());
    // Binding is the step that creates node buffers in a sized build, so an unchanged count shows
    // that none were made here.
    EXPECT_EQ(withBuffer, fwtest::contextReferences(*context));
}

TEST_F(ClModulesLevelTest, ResizingAndReleasingFreesEveryOwnedBuffer)
{
    // Taken outside the inner scope and compared after it, so the programs, the buffers and the
    // module itself are all included.
    const cl_uint before = fwtest::contextReferences(*context);
    {
        qx::RTM_BVHBuild bvh;
        bvh.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        // 20000 * 48 bytes hold three corners of 16 bytes for each triangle, and the factor 3
        // leaves room to spare. One buffer can then serve for every argument, as nothing is run.
        auto big = upload(std::vector<char>(20000 * 48 * 3, 0));
        const cl_uint built = fwtest::contextReferences(*context);
        bvh.allocate(20000, 128);
        bvh.setBuffers(big.get(), 0, big.get(), big.get(), big.get(), big.get());
        // Sizing again releases the first sizing.
        bvh.allocate(100, 128);
        // From 20000 down to 100 triangles: the buffers of the first sizing, including those made
        // by its setBuffers, have to go, or the count would stay too high.
        bvh.setBuffers(big.get(), 0, big.get(), big.get(), big.get(), big.get());
        // Binding a second time without sizing again must replace the node buffers of the first
        // binding and not add to them.
        bvh.setBuffers(big.get(), 0, big.get(), big.get(), big.get(), big.get());
        bvh.releaseBuffers();
        // Checked before release, so only buffers are in question: the count must be back to its
        // value after init and upload, with the programs still in place.
        EXPECT_EQ(built, fwtest::contextReferences(*context));
        bvh.release();
    }
    EXPECT_EQ(before, fwtest::contextReferences(*context));
}

TEST_F(ClModulesLevelTest, BuffersTooSmallForTheCountAreRefused)
{
    qx::RTM_Scan_INTSUM scan;
    scan.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
    scan.allocate(100, 128);
    // One element short: 396 bytes where 100 integers need 400. This catches a size check that is
    // off by a single element.
    auto small = upload(std::vector<int32_t>(99, 0));
    auto enough = upload(std::vector<int32_t>(100, 0));
    const char* text = "A buffer bound to a compute module is missing or smaller than its elements";
    try {
        scan.setBuffers(small.get(), nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ(text, e.text);
    }
    try {
        // The input is large enough now, so the refusal can only come from the output buffer,
        // which shows that both are measured.
        scan.setBuffers(enough.get(), small.get(), nullptr);
        ADD_FAILURE() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ(text, e.text);
    }
    try {
        // A separate module that is sized but never bound. It has a count and levels but no data,
        // and run must throw instead of launching kernels with null arguments.
        qx::RTM_Scan_INTSUM unbound;
        unbound.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        unbound.allocate(100, 128);
        unbound.run();
        ADD_FAILURE() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ("A compute module was run before its buffers were bound", e.text);
    }
}

} // namespace
