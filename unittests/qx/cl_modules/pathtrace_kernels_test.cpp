// The path tracer's kernels on PoCL against host computations on small
// frames: the sky's sampling tables, the summed-area tables that the guided
// filter builds with each transposition kernel, the whole filter on a flat
// input, the 8-bit output's byte and row order, surface data with a
// textured albedo, the bounce-stack fold, and the whole chain of a
// frame over a floor with a raised plate that casts a shadow (traced through
// the hierarchy only: every triangle counts as dynamic).

#include <qcltest/cl_modules_support.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

using qx::math::Vector4;

// The test's settings: (sun exponent, sun irradiance, zenith radiance,
// horizon whitening, 0, 0) and the light record with its direction in
// vector 2.
const std::vector<float> kRenderParams = {8000.0f, 5.0f, 2.0f, 2.5f, 0.0f, 0.0f};
// The direction in vector 2 is the xyz of vector 0 divided by its length: (8.5, 16.96, 6.34) has
// length 20.002, and 8.5 / 20.002 = 0.42495. The sky test takes a dot product with vector 2 and
// needs it at unit length, so change the two vectors together.
const std::vector<Vector4> kLight = {Vector4(8.5f, 16.96f, 6.34f, 1.0f), Vector4(0, 0, 0, 0),
                                     Vector4(0.42495373f, 0.8479076f, 0.31696549f, 0.0f),
                                     Vector4(0, 0, 0, 0)};

class PathTraceKernelsTest : public rtmtest::ModuleTest {
protected:
    // Returns count vectors whose components lie in [-1, 1), drawn from the fixture's generator.
    // Mixed signs keep the running sums of a whole frame small, which lets the table test compare
    // floats with an absolute tolerance.
    std::vector<Vector4> randomPlanes(size_t count)
    {
        std::uniform_real_distribution<float> pick(-1.0f, 1.0f);
        std::vector<Vector4> values(count);
        // The order in which the four draws are evaluated is up to the compiler, so a component's
        // value may differ between builds. That does no harm as long as the host reference and the
        // kernels start from the same returned vector.
        for (Vector4& v : values)
            v = Vector4(pick(random), pick(random), pick(random), pick(random));
        return values;
    }
};

// One run of the sky test: the name labels its failures, and params has the same layout as
// kRenderParams, of which the test itself reads entry 1.
struct SkyCase {
    const char* name;
    std::vector<float> params;
};

// Runs the three sky kernels in a chain and rebuilds each result on the host from the downloaded
// map. The map's own values are only checked for sign and for the place of the sun; the tables are
// checked against the map.
TEST_F(PathTraceKernelsTest, SkyTablesAreCumulativeAndMatchTheMap)
{
    const int32_t width = 64, height = 32;
    // A dark sky (zenith radiance and sun 0) makes a map of zeros, whose
    // tables are uniform.
    const SkyCase cases[] = {{"test settings", kRenderParams},
                             {"dark sky", {8000.0f, 0.0f, 0.0f, 2.5f, 0.0f, 0.0f}}};
    auto program = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_sky.cl"});
    for (const SkyCase& sky : cases) {
        SCOPED_TRACE(sky.name);
        auto params = upload(sky.params), light = upload(kLight);
        // The buffers start at -1, a value that no check below accepts, so an entry that a kernel
        // leaves unwritten makes the test fail.
        auto map = upload(std::vector<float>(size_t(width * height), -1.0f));
        auto conditional = upload(std::vector<float>(size_t((width + 1) * height), -1.0f));
        auto rows = upload(std::vector<float>(size_t(height), -1.0f));
        auto marginal = upload(std::vector<float>(size_t(height + 1), -1.0f));
        auto marginalFunc = upload(std::vector<float>(size_t(height), -1.0f));

        // The order matters, as each kernel reads what the one before it wrote: the map gives a
        // table and a mean per row, and the row means give the table over the rows.
        qx::cl::KernelArgs generate(program->kernel("generateSkyMap"));
        generate << params.get() << light.get() << map.get();
        launch(generate, qx::cl::WorkSize(size_t(width), size_t(height)));
        qx::cl::KernelArgs perRow(program->kernel("conditionalDensity"));
        perRow << width << map.get() << conditional.get() << rows.get();
        // One work item builds the whole table of one row, as a running sum depends on the entries
        // before it. For the same reason the table over the rows is built by a single work item.
        launch(perRow, qx::cl::WorkSize(size_t(height)));
        qx::cl::KernelArgs overRows(program->kernel("marginalDensity"));
        overRows << height << rows.get() << marginal.get() << marginalFunc.get();
        launch(overRows, qx::cl::WorkSize(1));

        const auto gotMap = download<float>(map.get(), size_t(width * height));
        const auto gotConditional = download<float>(conditional.get(), size_t((width + 1) * height));
        const auto gotRows = download<float>(rows.get(), size_t(height));
        const auto gotMarginal = download<float>(marginal.get(), size_t(height + 1));
        const auto gotFunc = download<float>(marginalFunc.get(), size_t(height));

        double mapTotal = 0.0;
        for (int32_t y = 0; y < height; ++y) {
            double rowTotal = 0.0;
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_GE(gotMap[size_t(y * width + x)], 0.0f);
                rowTotal += gotMap[size_t(y * width + x)];
            }
            // From here rowTotal is the mean of the row, not its sum, and mapTotal gathers the
            // mean of the row means. The kernels' row values are means too, so the two can be
            // compared directly.
            rowTotal /= width;
            mapTotal += rowTotal / height;
            // The tolerance has an absolute part for black rows, whose mean is 0, and a relative
            // part for bright ones: a mean of 10 may be off by 0.00011.
            EXPECT_NEAR(rowTotal, gotRows[size_t(y)], 1e-5 + 1e-5 * rowTotal) << "row " << y;
            // A table has one entry more than the row has texels, so the stride is width + 1: row
            // 2 starts at entry 130, not 128.
            const float* cdf = &gotConditional[size_t(y * (width + 1))];
            EXPECT_EQ(0.0f, cdf[0]);
            // The ends are compared exactly. A table that stopped at 0.99999 would leave random
            // numbers just below 1 without an interval to fall into.
            EXPECT_EQ(1.0f, cdf[width]);
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_LE(cdf[x], cdf[x + 1]) << "row " << y << " column " << x;
                // The step across a column is the texel's share of its row. With a row mean of 2,
                // a texel of 4 gets 4 / 64 / 2 = 0.03125, twice the even share of 1 / 64. A black
                // row has no shares to compute, so the even one is expected and the division by 0
                // is avoided.
                const double expected =
                    rowTotal > 0.0 ? gotMap[size_t(y * width + x)] / width / rowTotal : 1.0 / width;
                EXPECT_NEAR(expected, cdf[x + 1] - cdf[x], 1e-4) << "row " << y << " column " << x;
            }
        }
        EXPECT_EQ(0.0f, gotMarginal[0]);
        EXPECT_EQ(1.0f, gotMarginal[size_t(height)]);
        for (int32_t y = 0; y < height; ++y) {
            ASSERT_LE(gotMarginal[size_t(y)], gotMarginal[size_t(y + 1)]) << y;
            // The rows' density: the step of the table times the row count.
            EXPECT_NEAR((gotMarginal[size_t(y + 1)] - gotMarginal[size_t(y)]) * height, gotFunc[size_t(y)],
                        1e-3);
            // The density of a row is its mean relative to the mean of the map, so 1 stands for an
            // average row, and a black map gives 1 throughout. The row means enter as they are,
            // with no further weight for the latitude.
            EXPECT_NEAR(mapTotal > 0.0 ? gotRows[size_t(y)] / mapTotal : 1.0, gotFunc[size_t(y)], 1e-3);
        }
        // A black map has no brightest texel: max_element would return the first one, whose
        // direction says nothing about the light.
        if (sky.params[1] > 0.0f) {
            // The brightest texel is the sun's: its direction lies within a
            // texel of the light's.
            const size_t brightest = size_t(std::max_element(gotMap.begin(), gotMap.end()) - gotMap.begin());
            const double pi = 3.14159265358979;
            // Turns the texel's centre into a direction: columns run once around the y axis and
            // rows go from +y down to -y. The light has an azimuth of about 0.641 and a polar
            // angle of about 0.559, which puts it in column 6 (0.641 / 2 pi * 64 = 6.5) and row 5
            // (0.559 / pi * 32 = 5.7).
            const double phi = 2.0 * pi * (double(brightest % width) + 0.5) / width;
            const double theta = pi * (double(brightest / width) + 0.5) / height;
            const double dot = std::sin(theta) * std::cos(phi) * kLight[2].x + std::cos(theta) * kLight[2].y +
                               std::sin(theta) * std::sin(phi) * kLight[2].z;
            // A column and a row both span 2 pi / 64 = pi / 32, about 5.6 degrees, because the map
            // is twice as wide as high. Both vectors have unit length, so a larger dot product
            // means a smaller angle.
            EXPECT_GT(dot, std::cos(2.0 * pi / width));
        }
    }
}

