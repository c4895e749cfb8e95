#pragma once
// Fixture of the ray-tracing test class's tests. The scene gathering and the
// device calculator are each tested on their own; here fakes stand for them
// behind the test's factory, so that the set-up order, the render workers
// and the frame loop can be driven exactly. The rest is real: PoCL contexts
// (the fakes leave them unused), the engine loading a scene settings file
// from a temporary data folder, Poco's default pool and the headless
// presenter, whose dumped frames show what the frame loop displayed.
//
// The fakes mark each frame: the fake scene writes the requested time into
// the camera's near field and into every matrix's first element, and the
// fake calculator writes the camera time and the matrix time it received
// into the first eight bytes of its picture.

#include <qcltest/plugin_test_support.h>

#include <ocl_pathtracer/raytrace_app.h>

#include <qx/cl/errors.h>
#include <qx/png.h>
#include <qx/screenrenderer.h>
#include <testfw/graphicscontext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pathtest {

// Everything the fakes saw, shared by the factory, the scene and the
// calculators; safe to use from the worker threads.
class Journal {
public:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        if (call == failAt)
            throw qx::cl::Exception(CL_OUT_OF_RESOURCES, __FILE__, __LINE__);
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The calls that start with prefix, in order.
    std::vector<std::string> callsOf(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        return found;
    }
    void addPose(std::uint32_t ms)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        poses_.push_back(ms);
    }
    std::vector<std::uint32_t> poses() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return poses_;
    }

    // Set from a pose's camera step to its matrix upload; a pose that starts
    // while another is under way counts as an overlap.
    std::atomic<bool> posing{false};
    std::atomic<int> overlaps{0};
    // A call (as journalled) that throws CL_OUT_OF_RESOURCES.
    std::string failAt;
    // Skinned triangles, rigid meshes and dynamic triangles of the scene.
    std::uint32_t counts[3] = {4, 1, 6};
    // Called by calculator c before its n-th render (n from 1) with the
    // camera time it renders.
    std::function<void(std::uint32_t c, std::uint32_t n, std::uint32_t ms)> onRender;
    // Called when the test makes its scene, just before the engine loads it.
    std::function<void()> onCreateScene;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::uint32_t> poses_;
};

inline std::uint32_t timeMark(float value)
{
    return std::uint32_t(value);
}

class FakeScene : public qx::rt::SceneGeometry {
public:
    explicit FakeScene(Journal& journal) : journal_(journal), joints_(32), rigid_(1) {}
    ~FakeScene() override { journal_.add("scene.delete"); }

    void prepare(qx::CLRHXSceneHandler&) override { journal_.add("scene.prepare"); }
    std::uint32_t skinnedTriangleCount() const override { return journal_.counts[0]; }
    std::uint32_t rigidMeshCount() const override { return journal_.counts[1]; }
    std::uint32_t dynamicTriangleCount() const override { return journal_.counts[2]; }

    void animateCamera(std::uint32_t ms, float, qx::math::RaytraceCamera& camera) override
    {
        if (journal_.posing.exchange(true))
            ++journal_.overlaps;
        journal_.addPose(ms);
        camera.near = float(ms);
        // Widens the window in which two unguarded poses would overlap.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void animateScene(std::uint32_t ms) override
    {
        for (qx::math::Matrix4& m : joints_)
            m.m[0] = float(ms);
        rigid_[0].m[0] = float(ms);
    }
    const qx::math::Matrix4* jointMatrices() const override { return joints_.data(); }
    const qx::math::Matrix4* rigidMatrices() const override { return rigid_.data(); }

private:
    Journal& journal_;
    std::vector<qx::math::Matrix4> joints_;
    std::vector<qx::math::Matrix4> rigid_;
};

// Stands for the path-tracing calculator, which is tested on its own on the
// device.
class FakeCalculator : public qx::rt::RenderCalculator {
public:
    FakeCalculator(Journal& journal, std::uint32_t index) : journal_(journal), index_(index) {}
    ~FakeCalculator() override { call("delete"); }

    void setCamera(const qx::math::RaytraceCamera& camera) override
    {
        cameraMs_ = timeMark(camera.near);
        call("setCamera " + std::to_string(cameraMs_));
    }
    void uploadMatrices(const qx::math::Matrix4* joints, const qx::math::Matrix4* rigid) override
    {
        matrixMs_ = timeMark(joints[31].m[0]);
        EXPECT_EQ(joints[0].m[0], rigid[0].m[0]);
        call("uploadMatrices " + std::to_string(matrixMs_));
        journal_.posing = false;
    }
    void setAccumulationIndex(std::int32_t index) override
    {
        call("setAccumulationIndex " + std::to_string(index));
    }
    void tuneWorkGroupSizes() override { call("tuneWorkGroupSizes"); }
    void countFrame() override { ++frames_; }
    void renderFrame() override
    {
        call("renderFrame");
        if (journal_.onRender)
            journal_.onRender(index_, frames_, cameraMs_);
    }
    void finish() override {}
    void readOutput() override
    {
        std::memcpy(output_.data(), &cameraMs_, 4);
        std::memcpy(output_.data() + 4, &matrixMs_, 4);
    }
    std::uint32_t frameCount() const override { return frames_; }
    const std::uint8_t* output() const override { return output_.data(); }

