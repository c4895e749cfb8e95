// The scans, the box reduction and the radix sort on PoCL against the host
// references, on both branches: the CPU device's single-task launches and,
// through the seam, the multi-level launches with local memory.

#include <qcltest/cl_modules_support.h>

#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Radix_INT.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>
#include <qx/cl_modules/RTM_SegScan.h>

#include <algorithm>
#include <ostream>

namespace {

using qx::rt::AABB;
using qx::rt::MortonPair;
using rtmtest::Branch;

// One input size for a device run. In the table below, 129, 16385 (128 * 128 + 1) and 4097 (8^4 +
// 1) each lie one past a power of their group size, so the last group on some level is partial.
struct SizeCase {
    int32_t count;
    int32_t workGroupSize;
};

struct Param {
    Branch branch;
    SizeCase size;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Param's namespace.
// Without it a failure shows the parameter as raw bytes.
void PrintTo(const Param& p, std::ostream* os)
{
    *os << rtmtest::branchName(p.branch) << "_" << p.size.count << "_wg" << p.size.workGroupSize;
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique, so the
// branch, count and group size all go in, as in "_129_wg128" after the branch name.
std::string paramName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(rtmtest::branchName(info.param.branch)) + "_" + std::to_string(info.param.size.count) +
           "_wg" + std::to_string(info.param.size.workGroupSize);
}

// Edge sizes of the level scheme, plus small work groups for deep levels.
const SizeCase kSizes[] = {{1, 128},     {128, 128}, {129, 128}, {16385, 128},
                           {20000, 128}, {1000, 4},  {4097, 8}};

std::vector<Param> allParams()
{
    std::vector<Param> params;
    // Two branches times seven sizes give 14 parameters.
    for (Branch branch : {Branch::Cpu, Branch::MultiLevel}) {
        for (const SizeCase& size : kSizes)
            params.push_back({branch, size});
    }
    return params;
}

class ScanModulesTest : public rtmtest::ModuleTest, public ::testing::WithParamInterface<Param> {
protected:
    // Initializes a module on context index 0, then forces the branch under test instead of
    // leaving the choice to the device type. Tests call it before allocate.
    template <typename M> void prepare(M& module)
    {
        module.init(0, context.get(), queue.get(), readPath, readPath, rtmtest::kKernelFolder, false);
        module.useCpuPath(GetParam().branch == Branch::Cpu);
    }
    int32_t count() const { return GetParam().size.count; }
    int32_t group() const { return GetParam().size.workGroupSize; }