// The transposition kernels, each with the local size the calculator gives
// it, on frames that are multiples of it (the global one also on an odd
// frame).
struct TransposeCase {
    const char* kernel;
    qx::cl::WorkSize local;
    // With a fixed local size, both width and height must be multiples of it, as the second
    // transposition runs with the two swapped: 40 x 24 is 5 x 3 groups of 8 x 8 and then 3 x 5.
    size_t width;
    size_t height;
};

// Builds the tables on the device by summing along one axis, transposing, and doing both again,
// then compares them with a table that the host sums directly in double precision.
TEST_F(PathTraceKernelsTest, FilterStepsLeaveSummedAreaTablesOfFourPlanes)
{
    // None of the frames is square, so a kernel that mixed up width and height would put its
    // values in the wrong places.
    const TransposeCase cases[] = {{"guidedFilterTransposeGlobal", qx::cl::WorkSize::nullRange, 37, 23},
                                   {"guidedFilterTransposeGlobal", qx::cl::WorkSize::nullRange, 48, 32},
                                   {"guidedFilterTransposeLocal16x16", qx::cl::WorkSize(16, 16, 1), 48, 32},
                                   {"guidedFilterTransposeLocal8x8", qx::cl::WorkSize(8, 8, 1), 40, 24}};
    auto program = build({"rt_filtersmall.cl"});
    for (const TransposeCase& c : cases) {
        SCOPED_TRACE(std::string(c.kernel) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const size_t w = c.width, h = c.height, n = w * h;
        // The four planes lie one after another, each row by row, so pixel (x, y) of plane k is at
        // k * n + y * w + x. Each vector carries four channels that are summed independently.
        const std::vector<Vector4> input = randomPlanes(4 * n);
        auto planes = upload(input), scratch = upload(std::vector<Vector4>(4 * n));
        const int32_t iw = int32_t(w), ih = int32_t(h);
        // Sums along y, with one work item per column and plane, and reads planes but writes
        // scratch. The transposition goes the other way, so after each pair the data is back in
        // planes, ready for the next pair.
        const auto sat = [&](int32_t x, int32_t y) {
            qx::cl::KernelArgs args(program->kernel("guidedFilterSAT"));
            args << x << y << planes.get() << scratch.get();
            launch(args, qx::cl::WorkSize(size_t(x), 4));
        };
        // Enqueues directly instead of through launch, because the local size of the case has to
        // be passed along with the global one.
        const auto transpose = [&](int32_t x, int32_t y) {
            qx::cl::KernelArgs args(program->kernel(c.kernel));
            args << x << y << scratch.get() << planes.get();
            ASSERT_EQ(CL_SUCCESS, args.error());
            ASSERT_EQ(CL_SUCCESS,
                      queue->enqueueKernel(args.kernel, qx::cl::WorkSize(size_t(x), size_t(y), 4), c.local));
        };
        // A 48 x 32 frame is summed down its columns and turned into 32 x 48, where the former
        // rows are the columns; the second pass sums those and turns the frame back. Without the
        // swapped arguments the second pass would use the wrong row length.
        sat(iw, ih);
        transpose(iw, ih);
        sat(ih, iw);
        transpose(ih, iw);
        const auto got = download<Vector4>(planes.get(), 4 * n);

        for (size_t k = 0; k < 4; ++k) {
            std::vector<double> table(n * 4);
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) {
                    const Vector4& v = input[k * n + y * w + x];
                    const double value[4] = {v.x, v.y, v.z, v.w};
                    for (size_t ch = 0; ch < 4; ++ch) {
                        // The value plus the table to the left plus the table above counts the
                        // area up and to the left twice, so that is taken off once. For the rows 1
                        // 2 and 3 4, the last entry is 4 + 4 + 3 - 1 = 10, where 4 is the entry to
                        // the left (1 + 3) and 3 the one above (1 + 2).
                        double sum = value[ch];
                        // The guards are needed at the frame's edges: the coordinates are
                        // unsigned, and x - 1 at x = 0 would reach into the row before or wrap
                        // around.
                        if (x > 0)
                            sum += table[(y * w + x - 1) * 4 + ch];
                        if (y > 0)
                            sum += table[((y - 1) * w + x) * 4 + ch];
                        if (x > 0 && y > 0)
                            sum -= table[((y - 1) * w + x - 1) * 4 + ch];
                        table[(y * w + x) * 4 + ch] = sum;
                    }
                    const Vector4& g = got[k * n + y * w + x];
                    const float gotValue[4] = {g.x, g.y, g.z, g.w};
                    // The entry is inclusive, so it covers the pixel itself. The host table is
                    // final for this pixel at this point, and ASSERT ends the test at the first
                    // wrong entry, since later sums would build on the same error.
                    for (size_t ch = 0; ch < 4; ++ch)
                        ASSERT_NEAR(table[(y * w + x) * 4 + ch], gotValue[ch], 1e-3)
                            << "plane " << k << " (" << x << ", " << y << ") channel " << ch;
                }
        }
    }
}

