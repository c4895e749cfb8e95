// The video source node on PoCL with the engine's Theora reader: what one
// frame queues, the buffers and their reuse, "timers.txt" in the current
// folder with a scripted clock, "yuvToRgba" against the reader's own RGBA
// conversion, inert videos, the engine folders given back after the video
// opens, and the videos of the assembled data folder.

#include <ocl_videofilter/video_node.h>
#include "videofilter_cl_support.h"
#include "videofilter_graph_support.h"

#include <qx/files.h>
#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_theora.h>

#include <zo/json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vftest;

namespace {

// Relative to the read path and ending in a slash, so a file name can be appended directly.
const char* const kVideoFolder = "media/desktop/videoProc/";

// The current folder moved to a folder of the test, and back.
class CurrentFolder {
public:
    // The old folder is stored before the body changes it; the destructor depends on that order.
    explicit CurrentFolder(const std::string& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

class VideofilterVideo : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        buildYuvToRgbaProgram(plugtest::dataReadPath(), false);
        // VideoNode is given bare file names, so pointing the read path at the temporary folder
        // makes it find the videos generated there.
        qx::Paths::instance()->readPath = dir_.path();
        // Eight frames at 10 per second last 0.8 seconds, so the times up to 0.75 used below stay
        // within the video.
        makeVideo("tiny.ogg", {"--width", "48", "--height", "32", "--fps", "10", "--frames", "8"});
    }
    void TearDown() override
    {
        NodeFixture::TearDown();
        // The paths object is shared by the whole process, so a path left set would reach later
        // tests.
        qx::Paths::instance()->readPath.clear();
    }

    // Options are joined with spaces and go through the shell unquoted, so neither they nor the
    // path may contain spaces. A failed ASSERT leaves only this helper; the calling test carries
    // on.
    void makeVideo(const std::string& name, const std::vector<std::string>& options)
    {
        std::string command = std::string(VIDEOMAKER) + " --output " + dir_.path() + kVideoFolder + name;
        for (const std::string& option : options)
            command += " " + option;
        std::filesystem::create_directories(dir_.path() + kVideoFolder);
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }

    // A node of the video with its time, output and queue slots filled.
    std::unique_ptr<VideoNode> videoNode(const std::string& name, ImageAttribute* output, float time,
                                         const qx::Clock& clock = qx::monotonicClock())
    {
        std::unique_ptr<VideoNode> node(new VideoNode(name, budget_, clock));
        node->setAttribute(0, output);
        node->setAttribute(1, value<ValueAttribute<float>>(time));
        node->setAttribute(2, value<ValueAttribute<int>>(0));
        return node;
    }
    // Slot 1 has to hold the float attribute that videoNode() put there, as the cast is not
    // checked.
    static void setTime(VideoNode& node, float time)
    {
        static_cast<ValueAttribute<float>*>(node.getAttribute(1))->value = time;
    }
    // Converts the frame the reader currently stands on, so it belongs after process(), which
    // moves the video to its time.
    static Pixels readerRgba(VideoNode& node)
    {
        Pixels rgba(std::size_t(node.video().GetWidth()) * std::size_t(node.video().GetHeight()) * 4);
        node.video().GetRGBA(rgba.data());
        return rgba;
    }

