/*
 * Runs a scripted OpenCL image graph frame by frame and scores the time its queues take.
 * appInitialize loads the scene, turns its variables into raw pointers and builds the programs;
 * appRun then alternates runFrame and readBack, and appTerminate releases what is held. The raw
 * pointers come out of the script session and are dropped together with it. Script calls after
 * loading go through runFrameScript, which charges them to a common allowance, and breaches of the
 * scene contract end in sceneFault, which throws with the scene's file name.
 */
#include "videofilter_app.h"

#include "gauss_filter.h"
#include "image_commands.h"
#include "image_nodes.h"
#include "node.h"
#include "oclQueue.h"
#include "script_session.h"
#include "transform_node.h"
#include "video_node.h"

#include <qx/cancel.h>
#include <qx/cl/memory.h>
#include <qx/files.h>
#include <qx/png.h>
#include <qx/screenrenderer.h>

#include <zo/format.h>
#include <zo/log.h>

#include <GL/gl.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>

const char* const VideoProc::kTestId = "ocl_videofilter";
const char* const VideoProc::kSceneFolder = "media/desktop/videoProc/";
const char* const VideoProc::kUnit = "frames/sec";

VideoProc::VideoProc() = default;

VideoProc::~VideoProc()
{
    // holding_ is set as init starts and cleared as appTerminate ends, so a test that never
    // initialised or was already released has nothing to do here.
    if (!holding_)
        return;
    // An exception leaving a destructor would end the process, so a failed release is logged
    // instead.
    try {
        appTerminate();
    } catch (...) {
        zo::log::Logger::log(zo::log::kError, "VideoProc: releasing an unrun test failed");
    }
}

void VideoProc::sceneFault(const std::string& what) const
{
    throw std::runtime_error("Scene " + std::string(kSceneFolder) + sceneName_ + ": " + what);
}

Variant VideoProc::valueOf(const std::string& token)
{
    // A script that yields nothing gives an empty Variant, so callers expecting a pointer report
    // the variable by name instead of reading a missing element.
    std::vector<Variant> values = runFrameScript(token);
    return values.empty() ? Variant() : values.front();
}

std::vector<Variant> VideoProc::runFrameScript(const std::string& source)
{
    // The session's limit on one call is checked first; the call is then added to the run's
    // totals, which may reach 64 times that limit. With a limit of 1000 tokens, the run fails once
    // its total passes 64000.
    std::vector<Variant> values = session_->run(source);
    const ScriptSession::Budget& budget = session_->budget();
    if (session_->budgetExhausted())
        sceneFault("\"" + source + "\" ran past its budget of " + std::to_string(budget.tokens) +
                   " tokens or " + std::to_string(budget.characters) + " characters");
    if (!session_->refusal().empty())
        sceneFault(session_->refusal());
    runTokens_ += session_->tokensRead();
    runCharacters_ += session_->charactersRead();
    if (runTokens_ > kRunScriptBudgets * budget.tokens ||
        runCharacters_ > kRunScriptBudgets * budget.characters)
        sceneFault("the scene's calls during the run went past their budget of " +
                   std::to_string(kRunScriptBudgets * budget.tokens) + " tokens or " +
                   std::to_string(kRunScriptBudgets * budget.characters) + " characters");
    return values;
}