// Takes the filter through its stages: pack guide, input and mask into planes, build their tables,
// compute the coefficients from window sums, build the tables of the coefficients, and apply these
// to each pixel. The colour ends up in xyz of the output and the filtered mask in w.
TEST_F(PathTraceKernelsTest, GuidedFilterKeepsAFlatInputAndPassesTheSky)
{
    // A guide with strong edges and a flat input: every window's coefficient
    // a is 0 and b the input, so the output is the input wherever the
    // windows stay clear of column 3, whose pixels have no surface (guide
    // w 0) and pass their own input unchanged.
    const int32_t w = 32, h = 16;
    const size_t n = size_t(w * h);
    std::vector<Vector4> guide(n), input(n);
    std::vector<float> shadow(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t x = i % size_t(w);
        guide[i] =
            Vector4(x < 10 ? 0.1f : 0.9f, 0.5f, (i / size_t(w)) % 2 ? 0.8f : 0.2f, x == 3 ? 0.0f : 1.0f);
        // The pixels without a surface get a colour far from the flat one, so that any leak of it
        // into the columns checked below would exceed the tolerance.
        input[i] = x == 3 ? Vector4(5.0f, 6.0f, 7.0f, 0.0f) : Vector4(0.25f, 0.5f, 2.0f, 0.0f);
        shadow[i] = x < 16 ? 0.0f : 1.0f;
    }
    auto guideBuffer = upload(guide), inputBuffer = upload(input), shadowBuffer = upload(shadow);
    // The roles differ: a holds the packed input, c the coefficients, and b is only scratch for
    // the table passes of both. Each has four planes of the frame's size.
    auto a = upload(std::vector<Vector4>(4 * n)), b = upload(std::vector<Vector4>(4 * n));
    auto c = upload(std::vector<Vector4>(4 * n)), output = upload(std::vector<Vector4>(n));
    auto program = build({"rt_filtersmall.cl"});
    const qx::cl::WorkSize frame{size_t(w), size_t(h)};
    // Replaces four planes by their summed-area tables in place, with b between the steps.
    // Whatever b held before is lost.
    const auto tables = [&](qx::cl::Buffer* planes) {
        const std::tuple<int32_t, int32_t> passes[] = {std::make_tuple(w, h), std::make_tuple(h, w)};
        // The second pass sees the transposed frame, 16 wide and 32 high, and its transposition
        // restores 32 x 16.
        for (const auto& pass : passes) {
            const int32_t x = std::get<0>(pass), y = std::get<1>(pass);
            qx::cl::KernelArgs sat(program->kernel("guidedFilterSAT"));
            sat << x << y << planes << b.get();
            launch(sat, qx::cl::WorkSize(size_t(x), 4));
            qx::cl::KernelArgs transpose(program->kernel("guidedFilterTransposeGlobal"));
            transpose << x << y << b.get() << planes;
            launch(transpose, qx::cl::WorkSize(size_t(x), size_t(y), 4));
        }
    };
    qx::cl::KernelArgs create(program->kernel("guidedCreateInputData"));
    create << guideBuffer.get() << inputBuffer.get() << shadowBuffer.get() << a.get();
    launch(create, frame);
    tables(a.get());
    qx::cl::KernelArgs filter(program->kernel("guidedFilter"));
    filter << a.get() << c.get();
    launch(filter, frame);
    // The coefficients are averaged over windows as well, which is why they need tables of their
    // own before guidedFilterComp reads them.
    tables(c.get());
    qx::cl::KernelArgs comp(program->kernel("guidedFilterComp"));
    comp << guideBuffer.get() << inputBuffer.get() << c.get() << shadowBuffer.get() << output.get();
    launch(comp, frame);

    const auto got = download<Vector4>(output.get(), n);
    for (size_t i = 0; i < n; ++i) {
        const size_t x = i % size_t(w);
        SCOPED_TRACE("pixel " + std::to_string(i));
        if (x == 3) {
            // Compared exactly, since these pixels are copied and not computed. Their w is left
            // out here because the output's w carries the mask, which the checks below cover for
            // this column too.
            ASSERT_EQ(input[i].x, got[i].x);
            ASSERT_EQ(input[i].y, got[i].y);
            ASSERT_EQ(input[i].z, got[i].z);
        } else if (x > 3 + 8) {
            // The coefficients of a window depend on pixels one radius away, and a pixel averages
            // the coefficients of windows one radius away, so column 3 reaches two radii, 8
            // columns. Colours are therefore checked from column 12 on; columns nearer to 3 are
            // not compared.
            ASSERT_NEAR(input[i].x, got[i].x, 1e-3);
            ASSERT_NEAR(input[i].y, got[i].y, 1e-3);
            ASSERT_NEAR(input[i].z, got[i].z, 1e-3);
        }
        // The shadow mask, filtered along the guide, stays in [0, 1] and
        // keeps full light and full shadow beyond two window radii of its
        // edge (between columns 15 and 16).
        ASSERT_GE(got[i].w, 0.0f);
        ASSERT_LE(got[i].w, 1.0f);
        // This leaves columns 0 to 7 for the value 0 and, below, 24 to 31 for the value 1. Between
        // them the mask may take any value in the range.
        if (x + 8 < 16) {
            ASSERT_NEAR(0.0f, got[i].w, 1e-3);
        }
        if (x >= 16 + 8) {
            ASSERT_NEAR(1.0f, got[i].w, 1e-3);
        }
    }
}