    // Shared by the nodes of one test, so what they take adds up; each test starts with a new one.
    std::shared_ptr<PixelBudget> budget_ = std::make_shared<PixelBudget>();
    // Has to be declared before here_, which uses its path. Members are destroyed in reverse
    // order, so the current folder moves back before this folder's object goes.
    plugtest::TempDir dir_;
    // "timers.txt" goes to the current folder.
    CurrentFolder here_{dir_.path()};
};

TEST_F(VideofilterVideo, FramesMatchTheReadersRgbaAndReuseTheirBuffers)
{
    ImageAttribute* output = imageAttribute(48, 32);
    auto node = videoNode("tiny.ogg", output, 0.0f);
    ASSERT_EQ(48, node->video().GetWidth());
    ASSERT_EQ(32, node->video().GetHeight());

    std::array<qx::cl::Buffer*, 3> first{};
    // At 10 frames per second these times fall within frames 0, 2, 4 and 7.
    for (const float time : {0.0f, 0.25f, 0.45f, 0.75f}) {
        SCOPED_TRACE(time);
        setTime(*node, time);
        node->process();
        // Three plane writes and the launch. The count stays at four in each pass because
        // runAndRead empties the queue at the end.
        ASSERT_EQ(4u, queue_->items.size());
        unsigned char* planes[3];
        int strides[3], xHalved, yHalved;
        ASSERT_TRUE(node->video().GetYUVPlanes(&planes[0], &planes[1], &planes[2], &strides[0], &strides[1],
                                               &strides[2], &xHalved, &yHalved));
        // The sizes follow the reader's strides, which may exceed the picture's width: for 32
        // rows, the luma stride times 32 and each chroma stride times 16.
        const std::array<std::size_t, 3> sizes = planeBufferSizes(32, strides[0], strides[1], strides[2]);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(sizes[std::size_t(p)], node->planeBuffer(p)->size);
            const auto& write = *static_cast<const OClWriteBuffer*>(queue_->items[std::size_t(p)].get());
            EXPECT_EQ(node->planeBuffer(p), write.buffer);
            // The queued write points straight into the reader's plane, not at a copy, so the
            // plane must stay valid until the queue has run.
            EXPECT_EQ(planes[p], write.host);
            // The first pass records the buffers; later passes must find the same pointers, which
            // shows that they are reused.
            if (time == 0.0f)
                first[std::size_t(p)] = node->planeBuffer(p);
            EXPECT_EQ(first[std::size_t(p)], node->planeBuffer(p)) << "plane " << p << " re-created";
        }
        const OClKernel& launch = kernelItem(*queue_, 3);
        EXPECT_EQ(VideoKernels::yuvToRgba, launch.kernel);
        EXPECT_EQ(48u, launch.global.x());
        EXPECT_EQ(32u, launch.global.y());
        EXPECT_EQ(strides[1], *launch.args.at(5).get<int>());
        EXPECT_EQ(readerRgba(*node), runAndRead(output));
    }
    EXPECT_EQ(4u, node->timers().entries().begin()->second.samples.size());
}

TEST_F(VideofilterVideo, OutputsOfOtherSizesAreWrittenOnlyWhereBothHavePixels)
{
    const Pixels background = pattern(64, 40, 2);
    ImageAttribute* large = imageAttribute(64, 40, &background);
    auto node = videoNode("tiny.ogg", large, 0.3f);
    node->process();
    const Pixels frame = readerRgba(*node), result = runAndRead(large);
    for (std::size_t y = 0; y < 40; ++y)
        for (std::size_t x = 0; x < 64; ++x) {
            // The two images have different row lengths, 48 and 64 pixels, so each needs its own
            // index. Pixel (50, 5) is beyond the frame and must equal background pixel 5 * 64 +
            // 50.
            const std::uint8_t* expected =
                x < 48 && y < 32 ? &frame[(y * 48 + x) * 4] : &background[(y * 64 + x) * 4];
            ASSERT_TRUE(std::equal(expected, expected + 4, &result[(y * 64 + x) * 4])) << x << ", " << y;
        }

    ImageAttribute* small = imageAttribute(20, 10);
    // The time is unchanged, so the frame read above still applies; only the output slot differs
    // and is picked up by the next process().
    node->setAttribute(0, small);
    node->process();
    const Pixels cut = runAndRead(small);
    // The small image is a cut, not a scaled copy: row y holds the first 20 of the frame's 48
    // pixels.
    for (std::size_t y = 0; y < 10; ++y)
        ASSERT_TRUE(std::equal(&frame[y * 48 * 4], &frame[(y * 48 + 20) * 4], &cut[y * 20 * 4])) << y;
}

TEST_F(VideofilterVideo, NegativeTimesSkipAndTimerLinesAppend)
{
    // The same video under a second name gets a timer line of its own.
    std::filesystem::copy_file(dir_.path() + kVideoFolder + "tiny.ogg",
                               dir_.path() + kVideoFolder + "other.ogg");
    dir_.write("timers.txt", "earlier.ogg 17 \n");
    ImageAttribute* output = imageAttribute(48, 32);
    {
        // Host times of 812, 640 and 655 us between the timer's start and
        // stop; the steps between frames are not counted.
        plugtest::ScriptedClock clock(3, {812, 1, 640, 1, 655});
        auto timed = videoNode("tiny.ogg", output, 0.0f, clock);
        // Three of the four times are shown, giving 3 * 4 = 12 queue items. The negative one must
        // not read the clock either, or the scripted steps would shift and the later samples would
        // not be 640 and 655.
        for (const float time : {0.0f, -1.0f, 0.3f, 0.6f}) {
            setTime(*timed, time);
            timed->process();
        }
        EXPECT_EQ(12u, queue_->items.size());
        auto idle = videoNode("other.ogg", output, -0.5f);
        idle->process();
        EXPECT_EQ(12u, queue_->items.size());
        // A negative time returns before the plane buffers are created, not merely before they are
        // queued.
        EXPECT_EQ(nullptr, idle->planeBuffer(0));
        EXPECT_TRUE(idle->timers().entries().begin()->second.samples.empty());
        // Destroying a node writes its timer lines, so the order of these two resets sets the
        // order in the file. A video without samples still leaves its name and a space.
        timed.reset();
        idle.reset();
    }
    EXPECT_EQ("earlier.ogg 17 \ntiny.ogg 812 640 655 \nother.ogg \n",
              plugtest::readFile(dir_.path() + "timers.txt"));
}

