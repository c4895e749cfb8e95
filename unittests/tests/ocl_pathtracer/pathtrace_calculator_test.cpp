// The path-tracing calculator on PoCL with the kernels of the assembled data
// folder and a small scene written into a temporary read path: the seeds of
// the process-wide generator, the transposition kernel chosen and logged,
// the sizes of its buffers, the launches of a frame read from the profiling
// queue's timeline for a table of settings, the accumulation index across
// frames, a finite rendered frame, and the releases.

#include "calculator_fixture.h"

#include <ocl_pathtracer/raytrace_calculator_pathtrace.h>
#include <ocl_pathtracer/pathtrace_resources.h>
#include <ocl_pathtracer/raytrace_app.h>

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>

#include <zo/log.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using pttest::SceneFiles;
using qx::math::Matrix4;
using qx::math::Vector4;

// Shared steps for tests that drive one or several calculators over the same small scene.
// prepare() builds the programs, fills the scene files and arrays on its first call, then loads
// them into the calculator it is given. beforeFrame() supplies camera and matrices, and
// frameLaunches() turns the queue's timeline into a list that can be compared with
// expectedFrame().
class PathTraceCalculatorTest : public pttest::CalculatorFixture {
protected:
    // Takes the kernel folder as an argument so that a test can pass an altered copy in place of
    // the assembled one.
    void createPrograms(RaytraceRHXCalculatorPathTrace& target, const std::string& kernels)
    {
        // Has to be set before createPrograms(), as the queue comes into being there; the launch
        // lists are read from this profiling queue's timeline.
        target.queueProperties = CL_QUEUE_PROFILING_ENABLE;
        const std::vector<qx::cl::Context*> contexts = {context.get()};
        target.createPrograms(0, &contexts, kernels, kernels, false);
    }

    // The test's settings (switches as given), the small scene's files and
    // the calculator's scene and frame buffers for a width x height frame.
    void prepare(RaytraceRHXCalculatorPathTrace& target, const RenderSwitches& switches, int32_t width,
                 int32_t height)
    {
        createPrograms(target, plugtest::dataReadPath());
        // The scene is made once per test and reused by later calls. Without this guard a second
        // calculator in the same test would append to weights and joints again, and the arrays
        // would no longer match the triangle count.
        if (!files) {
            scene = pttest::makeScene(6, {{{true, 2}, {false, 2}}});
            files.reset(new SceneFiles(scene, random));
            files->write(dir.path());
            // Three vertices per skinned triangle, each with its whole weight on its first joint,
            // index 0.
            for (uint32_t c = 0; c < scene.skinnedTriangleCount * 3; ++c) {
                weights.push_back(Vector4(1, 0, 0, 0));
                joints.push_back(UInt4{0, 0, 0, 0});
            }
            // Each skinned mesh has 32 consecutive joint matrices, each rigid mesh a single one.
            jointMatrices.assign(scene.skinnedMeshCount * 32, Matrix4());
            rigidMatrices.assign(scene.rigidMeshCount, Matrix4());
        }
        RenderParams params;
        const float values[6] = {8000.0f, 5.0f, 2.0f, 2.5f, 0.0f, 0.0f};
        std::copy(values, values + 6, params.values);
        LightParams light;
        const float position[4] = {8.5f, 16.96f, 6.34f, 1.0f};
        const float direction[4] = {0.42495373f, 0.8479076f, 0.31696549f, 0.0f};
        std::copy(position, position + 4, light.position);
        std::copy(direction, direction + 4, light.direction);
        // Scene, sky size and settings are handed over before loadScene(), and the frame's width
        // and height before createFrameBuffers(), whose sizes depend on them and on the bounce
        // count. The scene and the arrays are passed by address; they are members that do not
        // change after the first call, so the addresses stay good for the test's later
        // calculators.
        target.setSceneData(&scene);
        target.setSkinningArrays(weights.data(), joints.data());
        target.setSkyMapSize(40, 20);
        target.setRenderParams(params);
        target.setRenderSwitches(switches);
        target.setLight(light);
        target.loadScene();
        target.setWidth(width);
        target.setHeight(height);
        target.createFrameBuffers();
        target.setDynamicGeometry(true);
    }