TEST_F(PathTraceKernelsTest, ConvertToUCharWritesRgbaTopRowFirst)
{
    // A ramp: red grows to the right, green downwards, blue fixed; values
    // outside [0, 1] are clamped.
    const int32_t w = 5, h = 3;
    std::vector<Vector4> colours;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            colours.push_back(Vector4(float(x) / 4.0f, float(y) / 2.0f, 0.2f, 0.3f));
    // Overwrites pixel (1, 0) with values on both sides of the range. Its w of -5, like the 0.3 of
    // the others, must not reach the output: alpha is 255 for each pixel.
    colours[1] = Vector4(-1.0f, 3.0f, 1.0f, -5.0f);
    // The fill of 7 equals none of the expected bytes, so a byte that the kernel skips is noticed.
    auto frame = upload(colours), output = upload(std::vector<uint8_t>(size_t(w * h * 4), 7));
    auto program = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_zmt.cl"});
    qx::cl::KernelArgs convert(program->kernel("convertToUChar"));
    convert << frame.get() << output.get();
    launch(convert, qx::cl::WorkSize(size_t(w), size_t(h)));

    const auto bytes = download<uint8_t>(output.get(), size_t(w * h * 4));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Row y of the frame lands in row y of the bytes, with no flip: the green ramp, which
            // grows with y, would come out reversed otherwise.
            const size_t at = size_t((y * w + x) * 4);
            const std::vector<int> pixel(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
            // Bytes are rounded to nearest, not cut off: 0.25 gives 63.75 and so 64, 0.5 gives
            // 127.5 and so 128, and the fixed 0.2 gives 51.
            std::vector<int> expected = {int(std::lround(x / 4.0 * 255)), int(std::lround(y / 2.0 * 255)), 51,
                                         255};
            if (x == 1 && y == 0)
                expected = {0, 255, 255, 255};
            EXPECT_EQ(expected, pixel) << "(" << x << ", " << y << ")";
        }
}

TEST_F(PathTraceKernelsTest, SurfaceDataTakesTexturedAlbedoAndEndsMissedPaths)
{
    // Two triangles in the plane z = 0 facing +z, each with all corners on
    // one texel of a 2 x 1 diffuse texture (red, then (0, 128, 255)).
    // Pixels: 0 and 1 hit them; 2 hits beyond the far distance of 100;
    // 3 hits nothing; 4 was not cast.
    const Vector4 a(0, 0, 0, 1), b(1, 0, 0, 1), c(0, 1, 0, 1);
    // A triangle is stored as a corner and its two edges from there, so the edges have w 0. The
    // two triangles coincide and differ only in their texture coordinates.
    const std::vector<qx::rt::Triangle> triangles(2, qx::rt::Triangle{a, b - a, c - a});
    const std::vector<Vector4> normals(6, Vector4(0, 0, 1, 0)), tangents(6, Vector4(1, 0, 0, 1));
    // Two coordinates per corner and six per triangle. In a texture two texels wide, 0.25 and 0.75
    // are the texel centres, so the colour does not depend on where in the triangle the hit lies.
    const std::vector<float> uvs = {0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f,
                                    0.75f, 0.5f, 0.75f, 0.5f, 0.75f, 0.5f};
    // The first word of a texture holds its size, width in the low 16 bits and height above them,
    // and the texels follow. The material's texture index 0 points at this word.
    const std::vector<uint32_t> diffuse = {2u | (1u << 16), qx::rt::packTexel(255, 0, 0, 255),
                                           qx::rt::packTexel(0, 128, 255, 255)};
    const qx::rt::Material material{Vector4(0.5f, 1.0f, 1.0f, 1.0f),
                                    Vector4(0, 0, 0, 1),
                                    Vector4(0, 0, 0, 0),
                                    0,
                                    qx::rt::kNoTexture,
                                    qx::rt::kNoTexture,
                                    0};
    // A hit is the distance, the triangle and the two edge weights; FLT_MAX with triangle -1 is a
    // miss. From (0.2, 0.3, 5) straight down, a distance of 5 ends at (0.2, 0.3, 0), which matches
    // the weights 0.2 and 0.3.
    const std::vector<qx::rt::Hit> hits = {{5.0f, 0, 0.2f, 0.3f},
                                           {5.0f, 1, 0.2f, 0.3f},
                                           {150.0f, 0, 0.2f, 0.3f},
                                           {FLT_MAX, -1, 0, 0},
                                           {5.0f, 0, 0, 0}};
    const Vector4 origin(0.2f, 0.3f, 5.0f, 1.0f), down(0, 0, -1, 0);
    const std::vector<qx::rt::Ray> rays(5, qx::rt::Ray(origin, down));
    const std::vector<int32_t> flags = {1, 1, 1, 1, 0};
    auto triangleBuffer = upload(triangles), normalBuffer = upload(normals), tangentBuffer = upload(tangents);
    auto uvBuffer = upload(uvs), diffuseBuffer = upload(diffuse),
         materials = upload(std::vector<qx::rt::Material>{material});
    auto matIds = upload(std::vector<uint32_t>{0, 0}), hitBuffer = upload(hits), rayBuffer = upload(rays);
    // Each pixel has four vectors of primary surface and, in hitData, five. The fill of 9 shows
    // whether the kernel really writes the zeros that mark a pixel without a surface.
    auto flagBuffer = upload(flags), primary = upload(std::vector<Vector4>(5 * 4, Vector4(9, 9, 9, 9)));
    auto hitData = upload(std::vector<Vector4>(5 * 5, Vector4(9, 9, 9, 9)));
    auto program = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_zmt.cl"});
    qx::cl::KernelArgs args(program->kernel("generateHitDataPrim"));
    args << hitBuffer.get() << triangleBuffer.get() << normalBuffer.get() << normalBuffer.get()
         << tangentBuffer.get() << uvBuffer.get() << materials.get() << matIds.get() << diffuseBuffer.get()
         << diffuseBuffer.get() << diffuseBuffer.get() << flagBuffer.get() << rayBuffer.get() << primary.get()
         << 100u << hitData.get();
    launch(args, qx::cl::WorkSize(5, 1));

    const auto data = download<Vector4>(hitData.get(), 25);
    const auto surfaces = download<Vector4>(primary.get(), 20);
    // The kernel updates the flags in place: paths that miss or end beyond the far distance are
    // switched off, so later kernels skip them, and a path that was off stays off.
    EXPECT_EQ((std::vector<int32_t>{1, 1, 0, 0, 0}), download<int32_t>(flagBuffer.get(), 5));
    // The texel is squared to make it linear before the material's colour multiplies it: 128 / 255
    // = 0.502 becomes 0.252. For the red texel this gives 1 * 0.5 = 0.5.
    const float blue = (128.0f / 255.0f) * (128.0f / 255.0f);
    const Vector4 albedo[2] = {Vector4(0.5f, 0, 0, 0), Vector4(0, blue, 1.0f, 0)};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        const Vector4* d = &data[i * 5];
        if (i < 2) {
            rtmtest::expectNear(Vector4(0.2f, 0.3f, 0.0f, 1.0f), d[0], "position");
            rtmtest::expectNear(Vector4(0, 0, 1, 0), d[1], "normal");
            rtmtest::expectNear(Vector4(albedo[i].x, albedo[i].y, albedo[i].z, 0.0f), d[2], "albedo");
            EXPECT_EQ(5.0f, d[3].w);
            for (int k = 0; k < 3; ++k)
                rtmtest::expectNear(d[k], surfaces[i * 4 + size_t(k)], "primary surface");
            EXPECT_EQ(5.0f, surfaces[i * 4 + 3].x);
            // For the two pixels that hit, i is the pixel and also the triangle in its hit record.
            EXPECT_EQ(float(i), surfaces[i * 4 + 3].y);
        } else {
            // The w of the position tells whether there is a surface: 1 for a hit, 0 otherwise.
            // The other components are not checked in that case, as readers are to test w first.
            EXPECT_EQ(0.0f, d[0].w);
            EXPECT_EQ(0.0f, surfaces[i * 4].w);
        }
    }
}