TEST_F(VideofilterVideo, InertVideosAndBadSlotsRaiseTheSceneError)
{
    makeVideo("chroma444.ogg", {"--width", "32", "--height", "16", "--frames", "2", "--format", "444"});
    makeVideo("headers.ogg", {"--width", "32", "--height", "16", "--headers-only"});
    dir_.write(std::string(kVideoFolder) + "noise.ogg", std::string(5000, '\x5a'));
    ImageAttribute* output = imageAttribute(48, 32);
    const struct {
        const char* name;
        const char* error;
    } inert[] = {
        {"chroma444.ogg", "is refused: it is not 4:2:0"},
        {"headers.ogg", "has no frame to show"},
        {"noise.ogg", "is refused: it has no complete Theora headers"},
    };
    for (const auto& c : inert) {
        const char* name = c.name;
        // These videos construct without an error and are refused only when the node is processed,
        // whereas a missing file already throws from the constructor.
        auto node = videoNode(name, output, 0.5f);
        EXPECT_EQ(std::string("video node: the video ") + name + " " + c.error, sceneErrorOf(*node));
        EXPECT_TRUE(queue_->items.empty()) << name;
        EXPECT_EQ(nullptr, node->planeBuffer(0)) << name;
    }
    EXPECT_THROW(VideoNode("missing.ogg", budget_), RHX::FileNotExistsException);

    auto node = videoNode("tiny.ogg", output, 0.0f);
    node->setAttribute(2, value<ValueAttribute<int>>(4));
    EXPECT_EQ("video node: there is no queue 4", sceneErrorOf(*node));
    // The valid queue goes back in first, so the next error can come only from the time slot,
    // which now holds an int attribute.
    node->setAttribute(2, value<ValueAttribute<int>>(0));
    node->setAttribute(1, value<ValueAttribute<int>>(0));
    EXPECT_NE(std::string::npos, sceneErrorOf(*node).find("expected ValueAttribute<float>"));
    EXPECT_TRUE(queue_->items.empty());
}