    // The per-frame calls of the render worker before the frame.
    void beforeFrame(RaytraceRHXCalculatorPathTrace& target)
    {
        target.setCamera(pttest::frontCamera());
        target.uploadMatrices(jointMatrices.data(), rigidMatrices.data());
    }

    // The frame's launches after the geometry update: (kernel, global x).
    static std::vector<std::pair<std::string, size_t>>
    frameLaunches(const RaytraceRHXCalculatorPathTrace& target)
    {
        std::vector<std::pair<std::string, size_t>> launches;
        bool inFrame = false;
        for (const qx::cl::TimeLineData& entry : target.queue->timeline) {
            // Latches at the first generateSkyMap and stays set, so the geometry update's entries
            // before it are dropped and everything after it is kept in launch order.
            inFrame = inFrame || entry.name == "generateSkyMap";
            if (inFrame)
                launches.push_back({entry.name, entry.global.dims() ? entry.global.x() : 0});
        }
        return launches;
    }

    // For tests that need one calculator; tests that loop over settings or devices make a fresh
    // one per pass.
    RaytraceRHXCalculatorPathTrace calculator;
    RaytraceSceneData scene;
    // Null until the first prepare(), which uses that to tell whether the scene and its arrays
    // still have to be made.
    std::unique_ptr<SceneFiles> files;
    std::vector<Vector4> weights;
    std::vector<UInt4> joints;
    std::vector<Matrix4> jointMatrices;
    std::vector<Matrix4> rigidMatrices;
};

// Reinterprets a buffer's raw bytes as 32-bit words by copying, which avoids alignment trouble.
// The bytes must hold at least count * 4 of them.
std::vector<uint32_t> words(const std::string& bytes, size_t count)
{
    std::vector<uint32_t> values(count);
    std::memcpy(values.data(), bytes.data(), count * sizeof(uint32_t));
    return values;
}

TEST_F(PathTraceCalculatorTest, SeedsContinueTheProcessGeneratorAcrossCallsAndCalculators)
{
    // CTest runs every test in a process of its own, so this calculator
    // draws the generator's first numbers: entry k of the seeds is draws
    // 2k + 1 and 2k + 2, two entries (four words) per pixel.
    const int32_t w = 8, h = 4;
    // 8 x 4 pixels with four words each give 128 words per frame, so the three frames below use
    // draws 0 to 127, 128 to 255 and 256 to 383.
    const size_t wordsPerFrame = size_t(w * h) * 4;
    // A generator with its own state, so drawing the expected numbers in advance does not move the
    // process-wide one on.
    qx::SeedGenerator model;
    std::vector<uint32_t> draws(3 * wordsPerFrame);
    for (uint32_t& draw : draws)
        draw = model.next();

    prepare(calculator, RaytraceRHX::testRenderSwitches(), w, h);
    const auto first = words(readBack(calculator.randomState), wordsPerFrame);
    // The first pixel's four words are compared on their own to give a short message when the
    // order is wrong; the full comparison follows.
    EXPECT_EQ(std::vector<uint32_t>(draws.begin(), draws.begin() + 4),
              std::vector<uint32_t>(first.begin(), first.begin() + 4));
    EXPECT_EQ(std::vector<uint32_t>(draws.begin(), draws.begin() + long(wordsPerFrame)), first);

    // Creating the buffers again draws new seeds instead of starting over, even on the same
    // calculator.
    calculator.createFrameBuffers();
    const auto second = words(readBack(calculator.randomState), wordsPerFrame);
    EXPECT_EQ(
        std::vector<uint32_t>(draws.begin() + long(wordsPerFrame), draws.begin() + long(2 * wordsPerFrame)),
        second);

    // A second calculator goes on at draw 256, which also shows that building programs and loading
    // the scene take nothing from the generator.
    RaytraceRHXCalculatorPathTrace other;
    prepare(other, RaytraceRHX::testRenderSwitches(), w, h);
    const auto third = words(readBack(other.randomState), wordsPerFrame);
    EXPECT_EQ(std::vector<uint32_t>(draws.begin() + long(2 * wordsPerFrame), draws.end()), third);
    EXPECT_NE(first, third);
}

