#include <ocl_pathtracer/raytrace_app.h>

#include <ocl_pathtracer/raytrace_device.h>
#include <ocl_pathtracer/scene/scene_file_names.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <rhx/rhx_os.h>

#include <qx/cancel.h>
#include <qx/files.h>

#include <zo/log.h>

#include <Poco/AutoPtr.h>
#include <Poco/NotificationQueue.h>
#include <Poco/ThreadPool.h>

#include <GL/gl.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

using qx::rt::CalculatorNotification;
using qx::rt::Worker;

namespace {

// The engine's system object for the test: the scene loader polls it between
// its load stages, and it answers with a stop once the test is cancelled.
class CancellableOS : public RHX::OSImpl {
public:
    explicit CancellableOS(const char* title) : RHX::OSImpl(title, RHX::OSRoots()) {}
    int PollEvents(float seconds) override
    {
        return qx::cancelRequested() ? kStopCode : RHX::OSImpl::PollEvents(seconds);
    }

private:
    // The engine's own stop code of a raised event.
    static const int kStopCode = 24;
};

} // namespace

const char* const RaytraceRHX::kTestId = "ocl_pathtracer";
const char* const RaytraceRHX::kUnit = "frames/sec";
const char* const RaytraceRHX::kMediaPath = qx::rt::kSceneMediaPath;
const char* const RaytraceRHX::kSceneFile = qx::rt::kSceneFileName;

RenderParams RaytraceRHX::testRenderParams()
{
    RenderParams params;
    const float values[6] = {8000.0f, 5.0f, 2.0f, 2.5f, 0.0f, 0.0f};
    std::copy(std::begin(values), std::end(values), params.values);
    return params;
}

RenderSwitches RaytraceRHX::testRenderSwitches()
{
    RenderSwitches switches;
    switches.stackFloorFlag = 1;
    switches.progressive = 0;
    switches.toneMappingOn = 1;
    switches.bounceCount = 2;
    switches.samplesPerFrame = 1;
    return switches;
}

LightParams RaytraceRHX::testLight()
{
    const qx::math::Vector4 lightPos(8.5f, 16.96f, 6.34f, 1.0f);
    const qx::math::Vector4 toLight = lightPos - qx::math::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    const qx::math::Vector4 lightDir = toLight / toLight.length();
    LightParams light;
    for (int i = 0; i < 4; ++i) {
        light.position[i] = lightPos[i];
        light.direction[i] = lightDir[i];
    }
    return light;
}

RaytraceRHX::RaytraceRHX() : RaytraceRHX(std::make_unique<qx::rt::DeviceRaytraceFactory>()) {}

RaytraceRHX::RaytraceRHX(std::unique_ptr<qx::rt::RaytraceFactory> factory) : m_factory(std::move(factory))
{
    multiContext_ = true;
}

// The owned parts are appTerminate's to release; whatever a set-up without a
// run left behind goes with the members.
RaytraceRHX::~RaytraceRHX() = default;