    // Segment-flag patterns over count elements.
    std::vector<std::pair<std::string, std::vector<int32_t>>> flagPatterns()
    {
        const size_t n = size_t(count());
        std::vector<std::pair<std::string, std::vector<int32_t>>> patterns;
        // Not even element 0 is flagged here, so the first segment has to start without a flag.
        patterns.push_back({"one segment", std::vector<int32_t>(n, 0)});
        patterns.push_back({"segments of length 1", std::vector<int32_t>(n, 1)});
        // With 129 elements in groups of 128 the flags land on 0 and 128, so no sum may carry over
        // from one group into the next.
        std::vector<int32_t> edges(n, 0);
        for (size_t i = 0; i < n; i += size_t(group()))
            edges[i] = 1;
        patterns.push_back({"boundaries on work-group edges", edges});
        // With groups of 4 the flags land on 3, 15, 27 and so on, leaving unflagged groups between
        // them that a carry must cross. A count below the group size gets no flag at all.
        std::vector<int32_t> late(n, 0);
        for (size_t i = size_t(group()) - 1; i < n; i += size_t(group()) * 3)
            late[i] = 1;
        patterns.push_back({"boundaries on a group's last element", late});
        // Drawn zeros become segment starts and the other draws become 0, so starts are rare and
        // irregular.
        std::vector<int32_t> scattered = rtmtest::randomInts(random, n, 0, 19);
        for (int32_t& flag : scattered)
            flag = flag == 0 ? 7 : 0; // any value other than 0 starts a segment
        patterns.push_back({"random boundaries", scattered});
        return patterns;
    }
};

TEST_P(ScanModulesTest, IntegerScanMatchesTheReferenceInEveryBinding)
{
    qx::RTM_Scan_INTSUM scan;
    prepare(scan);
    const std::vector<int32_t> values = rtmtest::randomInts(random, size_t(count()), -1000, 1000);
    std::vector<int32_t> expected = values;
    // The host scan overwrites its argument with the running sums and returns the total. At most
    // 20000 values of magnitude 1000 keep the sums far inside int32_t.
    const int32_t expectedTotal = qx::rtref::scan(expected);

    for (bool withOutput : {true, false}) {
        for (bool withTotal : {true, false}) {
            SCOPED_TRACE(std::string(withOutput ? "output" : "in place") + ", " +
                         (withTotal ? "external total" : "own total"));
            // Each binding gets fresh buffers, because an in-place run overwrites its input.
            auto input = upload(values);
            // The filler -7 makes elements that the kernels leave unwritten show up in the
            // comparison.
            auto output = upload(std::vector<int32_t>(values.size(), -7));
            auto total = upload(std::vector<int32_t>{-7});
            // On the first pass nothing has been allocated yet, so releaseBuffers must also work
            // on a module without buffers.
            scan.releaseBuffers();
            scan.allocate(count(), group());
            // A null output selects the in-place scan, and a null total makes the module supply
            // its own total buffer.
            scan.setBuffers(input.get(), withOutput ? output.get() : nullptr,
                            withTotal ? total.get() : nullptr);
            EXPECT_EQ(!withOutput, scan.inPlace);
            EXPECT_EQ(withTotal, scan.externalTotal);
            scan.run();
            if (withOutput) {
                EXPECT_EQ(expected, download<int32_t>(output.get(), values.size()));
                EXPECT_EQ(values, download<int32_t>(input.get(), values.size())) << "the input stays";
            } else {
                EXPECT_EQ(expected, download<int32_t>(input.get(), values.size()));
            }
            // The last level holds a single element, the grand total, whether the buffer came from
            // the caller or from the module.
            qx::cl::Buffer* totalBuffer = scan.levelBuffers.back();
            EXPECT_EQ(withTotal, totalBuffer == total.get());
            EXPECT_EQ(std::vector<int32_t>{expectedTotal}, download<int32_t>(totalBuffer, 1));
            // With an output, a second run starts again from the input.
            if (withOutput) {
                // An in-place rerun would scan sums that are already scanned, so the repeat is
                // limited to the output binding.
                scan.run();
                EXPECT_EQ(expected, download<int32_t>(output.get(), values.size()));
            }
        }
    }
    scan.releaseBuffers();
    scan.release();
}

TEST_P(ScanModulesTest, SegmentedIntegerScanMatchesTheReference)
{
    qx::RTM_SegScan_INTSUM segScan;
    prepare(segScan);
    // One allocation serves all patterns, since it depends on the count and group size and not on
    // the flags.
    segScan.allocate(count(), group());
    for (const auto& pattern : flagPatterns()) {
        SCOPED_TRACE(pattern.first);
        const std::vector<int32_t> values = rtmtest::randomInts(random, size_t(count()), -50, 50);
        std::vector<int32_t> expected = values;
        qx::rtref::segScan(expected, pattern.second);
        auto data = upload(values);
        auto flags = upload(pattern.second);
        // The scan works in place on data and reads the flags. Each pattern uploads new buffers,
        // so they must be bound again before the run.
        segScan.setBuffers(data.get(), flags.get());
        segScan.run();
        EXPECT_EQ(expected, download<int32_t>(data.get(), values.size()));
        EXPECT_EQ(pattern.second, download<int32_t>(flags.get(), values.size())) << "the flags stay";
    }
}

TEST_P(ScanModulesTest, SegmentedBoxScanMatchesTheReference)
{
    qx::RTM_SegScan_AABB segScan;
    prepare(segScan);
    segScan.allocate(count(), group());
    for (const auto& pattern : flagPatterns()) {
        SCOPED_TRACE(pattern.first);
        std::vector<AABB> boxes(static_cast<size_t>(count()));
        for (AABB& box : boxes)
            box = rtmtest::randomBox(random);
        std::vector<AABB> expected = boxes;
        qx::rtref::segScan(expected, pattern.second);
        auto data = upload(boxes);
        auto flags = upload(pattern.second);
        segScan.setBuffers(data.get(), flags.get());
        segScan.run();
        const std::vector<AABB> result = download<AABB>(data.get(), boxes.size());
        // Counting mismatches keeps a failure to one number instead of a dump of up to 20000
        // boxes.
        size_t wrong = 0;
        for (size_t i = 0; i < result.size(); ++i)
            wrong += rtmtest::sameBox(expected[i], result[i]) ? 0 : 1;
        EXPECT_EQ(0u, wrong);
        EXPECT_EQ(pattern.second, download<int32_t>(flags.get(), boxes.size())) << "the flags stay";
    }
}

TEST_P(ScanModulesTest, BoxReductionMatchesTheReference)
{
    qx::RTM_Reduction_AABB reduction;
    prepare(reduction);
    reduction.allocate(count(), group());
    std::vector<AABB> boxes(static_cast<size_t>(count()));
    for (AABB& box : boxes)
        box = rtmtest::randomBox(random);
    // The extremes sit in the last box, past every full work group.
    boxes.back().maximum.y = 1000.0f;
    // With 129 boxes in groups of 128 the last box is alone in the second group, so skipping a
    // partial group would lose these two bounds.
    boxes.back().minimum.z = -1000.0f;
    auto input = upload(boxes);
    // The output starts as the empty box, so a run that writes nothing cannot pass.
    auto output = upload(std::vector<AABB>(1, qx::rtref::emptyBox()));
    reduction.setBuffers(input.get(), output.get());
    reduction.run();
    EXPECT_TRUE(rtmtest::sameBox(qx::rtref::unite(boxes), download<AABB>(output.get(), 1)[0]));
    // Binding and running must leave the caller's buffer at its original byte size.
    EXPECT_EQ(size_t(count()) * sizeof(AABB), input->size);
}

TEST_P(ScanModulesTest, RadixSortIsStableAndEndsInTheCallersBuffer)
{
    qx::RTM_Radix_INT sort;
    prepare(sort);
    const size_t n = size_t(count());
    const MortonPair sentinel{0xdeadbeefu, 0xfeedfaceu};

    struct KeyCase {
        const char* name;
        std::vector<uint32_t> keys;
    };
    std::vector<KeyCase> cases;
    std::vector<uint32_t> wide(n);
    for (uint32_t& key : wide)
        key = uint32_t(random()); // all 32 bits, bit 31 included
    cases.push_back({"full-range keys", wide});
    std::vector<uint32_t> few(n);
    // The keys are 0, 0x40000000 and 0x80000000. A signed comparison would wrongly put the last
    // one first.
    for (uint32_t& key : few)
        key = uint32_t(random() % 3) << 30; // equal keys, some with bit 31
    cases.push_back({"few keys", few});
    // With all keys equal, a stable sort has to return the pairs in their input order.
    cases.push_back({"one key", std::vector<uint32_t>(n, 0x80000001u)});

    for (const KeyCase& keyCase : cases) {
        for (bool borrowed : {false, true}) {
            SCOPED_TRACE(std::string(keyCase.name) +
                         (borrowed ? ", borrowed second buffer" : ", own second buffer"));
            std::vector<MortonPair> pairs(n);
            // The value records the original index, so two equal keys that change places are
            // noticed.
            for (size_t i = 0; i < n; ++i)
                pairs[i] = MortonPair{keyCase.keys[i], uint32_t(i)};
            std::vector<MortonPair> expected = pairs;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const MortonPair& a, const MortonPair& b) { return a.key < b.key; });
            // Both buffers hold one element more than the count, which no
            // kernel may touch.
            std::vector<MortonPair> stored = pairs;
            stored.push_back(sentinel);
            auto elements = upload(stored);
            auto second = upload(std::vector<MortonPair>(n + 1, sentinel));
            qx::cl::Buffer* own = elements.get();
            // The sort receives the address of this pointer and could redirect it, so own keeps
            // the original for the check after the run.
            qx::cl::Buffer* slot = own;
            qx::cl::Buffer* secondSlot = second.get();

            sort.allocate(count(), group());
            // A null second argument makes the module create its own scratch buffer, otherwise it
            // borrows the caller's.
            sort.setBuffers(&slot, borrowed ? &secondSlot : nullptr);
            EXPECT_EQ(!borrowed, sort.ownsOther);
            if (!borrowed) {
                // The module's own buffer takes its size from the caller's buffer, n + 1 pairs,
                // and not from the allocated count of n.
                EXPECT_EQ(own->size, sort.other->size);
            }
            sort.run();
            EXPECT_EQ(own, slot) << "the sort ends in the caller's buffer";
            // Reading n + 1 pairs brings back the sentinel behind the sorted range as well.
            const std::vector<MortonPair> result = download<MortonPair>(own, n + 1);
            bool same = true;
            for (size_t i = 0; i < n; ++i)
                same = same && result[i].key == expected[i].key && result[i].value == expected[i].value;
            EXPECT_TRUE(same);
            EXPECT_EQ(sentinel.key, result[n].key);
            EXPECT_EQ(sentinel.value, result[n].value);
            // This pairs with the allocate in each pass, and must free an owned second buffer but
            // not a borrowed one.
            sort.releaseBuffers();
            // A borrowed buffer outlives the module's release and still reads.
            std::vector<MortonPair> back(1);
            // The blocking read fetches the pair at index n, so back is filled before the check
            // below.
            EXPECT_EQ(CL_SUCCESS, queue->readBuffer(second.get(), CL_TRUE, n * sizeof(MortonPair),
                                                    sizeof(MortonPair), back.data()));
            EXPECT_EQ(sentinel.key, back[0].key);
        }
    }
    sort.release();
}