TEST_F(PathTraceKernelsTest, StackFoldsCarryDeeperLightThroughTheAlbedos)
{
    // Three levels of two pixels; folding levels 2 then 1 leaves
    // A0 + B0 (A1 + B1 A2) in level 0 and clears the folded levels.
    const size_t n = 2;
    std::vector<Vector4> a(3 * n), b(3 * n);
    for (size_t k = 0; k < 3 * n; ++k) {
        a[k] = Vector4(0.1f * float(k + 1), 0.2f, 0.3f, 0.0f);
        // The y factor differs between the two pixels, 0.25 and 0.5, so a mix-up of pixels shows.
        // The 3 in w of level 0 must not turn up in the result, whose w is expected to be 0.
        b[k] = Vector4(0.5f, 0.25f * float(k % n + 1), 1.0f, k < n ? 3.0f : 0.0f);
    }
    auto stackA = upload(a), stackB = upload(b);
    auto program = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_pathtrace.cl"});
    // The deepest level goes first. If level 1 were folded before level 2, level 0 would miss the
    // light that level 2 adds.
    for (int32_t level : {2, 1}) {
        qx::cl::KernelArgs args(program->kernel("upStack"));
        args << level << stackA.get() << stackB.get();
        launch(args, qx::cl::WorkSize(n, 1));
    }
    const auto folded = download<Vector4>(stackA.get(), 3 * n);
    for (size_t i = 0; i < n; ++i) {
        // The host's a and b still hold the unfolded values. For x of pixel 0 the result is 0.1 +
        // 0.5 * (0.3 + 0.5 * 0.5) = 0.375.
        const auto fold = [&](float Vector4::*c) {
            return a[i].*c + b[i].*c * (a[n + i].*c + b[n + i].*c * a[2 * n + i].*c);
        };
        rtmtest::expectNear(Vector4(fold(&Vector4::x), fold(&Vector4::y), fold(&Vector4::z), 0.0f), folded[i],
                            "level 0");
        rtmtest::expectNear(Vector4(0, 0, 0, 0), folded[n + i], "level 1");
        rtmtest::expectNear(Vector4(0, 0, 0, 0), folded[2 * n + i], "level 2");
    }
}

// A quad of two triangles (corners a, b, c, d counter-clockwise seen from
// above) with its normals up.
void addQuad(std::vector<qx::rt::Triangle>& triangles, std::vector<Vector4>& points,
             std::vector<Vector4>& normals, const Vector4& a, const Vector4& b, const Vector4& c,
             const Vector4& d)
{
    // The triangles are a, b, c and a, c, d and share no stored corners: points and normals grow
    // by three entries per triangle, so the corners of triangle i are at 3 * i to 3 * i + 2. Both
    // arrays must stay in step with triangles.
    for (const Vector4* corner : {&a, &b, &c, &a, &c, &d}) {
        points.push_back(*corner);
        normals.push_back(Vector4(0, 1, 0, 0));
    }
    for (size_t t = points.size() - 6; t < points.size(); t += 3)
        triangles.push_back(
            qx::rt::Triangle{points[t], points[t + 1] - points[t], points[t + 2] - points[t]});
}

