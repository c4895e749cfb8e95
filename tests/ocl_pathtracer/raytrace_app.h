#pragma once
// The path-tracing benchmark: an animated scene rendered at 1024 x 576 on
// every OpenCL context of the chosen configuration, one render worker per
// context, and one "frames/sec" score per context counting render time only.
//
// Set-up loads the scene through the engine, gathers its animated part
// (SceneGeometry) and makes one calculator per context (RenderCalculator),
// both from the factory the test is given. A scene that does not load, or
// that lacks a skinned triangle, a rigid mesh or two dynamic triangles, ends
// the set-up with a clear error before any calculator is made.
//
// The run (appRun) optionally tunes every calculator on the scene at 26 s,
// then sends frame requests to the workers and shows the frames that come
// back. In real-time mode ("itercount" -1) every request carries the render
// time the returning worker has used so far, a frame older than the current
// time is re-requested 15 ms past it and not shown, and the run ends at the
// first frame above the animation's 56 s; with "itercount" N exactly N
// frames are shown, evenly spaced over the animation. A count below -1 runs
// one frame, as the other timed tests run one for a count of 0 or below, and
// becomes 1 (the iteration count the results carry). A worker failure of any
// kind fails every result with the first failure's text and score 0.
//
// Workers pose the shared camera and scene one at a time under the test's
// mutex, which also guards the error text.

#include <ocl_pathtracer/raytrace_parts.h>
#include <ocl_pathtracer/render_worker.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <qx/math/raytracecamera.h>
#include <qx/screenrenderer.h>
#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RaytraceRHX : public qx::TestBaseCL, public qx::rt::WorkerHost {
public:
    static const char* const kTestId;
    static const char* const kUnit;
    static const char* const kMediaPath;
    static const char* const kSceneFile;
    static const std::uint32_t kAnimationLength = 56000;
    static const std::uint32_t kWarmupTime = 26000;
    // Added to the current time for a frame that came back late.
    static const std::uint32_t kLateStep = 15;
    static const std::int32_t kFrameWidth = 1024;
    static const std::int32_t kFrameHeight = 576;
    static const std::int32_t kSkyMapWidth = 800;
    static const std::int32_t kSkyMapHeight = 400;

    // The settings every calculator gets. Render parameters (8000, 5, 2,
    // 2.5, 0, 0); switches: stack floor 1, not progressive, tone mapping on,
    // two bounces, one sample per frame; the light at (8.5, 16.96, 6.34)
    // with the unit direction from the origin towards it. The words that
    // carry no setting are zero.
    static RenderParams testRenderParams();
    static RenderSwitches testRenderSwitches();
    static LightParams testLight();

    // The engine-scene gathering and the path-tracing calculators on the
    // devices.
    RaytraceRHX();
    // The factory makes the scene geometry and the calculators.
    explicit RaytraceRHX(std::unique_ptr<qx::rt::RaytraceFactory> factory);
    ~RaytraceRHX() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    void poseFrame(std::uint32_t ms, qx::rt::FrameCalculator& calculator) override;
    void reportFailure(const std::string& text) override;

    // The clock of the workers' render timers; it must outlive the run. Set
    // before run.
    void useClock(const qx::Clock& clock) { m_clock = &clock; }

    const qx::math::RaytraceCamera& camera() const { return m_camera; }
    const RenderParams& renderParams() const { return m_renderParams; }
    const RenderSwitches& renderSwitches() const { return m_renderSwitches; }
    const LightParams& light() const { return m_light; }

private:
    // The frame loop; false after a worker failure.
    bool runFrames(std::vector<std::unique_ptr<qx::rt::Worker>>& workers);
    void showFrame(const qx::rt::CalculatorNotification& frame);
    // Throws when the loaded scene cannot be rendered.
    void checkScene() const;

    std::unique_ptr<qx::rt::RaytraceFactory> m_factory;
    bool m_errorFlag = false;
    std::string m_errorText;
    std::mutex m_mutex;
    std::uint32_t m_animationLength = kAnimationLength;
    // The loaded scene with the engine's globals set for it, from set-up to
    // appTerminate.
    std::unique_ptr<qx::rt::SceneLoad> m_sceneLoad;
    std::unique_ptr<qx::rt::SceneGeometry> m_sceneData;
    std::int32_t m_windowWidth = 0;
    std::int32_t m_windowHeight = 0;
    std::int32_t m_frameWidth = kFrameWidth;
    std::int32_t m_frameHeight = kFrameHeight;
    qx::math::RaytraceCamera m_camera;
    RenderParams m_renderParams{};
    RenderSwitches m_renderSwitches{};
    LightParams m_light{};
    std::int32_t m_skyMapWidth = kSkyMapWidth;
    std::int32_t m_skyMapHeight = kSkyMapHeight;
    std::unique_ptr<qx::gl::ScreenRenderer> m_presenter;
    // One entry per context once set-up reached the calculators; an entry
    // is filled as soon as its calculator exists.
    std::vector<std::unique_ptr<qx::rt::RenderCalculator>> m_calculators;
    const qx::Clock* m_clock = &qx::monotonicClock();
};
