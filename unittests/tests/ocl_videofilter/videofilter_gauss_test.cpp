// The video-processing test's Gaussian blur: the generated weight tables and
// defines, the local-size candidates and selection (with GPU limits too, as
// pure functions), and on PoCL the 56 programs (built once for the binary),
// the tuning on a CPU device, and the blur against a CPU reference.

#include <ocl_videofilter/gauss_filter.h>
#include "videofilter_cl_support.h"
#include "videofilter_graph_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vftest;

namespace {

using Pixels = std::vector<std::uint8_t>;

// Splits at line ends; a final line end adds no empty entry, so the size is the number of text
// lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// One pass: filter along rows with edge clamping, round, write transposed.
Pixels blurPass(const Pixels& in, int w, int h, const std::vector<float>& weights, int r)
{
    // The result is h wide and w high: pixel (x, y) lands in row x, column y, at index x * h + y.
    // A second pass with w and h swapped turns the picture back.
    Pixels out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                float sum = 0;
                for (int i = 0; i < 2 * r + 1; ++i) {
                    // The 2r + 1 taps are centred on x and held inside the row: with r = 3 at x =
                    // 0, the taps 0 to 3 all read column 0.
                    const int sx = std::min(w - 1, std::max(0, x + i - r));
                    sum += weights[std::size_t(i)] * in[(std::size_t(y) * w + sx) * 4 + k];
                }
                out[(std::size_t(x) * h + y) * 4 + k] =
                    std::uint8_t(std::min(255.0f, std::max(0.0f, std::nearbyint(sum))));
            }
    return out;
}

// Queues and programs are shared by the whole suite because building the programs is costly. Nodes
// and attributes belong to the single test, so what one test leaves in the queues or in the tables
// of local sizes has to be undone before the next.
class VideofilterGauss : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        contexts_ = singleDeviceContexts();
        ASSERT_FALSE(contexts_.empty());
        initQueuePool(contexts_);
        // The plain queue must be made first to become queue 0, where the blur is queued; the
        // profiling one becomes queue 1, which the tuning test looks at.
        createQueue(false);
        createQueue(true);
        buildGaussPrograms(plugtest::dataReadPath(), false);
    }
    static void TearDownTestSuite()
    {
        releaseQueuePool();
        for (qx::cl::Context* context : contexts_)
            delete context;
        contexts_.clear();
    }
    void TearDown() override
    {
        // Tests that only call process() leave launches behind; the next test counts items from an
        // empty queue.
        queueAt(0)->clear();
        queueAt(1)->clear();
    }

    // Slots 0 and 1 take the borrowed input and output, slot 2 the radius and slot 3 an int of 0.
    // Each call gets a budget of its own unless the test passes one to watch.
    GaussFilterNode* gauss(ImageAttribute* in, ImageAttribute* out, int radius,
                           std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
    {
        nodes_.emplace_back(new GaussFilterNode(std::move(budget)));
        attributes_.emplace_back(new ValueAttribute<int>(radius));
        attributes_.emplace_back(new ValueAttribute<int>(0));
        GaussFilterNode* node = nodes_.back().get();
        node->setAttribute(0, in);
        node->setAttribute(1, out);
        // The radius was added just before the 0, so it is the second attribute from the end.
        node->setAttribute(2, attributes_[attributes_.size() - 2].get());
        node->setAttribute(3, attributes_.back().get());
        return node;
    }

    // The node's two launches over the pixels, read back.
    Pixels blurred(const Pixels& pixels, int w, int h, int r)
    {
        // Both images are locals, so the queue has to be finished and cleared before this method
        // returns.
        ImageAttribute in(w, h, pixels.data()), out(w, h);
        gauss(&in, &out, r)->update();
        EXPECT_EQ(queueAt(0)->items.size(), 2u);
        Pixels result(pixels.size());
        queueAt(0)->addReadImage(out.image.get(), result.data(), false);
        EXPECT_TRUE(queueAt(0)->flush());
        queueAt(0)->finish();
        queueAt(0)->clear();
        return result;
    }
    static Pixels reference(const Pixels& pixels, int w, int h, int r)
    {
        std::vector<float> weights(std::size_t(2 * r + 1));
        gaussWeights(weights.data(), r, 2 * r + 1);
        // The inner pass returns a transposed picture, hence h and w change places for the outer
        // one.
        return blurPass(blurPass(pixels, w, h, weights, r), h, w, weights, r);
    }
    // Allows a difference of 1 per byte, as device and CPU may round a sum near a half
    // differently.
    static void expectNear(const Pixels& result, const Pixels& expected)
    {
        ASSERT_EQ(result.size(), expected.size());
        for (std::size_t i = 0; i < result.size(); ++i)
            ASSERT_LE(std::abs(int(result[i]) - int(expected[i])), 1) << "byte " << i;
    }

    static std::vector<qx::cl::Context*> contexts_;
    std::vector<std::unique_ptr<GaussFilterNode>> nodes_;
    std::vector<std::unique_ptr<NodeAttribute>> attributes_;
};
std::vector<qx::cl::Context*> VideofilterGauss::contexts_;

} // namespace