bool VideoProc::appInitialize()
{
    // Set before anything is acquired, so that an init that throws halfway is still cleaned up by
    // the destructor.
    holding_ = true;
    const std::string& readPath = descriptor_.env().readPath();

    initQueuePool(*contexts_);
    // One queue is created whatever the scene asks for; readBack relies on queue 0.
    createQueue(false);

    // The scene is read and checked before the programs are built: its
    // faults end init before the longest step.
    registry_.reset(new CommandRegistry);
    registerGraphCommands(*registry_, imageGraphKinds());
    session_.reset(new ScriptSession(registry_.get()));

    sceneName_ = descriptor_.rawConfigString("scene");
    std::uint64_t sceneBytes = 0;
    std::unique_ptr<std::istream> sceneFile =
        qx::openInputFileWithSize(readPath, kSceneFolder + sceneName_, sceneBytes);
    // The size is known from opening the file, so an oversized script is refused before it is read
    // into memory.
    if (sceneBytes > kMaxSceneBytes)
        sceneFault("the script has " + std::to_string(sceneBytes) + " bytes, more than " +
                   std::to_string(kMaxSceneBytes));
    // Loading bypasses runFrameScript, so its tokens are held to the session's own budget and not
    // added to the run's totals.
    session_->run(qx::readAll(*sceneFile));
    sceneFile.reset();
    if (session_->budgetExhausted())
        sceneFault("the script ran past its token budget while loading");
    if (!session_->refusal().empty())
        sceneFault(session_->refusal());

    const Variant frameId = valueOf("$frameId");
    const Variant resultImage = valueOf("$resultImage");
    const Variant preFrame = valueOf("$preFrame");
    const Variant queueCount = valueOf("$queueCount");

    // The outer pointer is null when the Variant holds another type, and the cast gives null when
    // the attribute is of another kind; both end in the same fault below.
    NodeAttribute* const* frameAttribute = frameId.get<NodeAttribute*>();
    frameId_ = frameAttribute ? dynamic_cast<ValueAttribute<float>*>(*frameAttribute) : nullptr;
    if (!frameId_)
        sceneFault("$frameId does not hold a ValueAttribute<float> attribute");
    NodeAttribute* const* imageAttribute = resultImage.get<NodeAttribute*>();
    resultImage_ = imageAttribute ? dynamic_cast<ImageAttribute*>(*imageAttribute) : nullptr;
    if (!resultImage_)
        sceneFault("$resultImage does not hold an image attribute");
    if (!resultImage_->image)
        sceneFault("the result image has no OpenCL image");
    // Optional: without a function here, runFrame skips the per-frame call.
    ScriptFunction* const* function = preFrame.get<ScriptFunction*>();
    preFrame_ = function ? *function : nullptr;

    const int wanted = variantToInt(queueCount);
    if (wanted > kMaxQueues)
        sceneFault("$queueCount " + std::to_string(wanted) + " is above " + std::to_string(kMaxQueues));

    buildTransformProgram(readPath, binary_);
    buildMixProgram(readPath, binary_);
    buildMaskProgram(readPath, binary_);
    buildInvertColorProgram(readPath, binary_);
    buildConvertColorProgram(readPath, binary_);
    buildGaussPrograms(readPath, binary_);
    buildTargetMatchingProgram(readPath, binary_);
    buildMosaicProgram(readPath, binary_);
    buildYuvToRgbaProgram(readPath, binary_);

    // Tuning concerns the Gauss kernels, so it has to follow the builds above.
    if (warmup_) {
        createQueue(true);
        tuneGaussKernels();
    }
    // The :: is needed because the local Variant queueCount hides the pool's function. Existing
    // queues count: with one present, a wanted number of 3 adds two, and zero or a negative number
    // adds none.
    while (::queueCount() < wanted)
        createQueue(false);

    // The host frame and the presenter are sized once from these, which is why readBack insists
    // that the image keeps its size.
    width_ = int(resultImage_->image->width);
    height_ = int(resultImage_->image->height);
    hostFrame_.reset(new qx::PNG::Image(width_, height_, qx::PNG::Image::RGBA));

    presenter_ = createPresenter(width_, height_, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, dump_);
    return true;
}

void VideoProc::finishAndClearQueues()
{
    const int count = queueCount();
    for (int q = 0; q < count; ++q) {
        OClQueue* queue = queueAt(q);
        // Each queue is waited for before it is cleared, since its commands may still be using the
        // memory they were given.
        queue->finish();
        queue->clear();
    }
}

// One pass sets the pass number, lets the script prepare, records work by updating the root node
// and then executes it on the pool's queues. A step that breaks the scene contract throws, which
// ends the run.
void VideoProc::runFrame(int frame, int passCount, ValueAttribute<int>& passId, qx::Timer& compute)
{
    if (preFrame_)
        runFrameScript("#call $preFrame");
    for (int pass = 0; pass < passCount; ++pass) {
        // Set before $prePass runs, so that the script can read the current pass number.
        passId.value = pass;
        runFrameScript("#call $prePass");
        // Looked up again in each pass, because $prePass may have changed it.
        const Variant root = valueOf("$rootNode");
        Node* const* node = root.get<Node*>();
        rootNode_ = node ? *node : nullptr;
        if (!rootNode_)
            sceneFault("$rootNode does not hold a node");
        frameId_->value = float(frame);
        // Rethrown through sceneFault so that the text also names the scene file; other exception
        // types pass through unchanged.
        try {
            rootNode_->update();
        } catch (const SceneError& e) {
            sceneFault(e.what());
        }

        // The timer covers flushing and waiting, not scripts or recording. The queues are all
        // flushed before the first wait, so none has to idle until another has finished.
        compute.start();
        const int count = queueCount();
        for (int q = 0; q < count; ++q)
            queueAt(q)->flush();
        finishAndClearQueues();
        compute.stop();
        const std::string dropped = poolFirstError();
        if (!dropped.empty())
            sceneFault("a queue dropped its work: " + dropped);
    }
}

