// The ray-tracing test class: its settings records, its set-up and release
// order, and the scene checks, with fakes for the scene gathering and the
// device calculators (pathtracer_fixture.h).

#include "pathtracer_fixture.h"

#include <qx/math/vector4.h>

#include <cstring>

namespace {

using pathtest::Journal;
using pathtest::PathTracer;

// memcmp makes the layout part of what is tested: a member that moves or changes size fails here
// even when every value is still right. The length compared is that of the expected array, so
// bytes that a record may hold beyond it are not looked at.
TEST(PathTracerSettings, RecordsAreBuiltByteForByte)
{
    const float params[6] = {8000.0f, 5.0f, 2.0f, 2.5f, 0.0f, 0.0f};
    const RenderParams renderParams = RaytraceRHX::testRenderParams();
    EXPECT_EQ(0, std::memcmp(&renderParams, params, sizeof(params)));

    const std::int32_t switches[8] = {1, 0, 1, 2, 1, 0, 0, 0};
    const RenderSwitches renderSwitches = RaytraceRHX::testRenderSwitches();
    EXPECT_EQ(0, std::memcmp(&renderSwitches, switches, sizeof(switches)));
    // The array holds a single 2, in its fourth slot, so this ties the name bounceCount to that
    // slot, which the byte comparison alone cannot do.
    EXPECT_EQ(2, renderSwitches.bounceCount);

    // The second row starts with the first row's x, y and z scaled to length 1: the length is
    // about 20.002, and 8.5 / 20.002 gives 0.42495. The comparison is bitwise, so a different
    // rounding in the last digit, or -0.0 in place of 0, fails.
    const float light[16] = {8.5f,        16.96f,     6.34f,       1.0f, 0, 0, 0, 0,
                             0.42495373f, 0.8479076f, 0.31696549f, 0,    0, 0, 0, 0};
    const LightParams lightParams = RaytraceRHX::testLight();
    EXPECT_EQ(0, std::memcmp(&lightParams, light, sizeof(light)));
}

TEST_F(PathTracer, SetUpMakesOneCalculatorPerContextAndReleasesInOrder)
{
    const int twoDevices = plugtest::twoDeviceConfig();
    ASSERT_GE(twoDevices, 0) << "POCL_DEVICES=\"pthread pthread\" gives a two-device configuration";
    std::unique_ptr<RaytraceRHX> test = makeTest();
    test->setTestId(RaytraceRHX::kTestId);
    test->setGraphicsContext(nullptr);
    test->setConfig(config(R"({"binary": true})", twoDevices));
    ASSERT_TRUE(test->init()) << test->result();

    // The scene is created and prepared once, ahead of both calculators. Each calculator then runs
    // through its whole set-up before the next one starts, so the two lists follow each other and
    // do not interleave. The whole journal is compared, so an extra call fails as well as a
    // missing one.
    std::vector<std::string> expected = {"factory.createScene", "scene.prepare"};
    for (const char* c : {"calc0.", "calc1."}) {
        for (const char* call :
             {"createPrograms binary", "setScene", "setSkyMapSize 800x400", "setRenderParams",
              "setRenderSwitches", "setLight", "loadScene", "setWidth 1024", "setHeight 576",
              "createFrameBuffers", "setDynamicGeometry 1"})
            expected.push_back(std::string(c) + call);
    }
    EXPECT_EQ(expected, journal_.calls());

    // Every calculator holds the test's records, byte for byte.
    ASSERT_EQ(2u, factory_->calculators.size());
    // These plain pointers are read before appTerminate, which deletes the calculators, as the
    // release list further down shows.
    for (const pathtest::FakeCalculator* calculator : factory_->calculators) {
        const RenderParams params = RaytraceRHX::testRenderParams();
        const RenderSwitches switches = RaytraceRHX::testRenderSwitches();
        const LightParams light = RaytraceRHX::testLight();
        EXPECT_EQ(0, std::memcmp(&params, &calculator->renderParams, sizeof(params)));
        EXPECT_EQ(0, std::memcmp(&switches, &calculator->renderSwitches, sizeof(switches)));
        EXPECT_EQ(0, std::memcmp(&light, &calculator->light, sizeof(light)));
    }
    // The camera before the first animation step.
    const qx::math::Vector4 eye = test->camera().eye();
    EXPECT_NEAR(7.5f, eye.x, 1e-4f);
    EXPECT_NEAR(2.5f, eye.y, 1e-4f);
    EXPECT_NEAR(-65.0f, eye.z, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, test->camera().near);
    EXPECT_FLOAT_EQ(100.0f, test->camera().far);

    // The journal keeps growing, so its length at this point separates the set-up calls from those
    // that the release adds.
    const std::size_t setUpCalls = journal_.calls().size();
    test->appTerminate();
    const std::vector<std::string> all = journal_.calls();
    const std::vector<std::string> released(all.begin() + std::ptrdiff_t(setUpCalls), all.end());
    // The scene goes first, then each calculator in turn gives up its scene data, frame buffers
    // and programs before it is deleted.
    EXPECT_EQ(
        (std::vector<std::string>{"scene.delete", "calc0.releaseSceneData", "calc0.releaseFrameBuffers",
                                  "calc0.releasePrograms", "calc0.delete", "calc1.releaseSceneData",
                                  "calc1.releaseFrameBuffers", "calc1.releasePrograms", "calc1.delete"}),
        released);
    // A second release finds nothing left.
    test->appTerminate();
    EXPECT_EQ(all.size(), journal_.calls().size());
}

TEST_F(PathTracer, AFailureAtTheLastContextReleasesEveryCalculator)
{
    const int twoDevices = plugtest::twoDeviceConfig();
    ASSERT_GE(twoDevices, 0);
    // Failing here leaves the two calculators in different states: calc0 is fully set up, while
    // calc1 has its programs but no frame buffers yet.
    journal_.failAt = "calc1.loadScene";
    std::unique_ptr<RaytraceRHX> test = makeTest();
    test->setTestId(RaytraceRHX::kTestId);
    test->setGraphicsContext(nullptr);
    test->setConfig(config("{}", twoDevices));
    EXPECT_FALSE(test->init());

    const tfw::ResultGroup group = plugtest::parseResults(test->result());
    ASSERT_EQ(2u, group.results().size());
    // Only calc1 failed, yet both devices' results carry the failure and its text.
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::FAILED, result.status());
        EXPECT_EQ("CL_OUT_OF_RESOURCES", result.errorString());
    }
    for (const char* c : {"calc0.", "calc1."}) {
        // The lambda keeps just the release and delete calls and cuts the prefix, so
        // "calc1.releasePrograms" becomes "releasePrograms". Both calculators must give the same
        // four calls, even calc1, whose frame buffers were never created. Nothing here calls
        // appTerminate and the test object is still alive, so the failing init has to do the
        // releasing.
        EXPECT_EQ((std::vector<std::string>{"releaseSceneData", "releaseFrameBuffers", "releasePrograms",
                                            "delete"}),
                  [&] {
                      std::vector<std::string> tail;
                      for (const std::string& call : journal_.callsOf(c))
                          if (call.find(".release") != std::string::npos ||
                              call.find(".delete") != std::string::npos)
                              tail.push_back(call.substr(std::strlen(c)));
                      return tail;
                  }())
            << c;
    }
    // The partial calculator stopped at the failing step.
    EXPECT_EQ(0u, journal_.callsOf("calc1.createFrameBuffers").size());
}