TEST_F(PathTraceCalculatorTest, TranspositionIsChosenAndLogged)
{
    // PoCL is a CPU device: the global kernel whatever its limits. With the
    // device taken for a GPU, the local kernels' limits decide.
    std::vector<std::string> lines;
    {
        // The build may log other lines too, so only those about the transposition are kept. The
        // inner block ends this capture before the cases below open their own.
        zo::ScopedLogCapture capture;
        createPrograms(calculator, plugtest::dataReadPath());
        for (const std::string& line : capture.sink().lines())
            if (line.find("Transpose kernel is:") != std::string::npos)
                lines.push_back(line);
    }
    EXPECT_EQ(std::vector<std::string>{"Transpose kernel is: transpose global"}, lines);
    EXPECT_EQ(calculator.guidedFilterTransposeGlobal, calculator.transposeKernel);
    // No dimensions means that no local size is prescribed for the global kernel.
    EXPECT_EQ(0u, calculator.transposeLocalSize.dims());

    struct Case {
        size_t max16x16, max8x8;
        qx::cl::Kernel* kernel;
        const char* local;
        const char* line;
    };
    // A local kernel needs a work group as large as its tile: 16 * 16 = 256 or 8 * 8 = 64. With
    // 256 and 64 both fit and the larger tile wins; 255 rules out the first and leaves 8x8; 63
    // rules out the second as well, leaving the global kernel.
    const Case cases[] = {
        {256, 64, calculator.guidedFilterTransposeLocal16x16, "{16, 16, 1}",
         "Transpose kernel is: transpose local 16x16"},
        {255, 64, calculator.guidedFilterTransposeLocal8x8, "{8, 8, 1}",
         "Transpose kernel is: transpose local 8x8"},
        {255, 63, calculator.guidedFilterTransposeGlobal, "{0}", "Transpose kernel is: transpose global"}};
    // Changed after the programs are built, so the kernels already exist and
    // chooseTransposeKernel() can be called again for each case.
    calculator.isCpu = false;
    for (const Case& c : cases) {
        // The limits stored with the kernels are overwritten, so the outcome does not depend on
        // what PoCL reports.
        calculator.guidedFilterTransposeLocal16x16->maxWorkGroupSize = c.max16x16;
        calculator.guidedFilterTransposeLocal8x8->maxWorkGroupSize = c.max8x8;
        zo::ScopedLogCapture capture;
        calculator.chooseTransposeKernel();
        // Unlike above, the lines are not filtered: the choice must log exactly one line and
        // nothing else.
        EXPECT_EQ(std::vector<std::string>{c.line}, capture.sink().lines());
        EXPECT_EQ(c.kernel, calculator.transposeKernel) << c.line;
        EXPECT_EQ(c.local, calculator.transposeLocalSize.toString()) << c.line;
    }
}

