/*
 * Checks the arithmetic of work sizes, which needs no OpenCL context. A WorkSize has a dimension
 * count and three stored sizes; the count decides what total and toString take in, while a size
 * beyond it can still be read. Operators work size by size and take the smaller count, and zero
 * divisors give 0 instead of a fault. The helper functions use the same type to split, flatten and
 * propose sizes.
 */
#include <qx/cl/worksize.h>

#include <gtest/gtest.h>

using qx::cl::WorkSize;

TEST(WorkSize, ConstructionAndAccess)
{
    struct Case {
        WorkSize w;
        uint32_t dims;
        size_t x, y, z;
        size_t total;
        const char* text;
    };
    // Without dimensions the total is 1, the empty product. The constructor with four arguments
    // takes the dimension count first: WorkSize(2, 5, 6, 7) stores z as 7, but the total is 5 * 6
    // = 30 and the text leaves z out.
    const Case cases[] = {
        {WorkSize(), 0, 0, 0, 0, 1, "{0}"},
        {WorkSize(256), 1, 256, 0, 0, 256, "{256}"},
        {WorkSize(16, 8), 2, 16, 8, 0, 128, "{16, 8}"},
        {WorkSize(4, 3, 2), 3, 4, 3, 2, 24, "{4, 3, 2}"},
        {WorkSize(2, 5, 6, 7), 2, 5, 6, 7, 30, "{5, 6}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.w.dims(), c.dims);
        EXPECT_EQ(c.w.x(), c.x);
        EXPECT_EQ(c.w.y(), c.y);
        EXPECT_EQ(c.w.z(), c.z);
        EXPECT_EQ(c.w.total(), c.total);
        EXPECT_EQ(c.w.toString(), c.text);
        // A null pointer is what OpenCL takes for an unspecified local size, so the array must be
        // null exactly when there are no dimensions.
        EXPECT_EQ(c.w.array() == nullptr, c.dims == 0);
        const WorkSize copy(c.w);
        EXPECT_EQ(copy.toString(), c.text);
    }
    EXPECT_EQ(WorkSize::nullRange.dims(), 0u);
    EXPECT_EQ(WorkSize::nullRange.array(), nullptr);
}

TEST(WorkSize, MultipleAndClamp)
{
    EXPECT_TRUE(WorkSize(16, 8).isMultipleOf(WorkSize(4, 4)));
    EXPECT_TRUE(WorkSize(16, 8).isMultipleOf(WorkSize(16, 8)));
    EXPECT_FALSE(WorkSize(16, 8).isMultipleOf(WorkSize(3, 4)));
    // A zero size is never a divisor.
    EXPECT_FALSE(WorkSize(16, 8).isMultipleOf(WorkSize(0, 4)));
    EXPECT_FALSE(WorkSize(16, 8).isMultipleOf(WorkSize()));
    // Two empty sizes do match, although an empty one does not divide {16, 8}.
    EXPECT_TRUE(WorkSize().isMultipleOf(WorkSize()));

    WorkSize a(64, 64);
    // Each size is limited on its own: 64 to 16 gives 16, and 64 to 256 stays 64.
    a.clampTo(WorkSize(16, 256));
    EXPECT_EQ(a.toString(), "{16, 64}");
    WorkSize b(64);
    // The limit has two dimensions, but the clamped value keeps its one, and its unused y stays 0.
    b.clampTo(WorkSize(16, 2));
    EXPECT_EQ(b.dims(), 1u);
    EXPECT_EQ(b.x(), 16u);
    EXPECT_EQ(b.y(), 0u);
}

TEST(WorkSize, Operators)
{
    const WorkSize a(100, 50, 9);
    const WorkSize b(10, 0);
    // Two dimensions remain, the smaller count of both sides: 100 / 10 is 10, while 50 / 0 and 9 /
    // 0 give 0.
    const WorkSize q = a / b;
    EXPECT_EQ(q.dims(), 2u);
    EXPECT_EQ(q.x(), 10u);
    EXPECT_EQ(q.y(), 0u); // division by a zero size gives 0
    EXPECT_EQ(q.z(), 0u);
    EXPECT_EQ((WorkSize(7, 9, 11) / WorkSize(2, 2, 3)).toString(), "{3, 4, 3}");
    // The third size is still computed for a 2-dimensional result.
    const WorkSize d = WorkSize(8, 8, 8) / WorkSize(2, 4);
    EXPECT_EQ(d.dims(), 2u);
    EXPECT_EQ(d.z(), 0u);
    const WorkSize d3 = WorkSize(8, 8, 8) / WorkSize(2, 4, 0);
    EXPECT_EQ(d3.z(), 0u);
    // z is 8 + 0 = 8 although the sum has just two dimensions, so it can be read but does not
    // count towards the total.
    const WorkSize sum = WorkSize(8, 8, 8) + WorkSize(2, 4);
    EXPECT_EQ(sum.dims(), 2u);
    EXPECT_EQ(sum.z(), 8u);
    EXPECT_EQ((WorkSize(7, 9) % WorkSize(2, 4)).toString(), "{1, 1}");
    EXPECT_EQ((WorkSize(7, 9) % WorkSize(0, 4)).x(), 0u);
    EXPECT_EQ((WorkSize(7, 9) - WorkSize(2, 4)).toString(), "{5, 5}");
}

TEST(WorkSize, SplitsAndHelpers)
{
    struct SplitCase {
        WorkSize input;
        const char* square;
        const char* power;
    };
    // A split may cover fewer items than its input: for 1000 the square split gives 32 * 31 = 992
    // and the power of two split 32 * 16 = 512. Callers that need all items must handle the rest.
    const SplitCase splits[] = {
        {WorkSize(1000), "{32, 31}", "{32, 16}"}, {WorkSize(1024), "{32, 32}", "{32, 32}"},
        {WorkSize(4096), "{64, 64}", "{64, 64}"}, {WorkSize(64, 64), "{64, 64}", "{64, 64}"},
        {WorkSize(1), "{1, 1}", "{1, 1}"},        {WorkSize(0), "{0, 0}", "{0, 0}"},
    };
    for (const SplitCase& c : splits) {
        SCOPED_TRACE(c.input.toString());
        EXPECT_EQ(qx::cl::squareSplit(c.input).toString(), c.square);
        EXPECT_EQ(qx::cl::squareSplit(c.input).dims(), 2u);
        EXPECT_EQ(qx::cl::powerOfTwoSplit(c.input).toString(), c.power);
    }
    EXPECT_EQ(qx::cl::flatten(WorkSize(16, 8, 2)).toString(), "{256}");

    struct FloorCase {
        size_t in, out;
    };
    // The value above 2^40 shows that the calculation uses the full width of size_t and is not cut
    // to 32 bits.
    for (const FloorCase& c : {FloorCase{1000, 512}, FloorCase{1024, 1024}, FloorCase{0, 0}, FloorCase{1, 1},
                               FloorCase{3, 2}, FloorCase{size_t(1) << 40 | 5, size_t(1) << 40}})
        EXPECT_EQ(qx::cl::floorPowerOfTwo(c.in), c.out) << c.in;

    struct DivideCase {
        size_t a, b, out;
    };
    // 1025 / 256 needs a fifth group for the one item left over, while 1024 fits into four
    // exactly. A zero divisor gives 0.
    for (const DivideCase& c : {DivideCase{1000, 256, 4}, DivideCase{1024, 256, 4}, DivideCase{1025, 256, 5},
                                DivideCase{1, 256, 1}, DivideCase{0, 256, 0}, DivideCase{5, 0, 0}})
        EXPECT_EQ(qx::cl::divideRoundUp(c.a, c.b), c.out) << c.a << "/" << c.b;
}

TEST(WorkSize, LocalSizeCandidates)
{
    // The entry without dimensions is written as "null", to set it apart from the real sizes in
    // the list.
    auto text = [](const std::vector<WorkSize>& list) {
        std::string s;
        for (const WorkSize& w : list)
            s += (w.dims() == 0 ? std::string("null") : w.toString()) + " ";
        return s;
    };
    // 300 is rounded down to 256 and then halved until the minimum of 32 is reached. With a
    // minimum of 512 no size is left but the null entry stays.
    EXPECT_EQ(text(qx::cl::localSizeCandidates(300, 32)), "null {256} {128} {64} {32} ");
    EXPECT_EQ(text(qx::cl::localSizeCandidates(300, 512)), "null ");
    // With a minimum of 0 the halving still ends at 1, so {0} is not proposed.
    EXPECT_EQ(text(qx::cl::localSizeCandidates(4, 0)), "null {4} {2} {1} ");
    EXPECT_EQ(text(qx::cl::localSizeCandidates(0, 0)), "null ");
}