TEST(VideofilterGaussTables, WeightTablesAndDefines)
{
    EXPECT_EQ(gaussWeightsSource(0, 1), "__constant float filterWeights[ 1 ] =\n{\n1.0f\n};\n");

    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // German writes a decimal comma, which would break the table as OpenCL source. Both the C and
    // the C++ locale are switched, so the table is tested against either way of formatting.
    const std::locale oldCpp = std::locale::global(std::locale("de_DE.UTF-8"));
    const std::string radius1 = gaussWeightsSource(1, 3);
    // Restored before the first check that could leave the test. The C locale comes last, since
    // setting a named C++ locale changes it as well.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());

    const std::vector<std::string> table = lines(radius1);
    // Six lines: the header, the opening brace, three weights and the closing brace; the weights
    // therefore start at index 2, and the last has no comma.
    ASSERT_EQ(table.size(), 6u) << radius1;
    EXPECT_EQ(table[0], "__constant float filterWeights[ 3 ] =");
    float sum = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string& line = table[std::size_t(2 + i)];
        EXPECT_EQ(line.substr(line.size() - (i < 2 ? 2 : 1)), i < 2 ? "f," : "f") << line;
        std::istringstream number(line);
        number.imbue(std::locale::classic());
        float w = 0;
        number >> w;
        sum += w;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_EQ(lines(gaussWeightsSource(54, 109)).size(), 109u + 3u);

    std::vector<float> weights(109);
    gaussWeights(weights.data(), 54, 109);
    float total = 0;
    for (float w : weights)
        total += w;
    EXPECT_NEAR(total, 1.0f, 1e-5f);
    // The table is symmetric around index 54, the centre, which has the greatest weight.
    EXPECT_EQ(weights[0], weights[108]);
    EXPECT_GT(weights[54], weights[53]);

    EXPECT_EQ(gaussDefines(3, 7), "-D FILTER_RAD=3 -D FILTER_SIZE=7");
}