TEST_F(PathTraceCalculatorTest, BuffersHaveTheirTablesSizes)
{
    RenderSwitches switches = RaytraceRHX::testRenderSwitches();
    // Three bounces over 12 x 5 = 60 pixels: each stack has 16 * 3 * 60 = 2880 bytes, while the
    // buffers that don't depend on the bounces stay at a fixed size per pixel.
    switches.bounceCount = 3;
    prepare(calculator, switches, 12, 5);
    const std::vector<qx::BufferSize> sky = qx::skyBufferSizes(40, 20);
    // Listed in the order in which skyBufferSizes() returns its entries, since the loop pairs the
    // two by index.
    const std::vector<qx::cl::Buffer*> skyBuffers = {calculator.skyMap, calculator.skyConditionalCdf,
                                                     calculator.skyRowIntegrals, calculator.skyMarginalCdf,
                                                     calculator.skyMarginalFunc};
    for (size_t k = 0; k < sky.size(); ++k) {
        // Asserted rather than expected, because the next line dereferences the pointer.
        ASSERT_NE(nullptr, skyBuffers[k]) << sky[k].name;
        EXPECT_EQ(sky[k].bytes, skyBuffers[k]->size) << sky[k].name;
    }
    EXPECT_EQ(16u * 3u * 60u, calculator.bounceStackA->size);
    EXPECT_EQ(16u * 3u * 60u, calculator.bounceStackB->size);
    EXPECT_EQ(64u * 60u, calculator.filterPlanesC->size);
    EXPECT_EQ(16u * 60u, calculator.randomState->size);
    EXPECT_EQ(80u * 60u, calculator.hitData->size);
}

// The kernels of one frame in order, with their global x sizes, for a w x h
// frame and a 40 x 20 sky map on a CPU device (global transposition).
std::vector<std::pair<std::string, size_t>> expectedFrame(const RenderSwitches& s, bool iterativeClear,
                                                          size_t w, size_t h)
{
    // The sky map is launched over its width of 40, the conditional density over its 20 rows, and
    // the marginal density once.
    std::vector<std::pair<std::string, size_t>> l = {
        {"generateSkyMap", 40}, {"conditionalDensity", 20}, {"marginalDensity", 1}};
    // Launched when accumulation starts at index 0; a progressive frame that continues leaves it
    // out, while clearAccumColors runs in either case.
    if (iterativeClear)
        l.push_back({"clearAccumColorsIterative", w});
    l.push_back({"clearAccumColors", w});
    // One ray cast is three launches: clearing, then one intersection kernel after the other. It
    // recurs for each set of rays below.
    const auto cast = [&]() {
        for (const char* name : {"clearBuffers", "intersectScene_KDTreeEX", "intersectScene_BVH"})
            l.push_back({name, w});
    };
    for (int32_t sample = 0; sample < s.samplesPerFrame; ++sample) {
        l.push_back({"generateRandomNumber", w});
        l.push_back({"generatePrimaryRays", w});
        // The first bounce has three casts and a shadow step, 3 + 1 + 3 + 3 + 1 + 3 + 4 = 18
        // launches. Later bounces have two casts and no shadow step, 3 + 1 + 3 + 3 + 4 = 14.
        for (int32_t b = 0; b < s.bounceCount; ++b) {
            cast();
            l.push_back({b == 0 ? "generateHitDataPrim" : "generateHitData", w});
            for (const char* name : {"clearSkyColor", "generateRandomNumber", "generateSkyRay"})
                l.push_back({name, w});
            if (b == 0) {
                cast();
                l.push_back({"generateHitDataShadow", w});
            }
            cast();
            for (const char* name :
                 {"computeSkyColor", "generateRandomNumber", "generateCosRay", "writeStack"})
                l.push_back({name, w});
        }
        // Folds the stack from the last bounce down to just above the floor. Four bounces with
        // floor 1 give k = 3 and 2, so two folds; two bounces give none with floor 1 and one with
        // floor 0.
        for (int32_t k = s.bounceCount - 1; k > (s.stackFloorFlag == 1 ? 1 : 0); --k)
            l.push_back({"upStack", w});
        l.push_back({"accumColors", w});
    }
    // Each pass has 11 launches: the input, four for each of the two tables, guidedFilter between
    // the tables, and guidedFilterComp.
    for (int pass = 0; pass < 2; ++pass) {
        l.push_back({"guidedCreateInputData", w});
        for (int table = 0; table < 2; ++table) {
            // The table is processed, transposed, processed again and transposed back. Its sides
            // are swapped after the first transposition, so the second pair runs over h instead of
            // w.
            l.push_back({"guidedFilterSAT", w});
            l.push_back({"guidedFilterTransposeGlobal", w});
            l.push_back({"guidedFilterSAT", h});
            l.push_back({"guidedFilterTransposeGlobal", h});
            if (table == 0)
                l.push_back({"guidedFilter", w});
        }
        l.push_back({"guidedFilterComp", w});
    }
    l.push_back({"composite", w});
    if (s.toneMappingOn == 1)
        l.push_back({"toneMapping", w});
    l.push_back({"convertToUChar", w});
    return l;
}