void VideoProc::readBack()
{
    // Checked on each frame, because scripts run since init could have replaced or resized the
    // image, while the host frame still has init's size.
    const qx::cl::Image2D* image = resultImage_->image.get();
    if (!image)
        sceneFault("the result image lost its OpenCL image");
    if (int(image->width) != width_ || int(image->height) != height_)
        sceneFault("the result image changed its size from " + std::to_string(width_) + " x " +
                   std::to_string(height_) + " to " + std::to_string(image->width) + " x " +
                   std::to_string(image->height));
    OClQueue* queue = queueAt(0);
    queue->addReadImage(resultImage_->image.get(), hostFrame_->data(), false);
    // The result is held until the queue has been waited for and cleared, so that a failed read
    // does not leave the queue filled when the fault is thrown.
    const bool flushed = queue->flush();
    queue->finish();
    queue->clear();
    if (!flushed)
        sceneFault("reading the result image failed: " + queue->firstError());
}

void VideoProc::appRun()
{
    qx::Timer compute(*clock_);
    // The variable lookups of init were charged as well; zeroing here gives the run its full
    // allowance.
    runTokens_ = 0;
    runCharacters_ = 0;
    const int frameCount = variantToInt(valueOf("$frameCount"));
    const int passCount = variantToInt(valueOf("$passCount"));
    const Variant passIdValue = valueOf("$passId");
    const std::string countFault = runCountFault(frameCount, passCount);
    if (!countFault.empty())
        sceneFault(countFault);
    NodeAttribute* const* passAttribute = passIdValue.get<NodeAttribute*>();
    auto* passId = passAttribute ? dynamic_cast<ValueAttribute<int>*>(*passAttribute) : nullptr;
    if (!passId)
        sceneFault("$passId does not hold a ValueAttribute<int> attribute");

    const tfw::Environment& env = descriptor_.env();
    // Cancellation is looked at between frames, so this check does not interrupt a frame that has
    // begun.
    for (int frame = 0; frame < frameCount && !isCancelled(); ++frame) {
        runFrame(frame, passCount, *passId, compute);
        readBack();
        presenter_->updateTile(0, 0, hostFrame_->data());
        presenter_->render(env.width(), env.height());
        if (graphicsContext_ && !noGraphics_)
            graphicsContext_->swapBuffers();
        progress_.store(float(frame) / float(frameCount), std::memory_order_relaxed);
    }

    tfw::Result& result = resultGroup_.results().at(0);
    result.setScore(score(frameCount, compute.elapsedMs()));
    result.setUnit(kUnit);
    result.computeResult().setIterationCount(frameCount);
    logRunTimes(frameCount, compute.elapsedMs(), compute.elapsedMs());
}

std::string VideoProc::runCountFault(int frameCount, int passCount)
{
    if (frameCount > kMaxFrames)
        return "$frameCount " + std::to_string(frameCount) + " is above " + std::to_string(kMaxFrames);
    if (passCount > kMaxPasses)
        return "$passCount " + std::to_string(passCount) + " is above " + std::to_string(kMaxPasses);
    // The single caps together would still allow 100000 x 64 = 6400000 passes, so the product has
    // its own limit: 100000 x 10 is accepted, 100000 x 11 is not. Zero and negative counts are no
    // fault, as the loops then do nothing.
    if (frameCount > 0 && passCount > 0 && std::int64_t(frameCount) * passCount > kMaxRunPasses)
        return "$frameCount x $passCount (" + std::to_string(frameCount) + " x " + std::to_string(passCount) +
               ") is above " + std::to_string(kMaxRunPasses) + " passes";
    return std::string();
}

float VideoProc::score(int frameCount, std::int64_t computeMs)
{
    // This also keeps the division below away from zero. 100 frames in 2500 ms score 40.
    if (computeMs < 1)
        return 0.0f;
    return float(frameCount) * 1000.0f / float(computeMs);
}

void VideoProc::appTerminate()
{
    // Work still queued may read images of the scene or write the host
    // frame: let it end before they go. A stopped test's queues wait only
    // for their host transfers: under the test's own cancel scope a wait for
    // a first launch's compile ends at once and gives the device work up.
    const qx::CancelScope scope(cancelled_);
    // Init may have failed before the pool existed.
    if (hasQueuePool()) {
        for (int q = 0; q < queueCount(); ++q) {
            // A failing wait must not keep the remaining queues from being cleared or the members
            // below from being released.
            try {
                queueAt(q)->finish();
            } catch (...) {
            }
            queueAt(q)->clear();
        }
    }
    // The raw pointers are cleared before the session they came from. The session was given the
    // registry's address, so it goes before the registry; the pool goes last, after the scene
    // whose OpenCL objects use its context.
    preFrame_ = nullptr;
    rootNode_ = nullptr;
    frameId_ = nullptr;
    resultImage_ = nullptr;
    session_.reset();
    hostFrame_.reset();
    registry_.reset();
    presenter_.reset();
    releaseQueuePool();
    // Reached when the steps above have succeeded; otherwise the destructor tries the release
    // again.
    holding_ = false;
}