TEST_F(PathTracer, TerminateWithoutSetUpReleasesNothing)
{
    // init is never called, so the release has to cope with a test that holds neither scene nor
    // calculators.
    std::unique_ptr<RaytraceRHX> test = makeTest();
    test->appTerminate();
    EXPECT_TRUE(journal_.calls().empty());
}

TEST_F(PathTracer, ScenesThatCannotBeRenderedFailBeforeAnyCalculator)
{
    // Each row breaks one condition. {1, 1, 1} gets past the skinned and rigid checks and so
    // reaches the one for two dynamic triangles; the last row has usable counts, so the missing
    // file is its only fault.
    const struct {
        std::uint32_t counts[3];
        bool removeScene;
        const char* text;
    } cases[] = {
        {{0, 1, 6}, false, "Invalid scene scene_korrad.xml: no skinned triangle"},
        {{4, 0, 6}, false, "Invalid scene scene_korrad.xml: no rigid mesh"},
        {{1, 1, 1}, false, "Invalid scene scene_korrad.xml: fewer than two dynamic triangles"},
        {{4, 1, 6}, true, "Scene not loaded: scene_korrad.xml: The file does not exist="},
    };
    for (const auto& c : cases) {
        // A new journal for each row keeps earlier calls out of the checks below. It is declared
        // before the test, so it outlives the test and the fake factory that the test owns.
        Journal journal;
        std::copy(std::begin(c.counts), std::end(c.counts), journal.counts);
        // The file is not put back, so the row that removes it has to stay last.
        if (c.removeScene)
            std::filesystem::remove(read_.path() + "media/desktop/rhx_benchmarkdata/data/scene_korrad.xml");
        RaytraceRHX test{std::unique_ptr<qx::rt::RaytraceFactory>(new pathtest::FakeFactory(journal))};
        test.setTestId(RaytraceRHX::kTestId);
        test.setGraphicsContext(nullptr);
        test.setConfig(config("{}"));
        EXPECT_FALSE(test.init()) << c.text;

        const tfw::ResultGroup group = plugtest::parseResults(test.result());
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        // Position 0 means that the error starts with the text. The missing-file message goes on
        // after "exist=", so a comparison for equality would not do.
        EXPECT_EQ(0u, group.results()[0].errorString().find(c.text)) << group.results()[0].errorString();
        EXPECT_TRUE(journal.callsOf("calc").empty()) << c.text;
        // The scene already exists when each of these errors is raised, so the failing init must
        // still delete it, exactly once.
        EXPECT_EQ(1u, journal.callsOf("scene.delete").size()) << c.text;
    }
}

// A cancel that comes while the scene loads wins over the load's error after
// it: the result is CANCELLED, not a FAILED result that blames the data.
TEST_F(PathTracer, ACancelWinsOverASceneErrorRaisedAfterIt)
{
    std::filesystem::remove(read_.path() + "media/desktop/rhx_benchmarkdata/data/scene_korrad.xml");
    std::unique_ptr<RaytraceRHX> test = makeTest();
    // The hook fires inside init, while the scene is being created. The file is already gone by
    // then, so the cancel is in place before the load can fail.
    journal_.onCreateScene = [&] { test->cancel(); };
    test->setTestId(RaytraceRHX::kTestId);
    test->setGraphicsContext(nullptr);
    test->setConfig(config("{}"));
    EXPECT_FALSE(test->init());

    const tfw::ResultGroup group = plugtest::parseResults(test->result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::CANCELLED, group.results()[0].status()) << group.results()[0].errorString();
    EXPECT_EQ("Test cancelled", group.results()[0].errorString());
    EXPECT_TRUE(journal_.callsOf("calc").empty());
}

} // namespace
