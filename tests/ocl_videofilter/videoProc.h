#pragma once
// The video-processing test. A scene script from the data folder
// ("media/desktop/videoProc/" + the "scene" option) builds a graph of image
// nodes; every frame runs "$preFrame" once and then "$passCount" passes, each
// of which runs "$prePass", updates "$rootNode" (recording OpenCL work) and
// executes the pool's queues. The result image is read back, presented and
// counted. Score: frames per second of the time spent executing the queues
// (0 when that time is below one millisecond), unit "frames/sec".
//
// The scene contract is checked, and every breach ends init or run with
// FAILED results whose text names the scene file: "$frameId" must hold a
// ValueAttribute<float>, "$passId" a ValueAttribute<int>, "$resultImage" an
// ImageAttribute with an image that keeps its size, "$rootNode" a node; the
// scene may not spend its token budget while loading; "$queueCount" and
// "$passCount" have caps; a flush that dropped work and a node's scene error
// fail the run. Errors inside the scene's own functions are printed by the
// script session and the run goes on.
//
// The process-wide queue pool is released by appTerminate, which also runs
// when a test is destroyed after init without a run.

#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <memory>
#include <string>

namespace qx {
namespace gl {
class ScreenRenderer;
}
namespace PNG {
class Image;
}
} // namespace qx

class CommandRegistry;
class ScriptSession;
class ScriptFunction;
class Node;
class ImageAttribute;
class Variant;
template <typename T> class ValueAttribute;

class VideoProc : public qx::TestBaseCL {
public:
    static const char* const kTestId;
    static const char* const kSceneFolder;
    static const char* const kUnit;
    static const int kMaxQueues = 64;
    static const int kMaxPasses = 64;

    VideoProc();
    // Releases what a test initialised but never ran still holds.
    ~VideoProc() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    // The clock of the compute timer; it must outlive the test. Set before run.
    void useClock(const qx::Clock& clock) { clock_ = &clock; }

    // Frames per second of computeMs; 0 below one millisecond.
    static float score(int frameCount, std::int64_t computeMs);

    ScriptSession* session() const { return session_.get(); }

private:
    [[noreturn]] void sceneFault(const std::string& what) const;
    // The one value of a one-token script.
    Variant valueOf(const std::string& token);
    void runFrame(int frame, int passCount, ValueAttribute<int>& passId, qx::Timer& compute);
    void readBack();
    void finishAndClearQueues();

    std::unique_ptr<qx::gl::ScreenRenderer> presenter_;
    std::unique_ptr<qx::PNG::Image> hostFrame_;
    std::unique_ptr<CommandRegistry> registry_;
    std::unique_ptr<ScriptSession> session_;
    ScriptFunction* preFrame_ = nullptr;
    Node* rootNode_ = nullptr;
    ValueAttribute<float>* frameId_ = nullptr;
    ImageAttribute* resultImage_ = nullptr;

    std::string sceneName_;
    int width_ = 0;
    int height_ = 0;
    bool holding_ = false;
    const qx::Clock* clock_ = &qx::monotonicClock();
};