bool RaytraceRHX::appInitialize()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appInitialize");
#endif
    const tfw::Environment& env = descriptor_.env();
    m_windowWidth = env.width();
    m_windowHeight = env.height();

    m_animationLength = kAnimationLength;
    m_frameWidth = kFrameWidth;
    m_frameHeight = kFrameHeight;

    const qx::math::Vector4 eye(7.5f, 2.5f, -65.0f, 1.0f);
    const qx::math::Vector4 dir(0.0f, 0.0f, -1.0f, 0.0f);
    const qx::math::Vector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    m_camera.lookAt(eye, eye + dir, up);
    m_camera.setPerspective(49.0f, float(m_frameWidth) / float(m_frameHeight), 1.0f, 100.0f);
    m_camera.update();

    m_renderParams = RaytraceRHX::testRenderParams();
    m_renderSwitches = RaytraceRHX::testRenderSwitches();
    m_light = RaytraceRHX::testLight();
    m_skyMapWidth = kSkyMapWidth;
    m_skyMapHeight = kSkyMapHeight;

    m_presenter = createPresenter(m_frameWidth, m_frameHeight, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, dump_);

    m_sceneData = m_factory->createScene();
    // The calculators take their textures from the precomputed arrays: the
    // engine loads no texture pictures. The engine's system object stops the
    // load between its stages once the test is cancelled.
    m_sceneLoad =
        std::make_unique<qx::rt::SceneLoad>(qx::Paths::instance()->readPath + kMediaPath + "/data", false,
                                            std::make_unique<CancellableOS>(qx::rt::SceneLoad::kOSTitle));
    unsigned loadResult = 0;
    try {
        loadResult = m_sceneLoad->run(kSceneFile);
    } catch (const std::exception& e) {
        // A cancel wins over an error raised after it: a load cut short
        // leaves the scene without parts that its files do have.
        qx::throwIfCancelled();
        throw std::runtime_error(std::string("Scene not loaded: ") + kSceneFile + ": " + e.what());
    }
    // A load that stopped at a stage because the test is cancelled.
    qx::throwIfCancelled();
    if (loadResult != 0)
        throw std::runtime_error(std::string("Scene not loaded: ") + kSceneFile + " (load step " +
                                 std::to_string(loadResult) + ")");

    m_sceneData->prepare(m_sceneLoad->handler());
    checkScene();

    m_calculators.clear();
    m_calculators.resize(contextCount_);
    for (std::uint32_t i = 0; i < contextCount_; ++i) {
        m_calculators[i] = m_factory->createCalculator();
        qx::rt::RenderCalculator& calculator = *m_calculators[i];
        calculator.createPrograms(i, *contexts_, env.readPath(), env.writePath(), binary_);
        calculator.setScene(*m_sceneData);
        calculator.setSkyMapSize(m_skyMapWidth, m_skyMapHeight);
        calculator.setRenderParams(m_renderParams);
        calculator.setRenderSwitches(m_renderSwitches);
        calculator.setLight(m_light);
        qx::throwIfCancelled();
        calculator.loadScene();
        calculator.setWidth(m_frameWidth);
        calculator.setHeight(m_frameHeight);
        calculator.createFrameBuffers();
        calculator.setDynamicGeometry(true);
    }
    return true;
}

void RaytraceRHX::checkScene() const
{
    const char* missing = nullptr;
    if (m_sceneData->skinnedTriangleCount() == 0)
        missing = "no skinned triangle";
    else if (m_sceneData->rigidMeshCount() == 0)
        missing = "no rigid mesh";
    else if (m_sceneData->dynamicTriangleCount() < 2)
        missing = "fewer than two dynamic triangles";
    if (missing)
        throw std::runtime_error(std::string("Invalid scene ") + kSceneFile + ": " + missing);
}

void RaytraceRHX::appTerminate()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appTerminate");
#endif
    m_sceneData.reset();
    m_sceneLoad.reset();
    for (std::unique_ptr<qx::rt::RenderCalculator>& calculator : m_calculators) {
        if (!calculator)
            continue;
        calculator->releaseSceneData();
        calculator->releaseFrameBuffers();
        calculator->releasePrograms();
        calculator.reset();
    }
    m_calculators.clear();
    m_presenter.reset();
}

void RaytraceRHX::poseFrame(std::uint32_t ms, qx::rt::FrameCalculator& calculator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sceneData->animateCamera(ms, float(m_frameWidth) / float(m_frameHeight), m_camera);
    calculator.setCamera(m_camera);
    m_sceneData->animateScene(ms);
    calculator.uploadMatrices(m_sceneData->jointMatrices(), m_sceneData->rigidMatrices());
}

void RaytraceRHX::reportFailure(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_errorText.empty())
        m_errorText = text.empty() ? std::string("Unknown error") : text;
}