// Drives the kernels in the order of a real frame: sky tables, then per sample the bounces and the
// stack fold, then the filter, the composite, the tone mapping and the conversion to bytes. As the
// result is random, it checks ranges and the contrast of shadow and open floor, not exact colours.
TEST_F(PathTraceKernelsTest, FrameOfAFloorAndAPlateHasItsShadowAndStaysFinite)
{
    // Floor y = 0 over [-10, 10]^2, plate y = 2 over [1, 3]^2; the camera at
    // (0, 10, 0) looks down on [-4, 4]^2 (x to the right, -z downwards).
    std::vector<qx::rt::Triangle> triangles;
    std::vector<Vector4> points, normals;
    addQuad(triangles, points, normals, Vector4(-10, 0, 10, 1), Vector4(10, 0, 10, 1), Vector4(10, 0, -10, 1),
            Vector4(-10, 0, -10, 1));
    addQuad(triangles, points, normals, Vector4(1, 2, 3, 1), Vector4(3, 2, 3, 1), Vector4(3, 2, 1, 1),
            Vector4(1, 2, 1, 1));
    const int32_t count = int32_t(triangles.size());
    const int32_t w = 64, h = 64, skyW = 64, skyH = 32, bounces = 2, samples = 4;
    const size_t n = size_t(w * h);
    // The directions go to the corners of the image and are not normalised: with y = -1 and a
    // height of 10, (-0.4, -1, 0.4) meets the floor at (-4, 0, 4). The first two corners, at z =
    // 4, belong to the top row.
    const qx::rt::CameraRecord camera{Vector4(0, 10, 0, 1),
                                      {Vector4(-0.4f, -1, 0.4f, 0), Vector4(0.4f, -1, 0.4f, 0),
                                       Vector4(-0.4f, -1, -0.4f, 0), Vector4(0.4f, -1, -0.4f, 0)}};
    const std::vector<int32_t> switches = {0, 0, 1, bounces, samples, 0, 0, 0};

    // The hierarchy over all triangles.
    const auto hierarchy = buildHierarchy(triangles, points, 0);
    const qx::RTM_BVHBuild& bvh = hierarchy->bvh;
    // These pointers and bvh belong to hierarchy, which therefore has to live until the last
    // kernel that uses them has finished.
    qx::cl::Buffer* const triangleBuffer = hierarchy->triangles.get();
    qx::cl::Buffer* const pointBuffer = hierarchy->points.get();
    auto normalBuffer = upload(normals);

    const qx::rt::Material grey{Vector4(0.7f, 0.7f, 0.7f, 1.0f),
                                Vector4(0, 0, 0, 1),
                                Vector4(0, 0, 0, 0),
                                qx::rt::kNoTexture,
                                qx::rt::kNoTexture,
                                qx::rt::kNoTexture,
                                0};
    auto materials = upload(std::vector<qx::rt::Material>{grey});
    auto matIds = upload(std::vector<uint32_t>(size_t(count), 0));
    auto uvs = upload(std::vector<float>(size_t(count) * 6));
    // Every texture map and sky face: one white 1 x 1 texture.
    auto texels = upload(std::vector<uint32_t>{1u | (1u << 16), ~0u});
    auto params = upload(kRenderParams), light = upload(kLight), switchBuffer = upload(switches);
    auto cameraBuffer = upload(std::vector<qx::rt::CameraRecord>{camera});
    auto skyMap = upload(std::vector<float>(size_t(skyW * skyH)));
    auto skyConditional = upload(std::vector<float>(size_t((skyW + 1) * skyH)));
    auto skyRows = upload(std::vector<float>(size_t(skyH))),
         skyFunc = upload(std::vector<float>(size_t(skyH)));
    auto skyMarginal = upload(std::vector<float>(size_t(skyH + 1)));
    // Takes bytes per pixel and fills the buffer with zeros: 4 for a flag or a weight, 16 for one
    // vector, 32 for a ray, 64 for four vectors, and 80 for the five of the surface data.
    const auto perPixel = [&](size_t bytes) { return upload(std::vector<uint8_t>(bytes * n)); };
    auto pathRays = perPixel(32), pathFlags = perPixel(4), skyRays = perPixel(32), skyFlags = perPixel(4);
    auto pathState = perPixel(32), shadowRays = perPixel(32), primary = perPixel(64),
         pixelFlags = perPixel(4);
    // Four words of state for each pixel, so neighbouring pixels draw different numbers. The state
    // stays in its buffer between calls and is not uploaded again.
    std::vector<uint32_t> seeds(4 * n);
    for (uint32_t& seed : seeds)
        seed = uint32_t(random());
    auto randomState = upload(seeds), randomNumbers = perPixel(8), hits = perPixel(16),
         hitData = perPixel(80);
    auto weights = perPixel(4), skyColour = perPixel(16), lightAccum = perPixel(16);
    auto stackA = perPixel(16 * bounces), stackB = perPixel(16 * bounces), shadowMask = perPixel(4);
    // In frameAccum, 1 and 2 are filtered before the composite, 0 and 3 go to it directly, and 4
    // is the filter's guide. The three sets of planes are the filter's packed input, its scratch
    // space and its coefficients.
    std::vector<std::unique_ptr<qx::cl::Buffer>> frameAccum, iterAccum, filtered, planes;
    for (int k = 0; k < 5; ++k)
        frameAccum.push_back(perPixel(16));
    for (int k = 0; k < 6; ++k)
        iterAccum.push_back(perPixel(16));
    for (int k = 0; k < 2; ++k)
        filtered.push_back(perPixel(16));
    for (int k = 0; k < 3; ++k)
        planes.push_back(perPixel(64));
    auto frameColour = perPixel(16), output = perPixel(4);

    auto sky = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_sky.cl"});
    auto pathTrace = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_pathtrace.cl"});
    auto zmt = build({"rt_types.cl", "rt_utility.cl", "rt_texturing.cl", "rt_zmt.cl"});
    auto filter = build({"rt_filtersmall.cl"});
    auto intersect = build({"rt_types.cl", "rt_texturing.cl", "rt_intersect.cl"});
    const qx::cl::WorkSize frame{size_t(w), size_t(h)};
    // Finds the hits for the rays whose flags are set. There is a single hits buffer, cleared and
    // refilled by each cast, so whatever reads the hits has to run before the next cast.
    const auto cast = [&](qx::cl::Buffer* flags, qx::cl::Buffer* rays) {
        qx::cl::KernelArgs clear(zmt->kernel("clearBuffers"));
        clear << hits.get() << frameColour.get();
        launch(clear, frame);
        qx::cl::KernelArgs trace(intersect->kernel("intersectScene_BVH"));
        trace << flags << rays << triangleBuffer << bvh.getMortonPairs() << bvh.getNodeAABBs()
              << bvh.getNodeRecords() << bvh.getInnerNodeCount() << int32_t(0) << hits.get();
        launch(trace, frame);
    };
    // The numbers go to one shared buffer as well, two floats per pixel, and each call replaces
    // them. Call it again before each kernel that needs fresh ones, with the flags of the paths
    // concerned.
    const auto randomize = [&](qx::cl::Buffer* flags) {
        qx::cl::KernelArgs args(pathTrace->kernel("generateRandomNumber"));
        args << flags << randomState.get() << randomNumbers.get();
        launch(args, frame);
    };

    // The tables depend on the light and the settings alone, so they are made once, ahead of the
    // samples.
    qx::cl::KernelArgs skyMapArgs(sky->kernel("generateSkyMap"));
    skyMapArgs << params.get() << light.get() << skyMap.get();
    launch(skyMapArgs, qx::cl::WorkSize(size_t(skyW), size_t(skyH)));
    qx::cl::KernelArgs rowArgs(sky->kernel("conditionalDensity"));
    rowArgs << skyW << skyMap.get() << skyConditional.get() << skyRows.get();
    launch(rowArgs, qx::cl::WorkSize(size_t(skyH)));
    qx::cl::KernelArgs marginalArgs(sky->kernel("marginalDensity"));
    marginalArgs << skyH << skyRows.get() << skyMarginal.get() << skyFunc.get();
    launch(marginalArgs, qx::cl::WorkSize(1));
    qx::cl::KernelArgs clearIterative(pathTrace->kernel("clearAccumColorsIterative"));
    clearIterative << iterAccum[0].get() << iterAccum[1].get() << iterAccum[2].get() << iterAccum[3].get()
                   << pathFlags.get() << pixelFlags.get() << lightAccum.get() << iterAccum[4].get()
                   << iterAccum[5].get();
    launch(clearIterative, frame);
    qx::cl::KernelArgs clearFrame(pathTrace->kernel("clearAccumColors"));
    for (int k = 0; k < 5; ++k)
        clearFrame << frameAccum[size_t(k)].get();
    launch(clearFrame, frame);

    for (int32_t s = 0; s < samples; ++s) {
        randomize(pathFlags.get());
        qx::cl::KernelArgs primaryArgs(pathTrace->kernel("generatePrimaryRays"));
        primaryArgs << switchBuffer.get() << params.get() << cameraBuffer.get() << randomNumbers.get()
                    << pixelFlags.get() << pathFlags.get() << pathRays.get() << pathState.get()
                    << primary.get();
        launch(primaryArgs, frame);
        // A bounce finds the surface, samples the sky light on it, picks the next direction and
        // writes its level of the stack. pathRays carries the path from one bounce to the next.
        for (int32_t b = 0; b < bounces; ++b) {
            cast(pathFlags.get(), pathRays.get());
            qx::cl::KernelArgs surface(zmt->kernel(b == 0 ? "generateHitDataPrim" : "generateHitData"));
            surface << hits.get() << triangleBuffer << pointBuffer << normalBuffer.get() << normalBuffer.get()
                    << uvs.get() << materials.get() << matIds.get() << texels.get() << texels.get()
                    << texels.get() << pathFlags.get() << pathRays.get();
            // Arguments are bound by position, and the primary variant takes its extra buffer
            // between the rays and the far distance, so this must stay between the two statements
            // around it.
            if (b == 0)
                surface << primary.get();
            surface << 100u << hitData.get();
            launch(surface, frame);
            qx::cl::KernelArgs clearSky(sky->kernel("clearSkyColor"));
            clearSky << hitData.get() << skyColour.get() << skyFlags.get();
            launch(clearSky, frame);
            randomize(skyFlags.get());
            qx::cl::KernelArgs skyRay(sky->kernel("generateSkyRay"));
            skyRay << skyW << skyH << light.get() << skyFlags.get() << randomNumbers.get() << skyMap.get()
                   << skyConditional.get() << skyRows.get() << skyMarginal.get() << skyFunc.get()
                   << hitData.get() << pathRays.get() << shadowRays.get() << skyRays.get() << weights.get();
            launch(skyRay, frame);
            // The mask belongs to the surface that the camera sees, so later bounces leave it
            // alone. It has to be read from the hits before the cast along skyRays replaces them.
            if (b == 0) {
                cast(skyFlags.get(), shadowRays.get());
                qx::cl::KernelArgs shadow(zmt->kernel("generateHitDataShadow"));
                shadow << hits.get() << shadowMask.get();
                launch(shadow, frame);
            }
            cast(skyFlags.get(), skyRays.get());
            qx::cl::KernelArgs skyLight(sky->kernel("computeSkyColor"));
            skyLight << int32_t(1) << b << s << params.get() << skyRays.get() << weights.get()
                     << hitData.get() << hits.get() << light.get() << pathRays.get();
            for (int face = 0; face < 6; ++face)
                skyLight << texels.get();
            skyLight << skyColour.get() << lightAccum.get();
            launch(skyLight, frame);
            // New numbers keep the bounce direction independent of the sky direction chosen above.
            randomize(pathFlags.get());
            qx::cl::KernelArgs cosRay(pathTrace->kernel("generateCosRay"));
            cosRay << randomNumbers.get() << pathRays.get() << pathState.get() << hitData.get()
                   << materials.get() << weights.get() << pathFlags.get();
            launch(cosRay, frame);
            qx::cl::KernelArgs stack(pathTrace->kernel("writeStack"));
            stack << b << s << switchBuffer.get() << hitData.get() << materials.get() << pathRays.get()
                  << pathState.get() << weights.get() << skyColour.get() << lightAccum.get() << light.get()
                  << frameAccum[4].get() << iterAccum[4].get() << iterAccum[5].get() << stackA.get()
                  << stackB.get();
            launch(stack, frame);
        }
        // Two bounces fill levels 0 and 1, so a single fold is enough. With more bounces, the
        // folds would have to run from the deepest level down to 1, as in the stack test.
        qx::cl::KernelArgs fold(pathTrace->kernel("upStack"));
        fold << int32_t(1) << stackA.get() << stackB.get();
        launch(fold, frame);
        qx::cl::KernelArgs accumulate(pathTrace->kernel("accumColors"));
        accumulate << samples << lightAccum.get() << pathFlags.get() << stackA.get() << stackB.get()
                   << frameAccum[1].get() << frameAccum[2].get() << frameAccum[3].get() << frameAccum[0].get()
                   << iterAccum[4].get();
        launch(accumulate, frame);
    }
    for (int pass = 0; pass < 2; ++pass) {
        qx::cl::Buffer* input = frameAccum[size_t(1 + pass)].get();
        qx::cl::KernelArgs create(filter->kernel("guidedCreateInputData"));
        create << frameAccum[4].get() << input << shadowMask.get() << planes[0].get();
        launch(create, frame);
        // The first turn makes the tables of the packed input and then, at its end, fills
        // planes[2] with the coefficients; the second turn makes the tables of those. The order of
        // the two targets is therefore fixed.
        for (qx::cl::Buffer* target : {planes[0].get(), planes[2].get()}) {
            for (const auto& dims : {std::make_tuple(w, h), std::make_tuple(h, w)}) {
                const int32_t x = std::get<0>(dims), y = std::get<1>(dims);
                qx::cl::KernelArgs sat(filter->kernel("guidedFilterSAT"));
                sat << x << y << target << planes[1].get();
                launch(sat, qx::cl::WorkSize(size_t(x), 4));
                qx::cl::KernelArgs transpose(filter->kernel("guidedFilterTransposeGlobal"));
                transpose << x << y << planes[1].get() << target;
                launch(transpose, qx::cl::WorkSize(size_t(x), size_t(y), 4));
            }
            if (target == planes[0].get()) {
                qx::cl::KernelArgs coefficients(filter->kernel("guidedFilter"));
                coefficients << planes[0].get() << planes[2].get();
                launch(coefficients, frame);
            }
        }
        qx::cl::KernelArgs comp(filter->kernel("guidedFilterComp"));
        comp << frameAccum[4].get() << input << planes[2].get() << shadowMask.get()
             << filtered[size_t(pass)].get();
        launch(comp, frame);
    }
    qx::cl::KernelArgs composite(pathTrace->kernel("composite"));
    composite << int32_t(1) << switchBuffer.get() << pixelFlags.get() << frameAccum[0].get()
              << frameAccum[3].get() << iterAccum[5].get() << filtered[0].get() << filtered[1].get()
              << iterAccum[3].get() << iterAccum[0].get() << iterAccum[1].get() << iterAccum[2].get()
              << frameColour.get() << shadowMask.get();
    launch(composite, frame);
    // Copied now because the tone mapping works in place on frameColour. The brightness ratio
    // below needs the linear values, which tone mapping would compress.
    const auto linear = download<Vector4>(frameColour.get(), n);
    qx::cl::KernelArgs tone(pathTrace->kernel("toneMapping"));
    tone << frameAccum[4].get() << switchBuffer.get() << lightAccum.get() << output.get()
         << frameColour.get();
    launch(tone, frame);
    qx::cl::KernelArgs convert(zmt->kernel("convertToUChar"));
    convert << frameColour.get() << output.get();
    launch(convert, frame);

    const auto mapped = download<Vector4>(frameColour.get(), n);
    const auto mask = download<float>(shadowMask.get(), n);
    const auto bytes = download<uint8_t>(output.get(), 4 * n);
    // Maps a point of the floor to its pixel; it holds only for y = 0 and for x and z within the 4
    // units that the camera sees. (0.6, 0.7) gives column 0.46 / 0.8 * 64 = 36 and row 0.33 / 0.8
    // * 64 = 26, so index 1700.
    const auto pixelOf = [&](float x, float z) {
        const int px = int((x / 10.0f + 0.4f) / 0.8f * float(w)),
                  py = int((0.4f - z / 10.0f) / 0.8f * float(h));
        return size_t(py * w + px);
    };
    for (size_t i = 0; i < n; ++i) {
        for (float value : {linear[i].x, linear[i].y, linear[i].z, mapped[i].x, mapped[i].y, mapped[i].z})
            ASSERT_TRUE(std::isfinite(value) && value >= 0.0f) << "pixel " << i;
        ASSERT_LE(mapped[i].x, 1.0f);
        ASSERT_EQ(255, bytes[4 * i + 3]);
        // One step of difference is allowed, since the host and the kernel may round a value near
        // a half differently.
        ASSERT_NEAR(std::lround(mapped[i].y * 255.0f), bytes[4 * i + 1], 1) << "pixel " << i;
    }
    // The floor under the plate's shadow and an open stretch of floor.
    const size_t shaded = pixelOf(0.6f, 0.7f), open = pixelOf(-3.0f, -3.0f);
    // The light moves the plate's shadow by 2 / 0.848 * (0.425, 0.317) = (1.0, 0.75), so it covers
    // x from 0 to 2 and z from 0.25 to 2.25. Seen from the camera, the plate itself hides the
    // floor only from 1.25 on, so (0.6, 0.7) is in shadow and still visible.
    EXPECT_EQ(0.0f, mask[shaded]);
    EXPECT_EQ(1.0f, mask[open]);
    const auto luminance = [](const Vector4& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; };
    // The margin of 1.3 leaves room for the noise of four samples while still requiring a clear
    // shadow.
    EXPECT_GT(luminance(linear[open]), 1.3f * luminance(linear[shaded]));
    EXPECT_GT(luminance(linear[shaded]), 0.0f) << "the sky lights the shadow";
}

} // namespace