struct FrameCase {
    const char* name;
    int32_t floorFlag, toneMapping, bounces, samples;
    // Total worked out by hand, so that an error shared by expectedFrame() and the calculator's
    // loops would still show.
    size_t launches;
    // Number of upStack launches, which depends on both the bounce count and the floor flag.
    size_t folds;
};

TEST_F(PathTraceCalculatorTest, FrameLaunchesFollowTheSettings)
{
    // The base of 65 is 5 launches before the samples, 35 for one sample (2 + 18 + 14 + 1), 22 for
    // two filter passes and 3 at the end. Two more bounces add 2 * 14 = 28 launches and two folds;
    // a single bounce saves 14, and each sample more or less changes the total by 35.
    const FrameCase cases[] = {
        {"the test's settings", 1, 1, 2, 1, 65, 0},
        {"four bounces above floor 1", 1, 1, 4, 1, 65 + 28 + 2, 2},
        {"two bounces above floor 0", 0, 1, 2, 1, 66, 1},
        {"one bounce", 1, 1, 1, 1, 65 - 14, 0},
        {"no samples", 1, 1, 2, 0, 65 - 35, 0},
        {"tone mapping off", 1, 0, 2, 1, 64, 0},
        {"two samples", 1, 1, 2, 2, 65 + 35, 0},
    };
    const size_t w = 16, h = 8;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new calculator per case, so that buffers and the accumulation index of one case cannot
        // reach the next; the scene itself is shared through prepare().
        RaytraceRHXCalculatorPathTrace target;
        RenderSwitches switches = RaytraceRHX::testRenderSwitches();
        switches.stackFloorFlag = c.floorFlag;
        switches.toneMappingOn = c.toneMapping;
        switches.bounceCount = c.bounces;
        switches.samplesPerFrame = c.samples;
        prepare(target, switches, int32_t(w), int32_t(h));
        beforeFrame(target);
        // Index 0 makes the frame start a new accumulation, hence the iterative clear in the
        // expected list.
        target.setAccumulationIndex(0);
        // Neither the preparation nor the matrix upload leaves an entry, so what is counted below,
        // geometry update included, comes from renderFrame().
        ASSERT_TRUE(target.queue->timeline.empty());
        target.renderFrame();
        // The launches are copied before finish(), here as in the other tests that read them.
        const auto launches = frameLaunches(target);
        EXPECT_LT(launches.size(), target.queue->timeline.size()) << "the geometry update comes first";
        target.finish();
        EXPECT_EQ(1, target.accumulationIndex);
        EXPECT_EQ(c.launches, launches.size());
        EXPECT_EQ(expectedFrame(switches, true, w, h), launches);
        size_t folds = 0;
        for (const auto& launch : launches)
            folds += launch.first == "upStack";
        EXPECT_EQ(c.folds, folds);
        target.releaseSceneData();
        target.releaseFrameBuffers();
        target.releasePrograms();
    }
}