INSTANTIATE_TEST_SUITE_P(ClModules, ScanModulesTest, ::testing::ValuesIn(allParams()), paramName);

// A module that runs on two devices' context keeps to its queue's device.
TEST(ClModulesTwoDevices, ScanRunsOnTheSecondDevicesQueue)
{
    REQUIRE_CONTEXT(context, 2);
    // The queue's device and the index 1 given to init must name the same device of the context.
    qx::cl::CommandQueue queue(context.get(), context->devices[1], 0);
    qx::RTM_Scan_INTSUM scan;
    const std::string readPath = plugtest::dataReadPath();
    scan.init(1, context.get(), &queue, readPath, readPath, rtmtest::kKernelFolder, false);
    // In groups of 128, 300 elements make three groups of 128, 128 and 44, so the multi-level path
    // has to carry sums between groups.
    scan.useCpuPath(false);
    scan.allocate(300, 128);
    // With all ones, element i becomes i + 1 in an inclusive scan, so the ends must read 1 and
    // 300.
    std::vector<int32_t> values(300, 1);
    qx::cl::Buffer input(context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 300 * 4, values.data());
    // Without an output buffer the scan is in place, so the result is read back from input.
    scan.setBuffers(&input, nullptr, nullptr);
    scan.run();
    // The assertion stops the test on a failed read, since values would still hold the ones from
    // before.
    ASSERT_EQ(CL_SUCCESS, queue.read(&input, values.data()));
    EXPECT_EQ(1, values.front());
    EXPECT_EQ(300, values.back());
    EXPECT_EQ(1, scan.contextIndex);
}

} // namespace

namespace {

// The host sort is the benchmarks' peer: it must be the stable sort by
// unsigned key that the device's passes make.
TEST(ClModulesHostReference, PairSortIsStableByUnsignedKey)
{
    // A fixed seed gives the same keys on each run.
    std::mt19937 random(7);
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(70000)}) {
        std::vector<MortonPair> pairs(n);
        // Odd indices get full-range keys. Even indices share five keys, k << 29 for k from 0 to
        // 4, which gives many ties, and 4 << 29 sets bit 31.
        for (size_t i = 0; i < n; ++i)
            pairs[i] = MortonPair{i % 2 ? uint32_t(random()) : uint32_t(random() % 5) << 29, uint32_t(i)};
        std::vector<MortonPair> expected = pairs;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const MortonPair& a, const MortonPair& b) { return a.key < b.key; });
        qx::rtref::sortPairs(pairs);
        // The size check comes first so that the loop cannot index past a shortened result. With n
        // = 0 it is the whole test.
        bool same = pairs.size() == expected.size();
        for (size_t i = 0; same && i < n; ++i)
            same = pairs[i].key == expected[i].key && pairs[i].value == expected[i].value;
        EXPECT_TRUE(same) << n;
    }
}

} // namespace
