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
// script file may not be larger than kMaxSceneBytes, and may not spend its
// token budget or be refused a size (image_commands.h) while loading: these
// and the variables init reads are checked before the programs are built;
// "$queueCount", "$passCount", "$frameCount" and frames x passes have caps;
// a call of "$preFrame" or "$prePass" that spends its token budget or is
// refused a size, per-frame calls that together spend kRunScriptBudgets
// budgets in one run, a flush that dropped work and a node's scene error
// fail the run. Other errors inside the scene's own
// functions are printed by the script session and the run goes on. A frame
// count of 0 or below runs no frame (score 0).
//
// The process-wide queue pool is released by appTerminate, which also runs
// when a test is destroyed after init without a run.

#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Caps on what a downloaded scene asks for; the data folder's scene
    // (about 8 kB, 100 frames of 2 passes, a few dozen tokens a frame) is
    // far below each.
    static const int kMaxQueues = 64;
    static const int kMaxPasses = 64;
    static const int kMaxFrames = 100000;
    static const std::int64_t kMaxRunPasses = 1000000; // frames x passes
    static const std::uint64_t kMaxSceneBytes = 4u << 20;
    // The per-frame calls of one run together may spend this many times the
    // session's budget of one call.
    static const std::size_t kRunScriptBudgets = 64;

    VideoProc();
    // Releases what a test initialised but never ran still holds.
    ~VideoProc() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    // The clock of the compute timer; it must outlive the test. Set before run.
    void useClock(const qx::Clock& clock) { clock_ = &clock; }

    // What is wrong with a run of frameCount frames of passCount passes
    // (kMaxFrames, kMaxPasses, kMaxRunPasses), empty when nothing is.
    static std::string runCountFault(int frameCount, int passCount);
    // Frames per second of computeMs; 0 below one millisecond.
    static float score(int frameCount, std::int64_t computeMs);

    ScriptSession* session() const { return session_.get(); }

private:
    [[noreturn]] void sceneFault(const std::string& what) const;
    // The one value of a one-token script.
    Variant valueOf(const std::string& token);
    // Runs a script of the frame loop, charging the run's budget of
    // per-frame scripts; a call that spends its budget fails the run.
    std::vector<Variant> runFrameScript(const std::string& source);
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

    std::size_t runTokens_ = 0;
    std::size_t runCharacters_ = 0;
    std::string sceneName_;
    int width_ = 0;
    int height_ = 0;
    bool holding_ = false;
    const qx::Clock* clock_ = &qx::monotonicClock();
};