TEST_F(PathTraceCalculatorTest, ACancelledTestsFrameStopsOnACpuAndGoesWholeToAnotherDevice)
{
    for (const bool cpu : {true, false}) {
        SCOPED_TRACE(cpu ? "a CPU" : "another device");
        RaytraceRHXCalculatorPathTrace target;
        prepare(target, RaytraceRHX::testRenderSwitches(), 16, 8);
        // Set after prepare(), so the global transposition chosen for the CPU stays in place and
        // only the frame's handling of cancellation differs between the two passes.
        target.isCpu = cpu;
        beforeFrame(target);
        target.setAccumulationIndex(0);
        // Already set before the frame begins, so the CPU frame has to stop before its first
        // launch, the geometry update.
        const std::atomic<bool> cancelled{true};
        {
            // Lives only for this block; finish() and the releases below run outside the cancelled
            // scope.
            const qx::CancelScope scope(cancelled);
            if (cpu) {
                EXPECT_THROW(target.renderFrame(), qx::Cancelled);
                EXPECT_TRUE(target.queue->timeline.empty()) << "nothing enqueued";
            } else {
                // There a frame is short: it waits for no stage.
                EXPECT_NO_THROW(target.renderFrame());
                EXPECT_EQ(65u, frameLaunches(target).size());
            }
        }
        target.finish();
        target.releaseSceneData();
        target.releaseFrameBuffers();
        target.releasePrograms();
    }
}

TEST_F(PathTraceCalculatorTest, ProgressiveFramesCountUpAndClearOnlyFirst)
{
    RenderSwitches switches = RaytraceRHX::testRenderSwitches();
    switches.progressive = 1;
    prepare(calculator, switches, 16, 8);
    // The index is not reset between frames, so it reads 1, 2 and 3 after them, and only the first
    // frame has the iterative clear. Each comparison is with the list of a single frame, so
    // finish() has to come between two frames.
    for (int32_t frame = 1; frame <= 3; ++frame) {
        beforeFrame(calculator);
        calculator.renderFrame();
        const auto launches = frameLaunches(calculator);
        calculator.finish();
        EXPECT_EQ(frame, calculator.accumulationIndex);
        EXPECT_EQ(expectedFrame(switches, frame == 1, 16, 8), launches) << "frame " << frame;
    }
    // The render worker's reset before every frame starts anew each time.
    calculator.setAccumulationIndex(0);
    // With the index back at 0 the fourth frame is launched like the first, and the index ends at
    // 1 rather than 4.
    beforeFrame(calculator);
    calculator.renderFrame();
    EXPECT_EQ(expectedFrame(switches, true, 16, 8), frameLaunches(calculator));
    calculator.finish();
    EXPECT_EQ(1, calculator.accumulationIndex);
}

TEST_F(PathTraceCalculatorTest, RenderedFrameIsFiniteAndOpaque)
{
    const int32_t w = 32, h = 16;
    prepare(calculator, RaytraceRHX::testRenderSwitches(), w, h);
    beforeFrame(calculator);
    calculator.setAccumulationIndex(0);
    calculator.renderFrame();
    // The frame has to be finished before readOutput(); only then do the colour buffer and the
    // output picture hold comparable results.
    calculator.finish();
    calculator.readOutput();
    const auto colours = readElements<Vector4>(calculator.frameColorBuffer);
    ASSERT_EQ(size_t(w * h), colours.size());
    for (const Vector4& c : colours)
        for (float v : {c.x, c.y, c.z})
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
    // Rays that hit the scene's triangles and rays that see the sky: the
    // picture is neither flat nor black.
    float lowest = 1.0f, highest = 0.0f;
    // Contrast is measured on the second component alone. It needs a value above 0.05 and a spread
    // above 0.05, so a uniformly bright picture fails as a black one does.
    for (const Vector4& c : colours) {
        lowest = std::min(lowest, c.y);
        highest = std::max(highest, c.y);
    }
    EXPECT_GT(highest, 0.05f);
    EXPECT_GT(highest - lowest, 0.05f);
    const uint8_t* pixels = calculator.output();
    // Output pixels are four bytes with alpha last. The first byte may differ from the rounded
    // colour by one step: 0.5 * 255 = 127.5 rounds to 128, so 127 to 129 pass.
    for (int32_t i = 0; i < w * h; ++i) {
        EXPECT_EQ(255, pixels[4 * i + 3]);
        EXPECT_NEAR(std::lround(colours[size_t(i)].x * 255.0f), pixels[4 * i], 1);
    }
}