// What a node holds is counted in budget pixels of 4 bytes before it is
// taken: the file before it is read, the decoder before it is created, the
// plane buffers on the first frame. With one pixel too few for a part, that
// part is refused naming the file and not counted, and nothing of it made.
TEST_F(VideofilterVideo, TheFileDecoderAndPlanesAreCountedBeforeTheyAreTaken)
{
    // Rounds up to whole budget pixels: 5 bytes count as 2.
    const auto pixels = [](std::uint64_t bytes) { return (bytes + 3) / 4; };
    const std::uint64_t fileBytes = std::filesystem::file_size(dir_.path() + kVideoFolder + "tiny.ogg");
    const std::uint64_t decoderBytes = RHX::TheoraDecoder::DecoderBytes(48, 32);
    ImageAttribute* output = imageAttribute(48, 32);
    std::uint64_t planeBytes = 0;
    {
        auto node = videoNode("tiny.ogg", output, 0.0f);
        // File and decoder are counted by the constructor, each rounded up by itself.
        EXPECT_EQ(pixels(fileBytes) + pixels(decoderBytes), budget_->taken());
        node->process();
        for (int p = 0; p < 3; ++p)
            planeBytes += node->planeBuffer(p)->size;
        // The planes are rounded once, as a sum. Three planes of 5 bytes would count as 4 pixels,
        // not as 3 times 2.
        EXPECT_EQ(pixels(fileBytes) + pixels(decoderBytes) + pixels(planeBytes), budget_->taken());
        // The queued writes hold plain pointers to the node's buffers, so they are dropped before
        // the node goes at the end of the block.
        queue_->clear();
    }

    const std::string past = " takes the scene's images, transforms and videos past 33554432 pixels";
    const struct {
        std::uint64_t before;
        std::uint64_t part;
        std::string refusal;
    } cases[] = {
        {0, pixels(fileBytes), "its file of " + std::to_string(fileBytes) + " bytes"},
        {pixels(fileBytes), pixels(decoderBytes),
         "its decoder of " + std::to_string(decoderBytes) + " bytes for a frame of 48 x 32"},
        {pixels(fileBytes) + pixels(decoderBytes), pixels(planeBytes),
         "its plane buffers of " + std::to_string(planeBytes) + " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        budget_ = std::make_shared<PixelBudget>();
        // Leaves room for the earlier parts and one pixel less than the tested one. With before =
        // 100 and part = 50 the filler is 33554432 - 149, so 49 pixels remain when the 50 are
        // asked for.
        const std::uint64_t filler = kMaxScenePixels - (c.before + c.part - 1);
        budget_->takeBytes("filler", "its bytes", filler * kBytesPerBudgetPixel);
        const std::string expected = "video node tiny.ogg: " + c.refusal + past;
        // The file and decoder refusals are thrown by the constructor and end in the catch; the
        // plane refusal appears only on processing and is checked inside the try. Both ways must
        // give the same text.
        try {
            auto node = videoNode("tiny.ogg", output, 0.0f);
            EXPECT_EQ(expected, sceneErrorOf(*node));
            EXPECT_EQ(nullptr, node->planeBuffer(0));
            EXPECT_TRUE(queue_->items.empty());
        } catch (const SceneRefusal& e) {
            EXPECT_EQ(expected, e.what());
        }
        // The node is already gone here, yet its earlier parts still count: destroying it gives
        // nothing back to the budget.
        EXPECT_EQ(filler + c.before, budget_->taken());
    }
}

// The node opens its video below the media folder and gives the engine's
// folders back, whether the video opens or is missing.
TEST_F(VideofilterVideo, OpensItsVideoInTheMediaFolderAndGivesTheEngineFoldersBack)
{
    // Neither folder holds the test's video, so the node can only find it by setting its own
    // folder for a time. The scope has to live until the last check.
    const RHX::GlobalsScope before("/before/read", "/before/write");
    ImageAttribute* output = imageAttribute(48, 32);
    auto node = videoNode("tiny.ogg", output, 0.0f);
    EXPECT_EQ(48, node->video().GetWidth());
    EXPECT_EQ("/before/read/", RHX::File::GetDataPath());
    EXPECT_EQ("/before/write/", RHX::File::GetRWDataPath());
    // The constructor leaves by an exception here, so the folders must be restored on that path
    // too.
    EXPECT_THROW(VideoNode("missing.ogg", budget_), RHX::FileNotExistsException);
    EXPECT_EQ("/before/read/", RHX::File::GetDataPath());
    EXPECT_EQ("/before/write/", RHX::File::GetRWDataPath());
}

TEST_F(VideofilterVideo, TheDataFolderHoldsTheTestsVideos)
{
    zo::JsonValue manifest;
    ASSERT_TRUE(manifest.fromString(plugtest::readFile(QCL_DATAFOLDER_MANIFEST)));
    std::vector<std::string> videos;
    const std::string prefix = std::string("data/qx/") + kVideoFolder;
    const zo::JsonValue& files = manifest["files"]["required"];
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = files[i]["path"].string();
        // The length test comes before substr, whose start would wrap round for a path shorter
        // than four characters. What is kept is the name after the prefix, as VideoNode expects
        // it.
        if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > 4 &&
            path.substr(path.size() - 4) == ".ogg")
            videos.push_back(path.substr(prefix.size()));
    }
    // Stops the test if the list is not complete; with an empty one the loop below would pass
    // without checking anything.
    ASSERT_EQ(3u, videos.size());

    // Replaces the temporary folder set in SetUp, so it must come before the nodes are made.
    qx::Paths::instance()->readPath = plugtest::dataReadPath();
    ImageAttribute* output = imageAttribute(512, 512);
    for (const std::string& name : videos) {
        SCOPED_TRACE(name);
        auto node = videoNode(name, output, 0.0f);
        EXPECT_EQ(512, node->video().GetWidth());
        EXPECT_EQ(512, node->video().GetHeight());
        for (const float time : {0.0f, 1.2f}) {
            setTime(*node, time);
            node->process();
            EXPECT_EQ(readerRgba(*node), runAndRead(output));
        }
    }
}

} // namespace