    void createPrograms(std::uint32_t index, const qx::cl::ContextList& contexts, const std::string&,
                        const std::string&, bool binary) override
    {
        EXPECT_EQ(index_, index);
        EXPECT_LT(index, contexts.size());
        call(std::string("createPrograms") + (binary ? " binary" : ""));
    }
    void setScene(const qx::rt::SceneGeometry&) override { call("setScene"); }
    void setSkyMapSize(std::int32_t width, std::int32_t height) override
    {
        call("setSkyMapSize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void setRenderParams(const RenderParams& params) override
    {
        renderParams = params;
        call("setRenderParams");
    }
    void setRenderSwitches(const RenderSwitches& switches) override
    {
        renderSwitches = switches;
        call("setRenderSwitches");
    }
    void setLight(const LightParams& value) override
    {
        light = value;
        call("setLight");
    }
    void loadScene() override { call("loadScene"); }
    void setWidth(std::int32_t width) override
    {
        output_.resize(std::size_t(width) * 4u * 576u);
        call("setWidth " + std::to_string(width));
    }
    void setHeight(std::int32_t height) override { call("setHeight " + std::to_string(height)); }
    void createFrameBuffers() override { call("createFrameBuffers"); }
    void setDynamicGeometry(bool dynamic) override
    {
        call(std::string("setDynamicGeometry ") + (dynamic ? "1" : "0"));
    }
    void releaseSceneData() override { call("releaseSceneData"); }
    void releaseFrameBuffers() override { call("releaseFrameBuffers"); }
    void releasePrograms() override { call("releasePrograms"); }

    RenderParams renderParams{};
    RenderSwitches renderSwitches{};
    LightParams light{};

private:
    void call(const std::string& what) { journal_.add("calc" + std::to_string(index_) + "." + what); }

    Journal& journal_;
    std::uint32_t index_;
    std::atomic<std::uint32_t> frames_{0};
    std::uint32_t cameraMs_ = 0;
    std::uint32_t matrixMs_ = 0;
    std::vector<std::uint8_t> output_;
};

class FakeFactory : public qx::rt::RaytraceFactory {
public:
    explicit FakeFactory(Journal& journal) : journal_(journal) {}
    std::unique_ptr<qx::rt::SceneGeometry> createScene() override
    {
        journal_.add("factory.createScene");
        if (journal_.onCreateScene)
            journal_.onCreateScene();
        return std::unique_ptr<qx::rt::SceneGeometry>(new FakeScene(journal_));
    }
    std::unique_ptr<qx::rt::RenderCalculator> createCalculator() override
    {
        const std::uint32_t index = next_++;
        calculators.push_back(new FakeCalculator(journal_, index));
        return std::unique_ptr<qx::rt::RenderCalculator>(calculators.back());
    }

    // Not owned; valid until the test releases them.
    std::vector<FakeCalculator*> calculators;

private:
    Journal& journal_;
    std::uint32_t next_ = 0;
};

// A microsecond counter that moves on by a fixed step at every read, safe
// from several threads: a worker alone measures one step per frame.
class StepClock : public qx::Clock {
public:
    explicit StepClock(std::int64_t stepUs) : step_(stepUs) {}
    std::int64_t counter() const override { return now_.fetch_add(step_); }
    std::int64_t frequency() const override { return 1000000; }

private:
    std::int64_t step_;
    mutable std::atomic<std::int64_t> now_{0};
};

// The graphics context that the application lends, not available here: the
// test draws headless and swaps once per shown frame.
class CountingContext : public GraphicsContext {
public:
    bool makeCurrent() override { return true; }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override
    {
        ++swaps;
        return true;
    }
    bool isAvailable() override { return false; }
    int majorVersion() override { return 0; }
    int minorVersion() override { return 0; }
    bool hasProfile(int) override { return false; }

    int swaps = 0;
};

// A shown frame's marks: the camera time and the matrix time it was rendered
// with.
struct Shown {
    std::uint32_t cameraMs;
    std::uint32_t matrixMs;
};

class PathTracer : public ::testing::Test {
protected:
    PathTracer()
    {
        // The engine reads "scene_korrad.xml" below the media folder's
        // "data"; a settings file alone loads as a scene without parts.
        const std::string dataDir = read_.path() + "media/desktop/rhx_benchmarkdata/data/";
        std::filesystem::create_directories(dataDir);
        std::ofstream(dataDir + "scene_korrad.xml")
            << "<?xml version=\"1.0\"?>\n<ZMT_SCENE_SETTINGS></ZMT_SCENE_SETTINGS>\n";
        qx::gl::ScreenRenderer::setDumpCounter(0);
    }

    // A test object over fresh fakes.
    std::unique_ptr<RaytraceRHX> makeTest()
    {
        factory_ = new FakeFactory(journal_);
        return std::unique_ptr<RaytraceRHX>(
            new RaytraceRHX(std::unique_ptr<qx::rt::RaytraceFactory>(factory_)));
    }

    std::string config(const std::string& rawConfig, int configIndex = 0) const
    {
        return plugtest::descriptorJson(RaytraceRHX::kTestId, configIndex, read_.path(), write_.path(),
                                        rawConfig);
    }

    // The marks of the dumped frames, in the order shown.
    std::vector<Shown> shownFrames() const
    {
        std::vector<Shown> shown;
        for (const std::string& name : write_.files()) {
            const std::string bytes = plugtest::readFile(write_.path() + name);
            const qx::PNG::Image image = qx::PNG::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size(), name, false);
            EXPECT_EQ(1024, image.width());
            EXPECT_EQ(576, image.height());
            Shown marks;
            std::memcpy(&marks.cameraMs, image.pixels(), 4);
            std::memcpy(&marks.matrixMs, image.pixels() + 4, 4);
            shown.push_back(marks);
        }
        return shown;
    }

    plugtest::TempDir read_;
    plugtest::TempDir write_;
    Journal journal_;
    FakeFactory* factory_ = nullptr;
};

} // namespace pathtest