TEST_F(PathTraceCalculatorTest, ReleasesSkipWhatWasNeverBuilt)
{
    // The first round releases a calculator that never built anything, the second repeats it;
    // neither may fail or leave a pointer set.
    for (int round = 0; round < 2; ++round) {
        calculator.releaseSceneData();
        calculator.releaseFrameBuffers();
        calculator.releasePrograms();
    }
    EXPECT_EQ(nullptr, calculator.queue);
    EXPECT_EQ(nullptr, calculator.skyMap);
    EXPECT_EQ(nullptr, calculator.pathRays);
    EXPECT_EQ(nullptr, calculator.pathTraceProgram);

    // The same calculator can be prepared after its releases. Releasing again must set the
    // pointers back to null, as a later release relies on that to skip them.
    prepare(calculator, RaytraceRHX::testRenderSwitches(), 8, 4);
    calculator.releaseSceneData();
    calculator.releaseFrameBuffers();
    calculator.releasePrograms();
    for (qx::cl::Buffer* buffer :
         {calculator.skyMap, calculator.skyMarginalFunc, calculator.pathRays, calculator.randomState,
          calculator.filterPlanesC, calculator.frameColorBuffer, calculator.triangles})
        EXPECT_EQ(nullptr, buffer);
    for (qx::cl::Program* program :
         {calculator.pathTraceProgram, calculator.filterSmallProgram, calculator.skyProgram,
          calculator.zmtProgram, calculator.intersectProgram})
        EXPECT_EQ(nullptr, program);
}

TEST_F(PathTraceCalculatorTest, AFrameWithoutItsBuffersIsRefused)
{
    // Programs only, then programs and scene without frame buffers.
    createPrograms(calculator, plugtest::dataReadPath());
    // Without a scene and buffers the frame must end in the library's own exception rather than
    // use null buffers.
    EXPECT_THROW(calculator.renderFrame(), qx::cl::Exception);
    prepare(calculator, RaytraceRHX::testRenderSwitches(), 8, 4);
    calculator.releaseFrameBuffers();
    // Finished first, so that the empty timeline at the end shows the refused frame launched
    // nothing, not even its geometry update.
    calculator.finish();
    EXPECT_THROW(calculator.renderFrame(), qx::cl::Exception);
    EXPECT_TRUE(calculator.queue->timeline.empty());
}

TEST_F(PathTraceCalculatorTest, AKernelMissingFromTheSkyProgramIsNamed)
{
    plugtest::TempDir kernels;
    // A copy of the kernel folder in which rt_sky.cl lacks this one kernel; the other programs
    // still build.
    ASSERT_TRUE(pttest::copyKernelsWithout(kernels, "rt_sky.cl", "computeSkyColor"));

    try {
        createPrograms(calculator, kernels.path());
        // Reached only if the build succeeds. Another exception type is not caught below and fails
        // the test too.
        FAIL() << "built without computeSkyColor";
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("computeSkyColor")) << error.what();
    }
    // The failure comes midway: the queue and these programs exist by then and stay with the
    // calculator. The caller must still call releasePrograms(), which has to cope with a partly
    // built set.
    EXPECT_NE(nullptr, calculator.skyProgram);
    EXPECT_NE(nullptr, calculator.zmtProgram);
    EXPECT_NE(nullptr, calculator.queue);
    calculator.releasePrograms();
    EXPECT_EQ(nullptr, calculator.pathTraceProgram);
    EXPECT_EQ(nullptr, calculator.filterSmallProgram);
    EXPECT_EQ(nullptr, calculator.skyProgram);
    EXPECT_EQ(nullptr, calculator.zmtProgram);
    EXPECT_EQ(nullptr, calculator.queue);
}

} // namespace