void RaytraceRHX::appRun()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appRun");
#endif
    // Below -1 the count is outside the option's range; taken as unsigned
    // it would make every frame time 0 for billions of frames.
    if (iterCount_ < -1)
        iterCount_ = 1;
    if (warmup_) {
        const float aspect = float(m_frameWidth) / float(m_frameHeight);
        m_sceneData->animateCamera(kWarmupTime, aspect, m_camera);
        m_sceneData->animateScene(kWarmupTime);
        for (std::unique_ptr<qx::rt::RenderCalculator>& calculator : m_calculators) {
            calculator->setCamera(m_camera);
            calculator->uploadMatrices(m_sceneData->jointMatrices(), m_sceneData->rigidMatrices());
            calculator->setAccumulationIndex(0);
            calculator->tuneWorkGroupSizes();
        }
    }

    std::vector<std::unique_ptr<Worker>> workers;
    // A worker that failed on the frame in hand after the loop had ended
    // fails the run too; its text is read after the join.
    m_errorFlag = !runFrames(workers) || !m_errorText.empty();

    std::vector<tfw::Result>& results = resultGroup_.results();
    for (std::uint32_t i = 0; i < workers.size() && i < results.size(); ++i) {
        tfw::Result& result = results[i];
        const std::uint32_t ms = std::uint32_t(workers[i]->timer.elapsedMs());
        if (m_errorFlag) {
            result.setScore(0.0);
            errorText_ = m_errorText;
        } else if (ms == 0) {
            // No measured render time gives no rate.
            result.setScore(0.0);
        } else {
            result.setScore(double(m_calculators[i]->frameCount()) / (double(ms) / 1000.0));
        }
        result.setUnit(kUnit);
        result.computeResult().setIterationCount(iterCount_);
    }
}

bool RaytraceRHX::runFrames(std::vector<std::unique_ptr<Worker>>& workers)
{
    Poco::NotificationQueue input;
    Poco::NotificationQueue output;
    Poco::ThreadPool& pool = Poco::ThreadPool::defaultPool();
    bool failed = false;

    for (std::uint32_t i = 0; i < contextCount_; ++i) {
        workers.emplace_back(new Worker(&input, &output, *m_clock));
        workers.back()->test = this;
        workers.back()->calculator = m_calculators[i].get();
        workers.back()->cancelFlag = &cancelled_;
    }
    // Once a worker runs, the workers are always stopped and joined, also
    // when the frame loop itself fails.
    std::uint32_t started = 0;
    try {
        for (; started < workers.size(); ++started)
            pool.start(*workers[started]);

        std::uint32_t T = 0;
        std::uint32_t k = 0;
        m_presenter->clear();
        for (std::uint32_t i = 0; i < contextCount_; ++i)
            input.enqueueNotification(
                new CalculatorNotification(std::int32_t(T), m_frameWidth, m_frameHeight));

        Poco::AutoPtr<Poco::Notification> pNf(output.waitDequeueNotification());
        while (pNf) {
            CalculatorNotification* frame = dynamic_cast<CalculatorNotification*>(pNf.get());
            if (!frame) {
                // A worker failed, or stopped its frame on the cancel.
                failed = !isCancelled();
                break;
            }
            if (isCancelled() || T > m_animationLength || k == std::uint32_t(iterCount_)) {
                input.clear();
                break;
            }
            ++k;
            progress_.store(float(T) / float(m_animationLength), std::memory_order_relaxed);
            if (iterCount_ != -1) {
                const std::uint32_t step = m_animationLength / std::uint32_t(iterCount_);
                T = k * step;
                input.enqueueNotification(
                    new CalculatorNotification(std::int32_t(T), m_frameWidth, m_frameHeight));
                showFrame(*frame);
            } else if (std::uint32_t(frame->frameTime) >= T) {
                // T follows the render total of the worker that returned,
                // but never falls behind the frame shown: with two workers
                // that total can lie behind a frame time that the other
                // worker moved T to, and an earlier frame shown next would
                // go back in time.
                T = std::max(frame->renderMs, std::uint32_t(frame->frameTime));
                input.enqueueNotification(
                    new CalculatorNotification(std::int32_t(T), m_frameWidth, m_frameHeight));
                showFrame(*frame);
            } else {
                input.enqueueNotification(
                    new CalculatorNotification(std::int32_t(T + kLateStep), m_frameWidth, m_frameHeight));
            }
            pNf = output.waitDequeueNotification();
        }
    } catch (...) {
        input.clear();
        for (std::uint32_t i = 0; i < started; ++i)
            input.enqueueUrgentNotification(new Poco::Notification);
        pool.joinAll();
        throw;
    }

    for (std::uint32_t i = 0; i < contextCount_; ++i)
        input.enqueueUrgentNotification(new Poco::Notification);
    pool.joinAll();
    return !failed;
}

void RaytraceRHX::showFrame(const CalculatorNotification& frame)
{
    m_presenter->updateTile(0, 0, frame.pixels.data());
    m_presenter->render(m_windowWidth, m_windowHeight);
    if (GraphicsContext* context = graphicsContext())
        context->swapBuffers();
}