TEST(VideofilterGaussTables, CandidatesAndSelection)
{
    std::vector<qx::cl::WorkSize> gpu;
    localSizeCandidates(false, 1024, gpu);
    // The empty size comes first, then 30 pairs. The count fits powers of two with products from
    // 32 to 256: four pairs for each first side from 1 to 32, then 3, 2 and 1 for 64, 128 and 256.
    ASSERT_EQ(gpu.size(), 31u);
    EXPECT_EQ(gpu[0].dims(), 0u);
    EXPECT_EQ(gpu[1].toString(), "{1, 32}");
    EXPECT_EQ(gpu[4].toString(), "{1, 256}");
    EXPECT_EQ(gpu[5].toString(), "{2, 16}");
    EXPECT_EQ(gpu[30].toString(), "{256, 1}");

    std::vector<qx::cl::WorkSize> small, cpu;
    localSizeCandidates(false, 64, small);
    // With a limit of 64 only the products 32 and 64 remain: 13 pairs and the empty size.
    EXPECT_EQ(small.size(), 14u);
    localSizeCandidates(true, 1024, cpu);
    ASSERT_EQ(cpu.size(), 1u);
    EXPECT_EQ(cpu[0].dims(), 0u);

    const std::vector<qx::cl::WorkSize> three(gpu.begin(), gpu.begin() + 3);
    // The smallest span wins and the first wins a tie. Negative spans are skipped, and a span must
    // be below 2147483647 to count at all, so 2147483646 still wins. 4300000000 needs 64 bits: cut
    // to 32 it would be 5032704 and win wrongly. Without a usable span the empty size is chosen.
    const struct {
        std::vector<std::int64_t> spans;
        int winner; // -1: the empty size
    } cases[] = {
        {{500, 300, 300}, 1},
        {{300, 300, 100}, 2},
        {{2147483647, 2147483647, 4300000000}, -1},
        {{4300000000, 2147483646, 2147483647}, 1},
        {{-5, 7, 9}, 1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        const qx::cl::WorkSize chosen = selectLocalSize(three, c.spans);
        EXPECT_EQ(chosen.toString(), c.winner < 0 ? qx::cl::WorkSize::nullRange.toString()
                                                  : three[std::size_t(c.winner)].toString())
            << testing::PrintToString(c.spans);
        if (c.winner < 0) {
            EXPECT_EQ(chosen.dims(), 0u);
        }
    }
}

TEST_F(VideofilterGauss, TuningOnACpuKeepsTheRuntimesChoice)
{
    tuneGaussKernels();
    // Zero dimensions stand for the empty size, which leaves the grouping to the runtime.
    for (int r = 0; r < GaussTables::kRadiusCount; ++r)
        EXPECT_EQ(GaussTables::localSizes[r].dims(), 0u) << r;
    EXPECT_TRUE(queueAt(1)->items.empty());
}

TEST_F(VideofilterGauss, BlurMatchesTheReference)
{
    // Unequal odd sides make a mix-up of width and height visible; radius 54 is wider than the
    // picture, so taps are clamped at both edges.
    const int w = 37, h = 23;
    const Pixels pixels = pattern(w, h, 11);
    for (const int r : {0, 3, 10, 54}) {
        SCOPED_TRACE(r);
        const Pixels result = blurred(pixels, w, h, r);
        // The only weight is 1.0, so the picture must come back unchanged, without the tolerance.
        if (r == 0)
            EXPECT_EQ(result, pixels);
        else
            expectNear(result, reference(pixels, w, h, r));
    }
}

// Work groups whose rows do not fit the kernel's local tile (64 rows of
// 1 + 2 x 54 pixels) read every tap from the image; the second pass, whose
// global size that local size does not divide, runs on the runtime's groups.
TEST_F(VideofilterGauss, GroupsTooTallForTheTileBlurAlike)
{
    const int w = 16, h = 64, r = 54;
    const Pixels pixels = pattern(w, h, 5);
    // The first pass covers {16, 64}, which {1, 64} divides; the second covers {64, 16}, where 16
    // is no multiple of 64.
    GaussTables::localSizes[r] = qx::cl::WorkSize(1, 64);
    const Pixels result = blurred(pixels, w, h, r);
    // The table is shared by the suite, so the entry is put back before the result is compared.
    GaussTables::localSizes[r] = qx::cl::WorkSize::nullRange;
    expectNear(result, reference(pixels, w, h, r));
}

TEST_F(VideofilterGauss, RadiiOutsideTheTablesQueueNothingAndTheTemporaryFollowsTheInput)
{
    ImageAttribute in(20, 10), out(40, 40), larger(30, 12);
    for (const int r : {55, -1, 1000}) {
        gauss(&in, &out, r)->process();
        EXPECT_TRUE(queueAt(0)->items.empty()) << r;
        EXPECT_EQ(nodes_.back()->temporary(), nullptr);
    }

    GaussFilterNode* node = gauss(&in, &out, 2);
    node->process();
    const qx::cl::Image2D* temporary = node->temporary();
    ASSERT_NE(temporary, nullptr);
    // The temporary holds the transposed input, so 20 x 10 gives 10 x 20; the 40 x 40 output has
    // no influence.
    EXPECT_EQ(temporary->width, 10u);
    EXPECT_EQ(temporary->height, 20u);
    const auto& first = *static_cast<const OClKernel*>(queueAt(0)->items[0].get());
    const auto& second = *static_cast<const OClKernel*>(queueAt(0)->items[1].get());
    EXPECT_EQ(first.global.toString(), "{20, 10}");
    EXPECT_EQ(second.global.toString(), "{10, 20}");
    node->process();
    // The same pointer means that an input of unchanged size reuses the image.
    EXPECT_EQ(node->temporary(), temporary);
    node->setAttribute(0, &larger);
    node->process();
    EXPECT_EQ(node->temporary()->width, 12u);
    EXPECT_EQ(node->temporary()->height, 30u);
}

// Each temporary is counted in the node's budget before it is made; one
// that does not fit is refused naming the node, and the old one stays.
TEST_F(VideofilterGauss, TheTemporaryIsCountedBeforeItIsMade)
{
    ImageAttribute in(20, 10), out(20, 10), larger(30, 12);
    const auto budget = std::make_shared<PixelBudget>();
    GaussFilterNode* node = gauss(&in, &out, 2, budget);
    node->process();
    queueAt(0)->clear();
    EXPECT_EQ(200u, budget->taken());
    // Leaves exactly 359 pixels free, one fewer than the 12 x 30 = 360 that the larger input
    // needs.
    budget->takeBytes("filler", "its bytes", (kMaxScenePixels - 200 - 359) * kBytesPerBudgetPixel);
    node->setAttribute(0, &larger);
    EXPECT_EQ("gauss filter node: the size 12 x 30 takes the scene's images, transforms and videos past "
              "33554432 pixels",
              vftest::sceneErrorOf(*node));
    // 200 for the first temporary plus the filler; the refused 360 are not in it.
    EXPECT_EQ(kMaxScenePixels - 359, budget->taken());
    EXPECT_EQ(10u, node->temporary()->width);
    EXPECT_TRUE(queueAt(0)->items.empty());
}

TEST_F(VideofilterGauss, TunedSizesAreUsedOnlyWhereTheyDivideTheGlobalSize)
{
    ImageAttribute in(64, 24), out(64, 64);
    GaussTables::localSizes[4] = qx::cl::WorkSize(32, 8);
    gauss(&in, &out, 4)->process();
    // The launches already hold their local sizes, so the shared table can be reset before the
    // checks.
    GaussTables::localSizes[4] = qx::cl::WorkSize::nullRange;
    const auto& across = *static_cast<const OClKernel*>(queueAt(0)->items[0].get());
    const auto& down = *static_cast<const OClKernel*>(queueAt(0)->items[1].get());
    // The first pass covers {64, 24}, which {32, 8} divides into 2 x 3 groups.
    EXPECT_EQ(across.local.toString(), "{32, 8}");
    EXPECT_EQ(down.local.dims(), 0u); // 24 columns are no multiple of 32
}
