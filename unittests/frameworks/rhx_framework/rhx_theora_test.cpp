// The engine's Ogg Theora reader on videos written by the video maker and by
// ffmpeg's libtheora encoder, both run as child processes; frames are
// checked against ffmpeg's raw decode of the same files.

#include <frame_pattern.h>
#include <qx/png.h>
#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_theora.h>

#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds a handful of small Theora videos once for the suite, opens them by bare name through the
// engine's reader and asks for frames by time. The maker's pattern carries its frame number in the
// picture, so a test can read back which frame a request left on show. Other tests patch header
// bytes to claim large frames, compare the decoded planes with a raw reference, or feed tiny
// planes straight to the RGBA conversion, which needs no file. A request answers 1 for a newly
// decoded frame, 0 when the current one stays and -1 for a video that cannot play.
const int kChildTimeoutMs = 60000;

// The tests share one folder of videos and some add files of their own to it (patched headers, PNG
// pictures, raw decodes), so a new test must pick names that no other one uses.
class RhxTheora : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Held through a static pointer because gtest makes a new fixture object for each test,
        // while the videos must outlive them all.
        videos_ = new qcltest::TempDir("rhx_theora");
        const std::string dir = videos_->path() + "/";
        struct Video {
            const char* name;
            std::vector<std::string> options;
        } const made[] = {
            {"onefps.ogv", {"--width", "100", "--height", "60", "--fps", "1", "--frames", "5"}},
            {"other_first.ogv",
             {"--width", "64", "--height", "48", "--fps", "1", "--frames", "3", "--other-first-stream"}},
            {"f422.ogv", {"--width", "64", "--height", "48", "--frames", "2", "--format", "422"}},
            {"f444.ogv", {"--width", "64", "--height", "48", "--frames", "2", "--format", "444"}},
            {"headers.ogv", {"--width", "64", "--height", "48", "--headers-only"}},
            {"maker.ogv", {"--width", "176", "--height", "144", "--fps", "1", "--frames", "12"}},
        };
        for (const Video& v : made) {
            std::vector<std::string> argv = {VIDEOMAKER, "--output", dir + v.name};
            argv.insert(argv.end(), v.options.begin(), v.options.end());
            // ASSERT_EQ returns from this function at the first failure, so the log read into the
            // message is that of the run that failed, and the videos after it are not made.
            const qcltest::CommandResult r = qcltest::runCommand(argv, kChildTimeoutMs, dir + "maker.log");
            ASSERT_EQ(0, r.exitCode) << v.name << ": " << videos_->read("maker.log");
        }
        // A height of 120 is not a multiple of 16, so the coded frame is 128 rows high and the
        // comparison has to go by the picture rectangle instead of the whole plane.
        const qcltest::CommandResult r =
            qcltest::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=1", "-frames:v", "12", "-pix_fmt", "yuv420p",
                                 "-c:v", "libtheora", "-q:v", "7", "-y", dir + "ffmpeg.ogv"},
                                kChildTimeoutMs, dir + "ffmpeg.log");
        ASSERT_EQ(0, r.exitCode) << videos_->read("ffmpeg.log");
    }
    static void TearDownTestSuite()
    {
        delete videos_;
        // Cleared so that SetUp's check notices a suite without its folder instead of using a
        // dangling pointer.
        videos_ = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // folder without a check of their own.
        ASSERT_NE(nullptr, videos_);
        // The scope needs the path, which is not known when the fixture is constructed, hence the
        // optional. It ends with the fixture object, so each test starts with a fresh one.
        folders_.emplace(videos_->path());
    }

    // The pattern's frame number in the video's current frame.
    static int shownFrame(RHX::TheoraVideo& video)
    {
        unsigned char *y, *cb, *cr;
        int ys, cbs, crs, xdec, ydec;
        // No expected frame number is negative, so a video that hands out no planes fails the
        // caller's comparison instead of being read through unset pointers.
        if (!video.GetYUVPlanes(&y, &cb, &cr, &ys, &cbs, &crs, &xdec, &ydec))
            return -2;
        const th_info& info = video.Decoder().Info();
        // The planes start at the corner of the coded frame, so the picture begins pic_y rows down
        // and pic_x samples in. The cast to long keeps the row offset signed, as the stride is a
        // signed int.
        return videomaker::readPatternFrameNumber(y + static_cast<long>(info.pic_y) * ys + info.pic_x, ys,
                                                  static_cast<int>(info.pic_width),
                                                  static_cast<int>(info.pic_height));
    }

    static qcltest::TempDir* videos_;
    std::optional<RHX::GlobalsScope> folders_;
};

qcltest::TempDir* RhxTheora::videos_ = nullptr;

TEST_F(RhxTheora, OneFramePerSecondTimeline)
{
    RHX::TheoraVideo video("onefps.ogv");
    EXPECT_EQ(112, video.GetWidth()); // a 100x60 picture in 16-pixel blocks
    EXPECT_EQ(64, video.GetHeight());
    // The result is 1 before the first DecodeUntil, the same value that a newly decoded frame
    // gives.
    EXPECT_EQ(1, video.GetLastResult());
    // Frame k ends at k + 1, and decoding goes on while the request is more than 0.5 past the
    // current end. After frame 0, 1.4 is 0.4 past 1.0 and keeps it, and 1.6 is 0.6 past and brings
    // frame 1. From its end 2.0, the request 3.7 decodes frame 2 (end 3.0, still 0.7 short) and
    // stops at frame 3.
    struct Step {
        float seconds;
        int result;
        int frame;
    } const steps[] = {
        {0.0f, 1, 0},
        {1.4f, 0, 0}, // within half a second of the frame's end time 1.0
        {1.6f, 1, 1},
        {3.7f, 1, 3}, // skips frame 2
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, video.DecodeUntil(s.seconds, false)) << s.seconds;
        EXPECT_EQ(s.result, video.GetLastResult()) << s.seconds;
        EXPECT_EQ(s.frame, shownFrame(video)) << s.seconds;
    }
    // The current frame ends at 4.0, later than the 3.7 asked for, so without the force flag this
    // call would return 0.
    EXPECT_EQ(1, video.DecodeUntil(3.7f, true)); // forced
}

TEST_F(RhxTheora, LoopsOnceTheDurationIsKnown)
{
    RHX::TheoraVideo video("onefps.ogv");
    // Past the end before the duration is known: decode to the end, learn
    // the duration, rewind and go on with the reduced time 7.2 - 5 = 2.2.
    EXPECT_EQ(1, video.DecodeUntil(7.2f, false));
    // Five frames at one per second.
    EXPECT_FLOAT_EQ(5.0f, video.Decoder().Duration());
    // For the reduced time 2.2, frame 0 ends 1.2 too early, and frame 1 ends at 2.0, within half a
    // second of the request.
    EXPECT_EQ(1, shownFrame(video));

    // From 2.0 the reader passes frames 2 and 3; the latter ends at 4.0, 0.6 before the request,
    // so frame 4 is decoded too.
    EXPECT_EQ(1, video.DecodeUntil(4.6f, false));
    EXPECT_EQ(4, shownFrame(video));
    // duration + 0.3 becomes 0.3, earlier than the current frame: rewind,
    // and nothing new until the request is more than 0.5 s ahead.
    EXPECT_EQ(0, video.DecodeUntil(5.3f, false));
    EXPECT_FLOAT_EQ(0.0f, video.Decoder().VideoTime());
    // The rewind resets the time but leaves the last picture on show until another frame is
    // decoded.
    EXPECT_EQ(4, shownFrame(video));
    EXPECT_EQ(1, video.DecodeUntil(5.6f, false));
    // 5.6 becomes 0.6, just over half a second past the rewound time 0.0, so one frame is decoded.
    EXPECT_EQ(0, shownFrame(video));
    // Large times wrap into (0, duration]: 1e6 + 2.6 is 2.6 into the loop.
    EXPECT_EQ(1, video.DecodeUntil(1000002.6f, false));
    // Floats near one million lie 1/16 apart, so the request is really 1000002.625 and wraps to
    // 2.625. That is still more than 0.5 past the end of frame 1 at 2.0, which brings frame 2.
    EXPECT_EQ(2, shownFrame(video));
    // Frame times after the loop match the first pass.
    EXPECT_FLOAT_EQ(3.0f, video.Decoder().VideoTime());
    EXPECT_FLOAT_EQ(5.0f, video.Decoder().Duration());
}

TEST_F(RhxTheora, SkipsAStreamOfAnotherCodec)
{
    RHX::TheoraVideo video("other_first.ogv");
    EXPECT_EQ(64, video.GetWidth());
    EXPECT_EQ(1, video.DecodeUntil(0.0f, false));
    EXPECT_EQ(0, shownFrame(video));
    // Frame 1 ends at 2.0, 0.6 before the request, so it is passed over and the last of the three
    // frames shows.
    EXPECT_EQ(1, video.DecodeUntil(2.6f, false));
    EXPECT_EQ(2, shownFrame(video));
}

TEST_F(RhxTheora, InertVideosAnswerAtOnce)
{
    for (const char* name : {"f422.ogv", "f444.ogv", "headers.ogv"}) {
        RHX::TheoraVideo video(name);
        // The size comes from the headers, so it is known even for a video that gives no frames.
        EXPECT_EQ(64, video.GetWidth()) << name;
        // The times go forward, far past any end and back to 0, so neither the looping nor the
        // rewinding may change the answer or search without end.
        for (float t : {0.0f, 0.7f, 1000.0f, 0.0f})
            EXPECT_EQ(-1, video.DecodeUntil(t, false)) << name << " at " << t;
        unsigned char *y = nullptr, *cb, *cr;
        int ys, cbs, crs, xdec, ydec;
        const bool isHeaderOnly = std::string(name) == "headers.ogv";
        // A 4:2:0 header-only file has a decoder but never a frame: the
        // decoder's planes hold no data, so none are handed out.
        EXPECT_FALSE(video.GetYUVPlanes(&y, &cb, &cr, &ys, &cbs, &crs, &xdec, &ydec)) << name;
        if (!isHeaderOnly) {
            // A forced request reports 1 even here, so that result alone does not promise a
            // picture; the buffer check below shows that none is written.
            EXPECT_EQ(1, video.DecodeUntil(0.0f, true)) << name;
            // The fill value 7 is a marker: one byte written by GetRGBA would make the comparison
            // fail.
            std::vector<unsigned char> rgba(64 * 48 * 4, 7);
            video.GetRGBA(rgba.data());
            EXPECT_EQ(std::vector<unsigned char>(64 * 48 * 4, 7), rgba) << name;
        }
    }
    EXPECT_THROW(RHX::TheoraVideo("missing.ogv"), RHX::FileNotExistsException);
}

// The file with its identification header claiming a coded frame of
// width x height pixels (a picture as large, at 0, 0), its page checksum
// set again.
std::string withFrameSize(const std::string& file, std::uint32_t width, std::uint32_t height)
{
    std::string bytes = file;
    // The identification packet starts with the type byte 0x80 and the codec name; the offsets
    // given to put below count from that type byte.
    const std::size_t id = bytes.find("\x80theora");
    // An Ogg page header is 27 fixed bytes followed by one length byte per segment, and byte 26
    // holds the number of segments.
    const std::size_t segments = 27 + static_cast<unsigned char>(bytes[26]);
    // An empty string tells the caller that the first page is not the expected one; it asserts on
    // that before writing the file.
    if (id == std::string::npos || bytes.compare(0, 4, "OggS") != 0 || id < segments)
        return std::string();
    // The body is as long as the sum of the segment lengths. The checksum covers exactly header
    // and body, so a wrong sum would spoil it.
    std::size_t bodyLength = 0;
    for (std::size_t i = 27; i < segments; ++i)
        bodyLength += static_cast<unsigned char>(bytes[i]);
    // Writes the value big-endian, highest byte first: put(14, 8208, 3) stores 00 20 10.
    auto put = [&](std::size_t at, std::uint32_t value, int count) {
        for (int k = 0; k < count; ++k)
            bytes[id + at + k] = static_cast<char>(value >> (8 * (count - 1 - k)));
    };
    // The coded size is stored in 16-pixel blocks, so width and height must be multiples of 16:
    // 8192 becomes 512. The picture size that follows is in pixels, three bytes each, and the last
    // call clears the one-byte x and y offsets.
    put(10, width / 16, 2);
    put(12, height / 16, 2);
    put(14, width, 3);
    put(17, height, 3);
    put(20, 0, 2);
    ogg_page page;
    // The page points into the string itself, so the string must not grow or be reassigned before
    // the checksum has been written through these pointers.
    page.header = reinterpret_cast<unsigned char*>(&bytes[0]);
    page.header_len = static_cast<long>(segments);
    page.body = reinterpret_cast<unsigned char*>(&bytes[segments]);
    page.body_len = static_cast<long>(bodyLength);
    // Without a matching checksum libogg would drop the page, and the reader would find no
    // identification header at all.
    ogg_page_checksum_set(&page);
    return bytes;
}

// A frame beyond the reader's limits leaves the video inert before the
// decoder allocates anything of its size, whoever opens it.
TEST_F(RhxTheora, FramesBeyondTheLimitsAreRefusedOnTheirHeaders)
{
    const std::string headers = videos_->read("headers.ogv");
    // The sides are tried at 8192 and one 16-pixel block beyond. 7696 x 4320 is 33246720 pixels,
    // one block column more than 7680 x 4320, which is exactly the budget of 33177600.
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        bool accepted;
    } cases[] = {
        {8192, 16, true},   {16, 8192, true},    {8208, 16, false}, {16, 8208, false},
        {65520, 16, false}, {7696, 4320, false}, // within the sides, above the pixel budget
    };
    for (const auto& c : cases) {
        const std::string name = "size_" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".ogv";
        SCOPED_TRACE(name);
        const std::string bytes = withFrameSize(headers, c.width, c.height);
        ASSERT_FALSE(bytes.empty());
        videos_->write(name, bytes);
        RHX::TheoraVideo video(name.c_str());
        // The claimed size is reported for a refused frame as well, since it is read before the
        // limits apply.
        EXPECT_EQ(int(c.width), video.GetWidth());
        EXPECT_EQ(int(c.height), video.GetHeight());
        EXPECT_EQ(c.accepted, video.Decoder().HasDecoder()) << video.Refusal();
        if (c.accepted) {
            EXPECT_EQ("", video.Refusal());
            continue;
        }
        EXPECT_NE(std::string::npos,
                  video.Refusal().find("larger than 8192 pixels a side or 33177600 pixels"))
            << video.Refusal();
        EXPECT_EQ(-1, video.DecodeUntil(0.5f, false));
    }
}

// A caller's limit on the decoder's bytes holds exactly: a decoder of
// DecoderBytes fits that limit, one byte less leaves the video inert.
TEST_F(RhxTheora, TheCallersDecoderLimitIsCheckedOnTheHeaders)
{
    const std::uint64_t bytes = RHX::TheoraDecoder::DecoderBytes(64, 48);
    // The need grows with the width as well as the height, so the limit below depends on both
    // sides of the frame.
    EXPECT_LT(RHX::TheoraDecoder::DecoderBytes(48, 48), bytes);
    EXPECT_LT(bytes, RHX::TheoraDecoder::DecoderBytes(64, 64));
    for (const std::uint64_t limit : {bytes, bytes - 1}) {
        SCOPED_TRACE(limit);
        RHX::TheoraVideo video("headers.ogv", limit);
        EXPECT_EQ(limit == bytes, video.Decoder().HasDecoder());
        // The refusal names both figures, so the text is compared whole, with the need first and
        // the limit second.
        EXPECT_EQ(limit == bytes
                      ? std::string()
                      : "its decoder for a frame of 64 x 48 pixels takes " + std::to_string(bytes) +
                            " bytes, more than the " + std::to_string(limit) + " bytes left to it",
                  video.Refusal());
    }
}

TEST_F(RhxTheora, MakerTakesFramesFromPngFiles)
{
    // Two flat pictures, grey 64 and grey 192: luma 71 and 181 in video range.
    const std::string dir = videos_->path() + "/";
    // The luma follows from 16 + grey * 219 / 255: 64 gives 70.96 and 192 gives 180.89.
    struct Picture {
        const char* name;
        unsigned char grey;
        int luma;
    } const pictures[] = {{"dark.png", 64, 71}, {"bright.png", 192, 181}};
    std::vector<std::string> argv = {VIDEOMAKER, "--output", dir + "png.ogv", "--width", "48",
                                     "--height", "32",       "--fps",         "1",       "--frames",
                                     "2"};
    for (const Picture& p : pictures) {
        qx::PNG::Image image(48, 32, qx::PNG::Image::RGB);
        // Equal red, green and blue bytes make a grey without colour, so both chroma planes should
        // sit near 128.
        std::fill(image.data(), image.data() + image.byteCount(), p.grey);
        qx::PNG::save(image, dir + p.name, false);
        // The order of the --png options is the order of the frames, which the loop below relies
        // on when it expects pictures[k] in frame k.
        argv.push_back("--png");
        argv.push_back(dir + p.name);
    }
    ASSERT_EQ(0, qcltest::runCommand(argv, kChildTimeoutMs, dir + "png.log").exitCode)
        << videos_->read("png.log");

    RHX::TheoraVideo video("png.ogv");
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(1, video.DecodeUntil(k == 0 ? 0.0f : 1.6f, false));
        unsigned char *y, *cb, *cr;
        int ys, cbs, crs, xdec, ydec;
        ASSERT_TRUE(video.GetYUVPlanes(&y, &cb, &cr, &ys, &cbs, &crs, &xdec, &ydec));
        // Samples a coarse grid from the plane's corner. A 48 x 32 picture fills its 16-pixel
        // blocks exactly, so no picture offset is needed. The tolerance of 2 leaves room for lossy
        // coding.
        for (int row = 0; row < 32; row += 7)
            for (int x = 0; x < 48; x += 5)
                EXPECT_NEAR(pictures[k].luma, y[row * ys + x], 2)
                    << "frame " << k << " at " << x << "," << row;
        EXPECT_NEAR(128, cb[0], 2);
    }

    // A picture of another size is refused.
    const qcltest::CommandResult wrong =
        qcltest::runCommand({VIDEOMAKER, "--output", dir + "wrong.ogv", "--width", "64", "--height", "32",
                             "--png", dir + "dark.png"},
                            kChildTimeoutMs, dir + "wrong.log");
    EXPECT_EQ(1, wrong.exitCode);
    EXPECT_NE(std::string::npos, videos_->read("wrong.log").find("is not 64x32"))
        << videos_->read("wrong.log");
}

TEST(RhxTheoraRGBA, VideoRangeConversion)
{
    // The first two rows pin the ends of the luma range, 16 to 0 and 235 to 255. For {81, 90, 240}
    // red is 1.164 * 65 + 1.596 * 112 = 254.4, while green and blue fall just below 0 and are
    // clamped.
    struct Case {
        unsigned char y, cb, cr;
        unsigned char r, g, b;
    } const cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        {81, 90, 240, 254, 0, 0},
        {145, 54, 34, 0, 255, 1},
    };
    for (const Case& c : cases) {
        unsigned char y[4] = {c.y, c.y, c.y, c.y};
        unsigned char cb[1] = {c.cb};
        unsigned char cr[1] = {c.cr};
        // The 2x2 luma plane shares one sample of each chroma plane, so all four pixels must come
        // out alike.
        th_ycbcr_buffer planes = {{2, 2, 2, y}, {1, 1, 1, cb}, {1, 1, 1, cr}};
        unsigned char out[16];
        RHX::ConvertYCbCrToRGBA(planes, TH_PF_420, out);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(c.r, out[4 * p]) << int(c.y) << " pixel " << p;
            EXPECT_EQ(c.g, out[4 * p + 1]) << int(c.y) << " pixel " << p;
            EXPECT_EQ(c.b, out[4 * p + 2]) << int(c.y) << " pixel " << p;
            EXPECT_EQ(255, out[4 * p + 3]);
        }
    }
}

TEST(RhxTheoraRGBA, ChromaFollowsTheDecimation)
{
    // A 2x2 white picture whose red difference is 128 (stays white, red 255)
    // or 16 (red 76) sample by sample.
    unsigned char y[4] = {235, 235, 235, 235};
    unsigned char cb[4] = {128, 128, 128, 128};
    // Each format reads a different part of this array: 4:2:0 the first sample, 4:2:2 the first
    // two as a column, 4:4:4 all four. With luma 235 a sample of 16 gives 255 - 1.596 * 112 =
    // 76.2, so a wrong step shows at once in red.
    unsigned char cr[4] = {128, 16, 16, 128};
    unsigned char out[16];
    struct Case {
        int format;
        int chromaWidth, chromaHeight;
        unsigned char reds[4];
    } const cases[] = {
        // 4:2:0: one chroma sample for all four pixels.
        {TH_PF_420, 1, 1, {255, 255, 255, 255}},
        // 4:2:2: one sample per row.
        {TH_PF_422, 1, 2, {255, 255, 76, 76}},
        // 4:4:4: one sample per pixel.
        {TH_PF_444, 2, 2, {255, 76, 76, 255}},
    };
    for (const Case& c : cases) {
        th_ycbcr_buffer planes = {{2, 2, 2, y},
                                  {c.chromaWidth, c.chromaHeight, c.chromaWidth, cb},
                                  {c.chromaWidth, c.chromaHeight, c.chromaWidth, cr}};
        RHX::ConvertYCbCrToRGBA(planes, c.format, out);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(c.reds[p], out[4 * p]) << "format " << c.format << " pixel " << p;
    }
}

// Our decode of every frame against ffmpeg's raw 4:2:0 decode of the file.
void expectSameAsFfmpeg(const qcltest::TempDir& dir, const char* name)
{
    const std::string raw = dir.path() + "/" + name + ".yuv";
    // With passthrough ffmpeg writes each decoded frame once, without repeating or dropping any to
    // keep a rate, so frame k of the raw file is frame k of the video.
    const qcltest::CommandResult r = qcltest::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", dir.path() + "/" + name, "-fps_mode",
         "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", raw},
        kChildTimeoutMs, raw + ".log");
    // The ASSERT macros leave this helper, not the test that called it, so the caller's remaining
    // steps still run.
    ASSERT_EQ(0, r.exitCode) << dir.read(std::string(name) + ".yuv.log");
    const std::string reference = dir.read(std::string(name) + ".yuv");

    RHX::TheoraVideo video(name);
    const th_info& info = video.Decoder().Info();
    const int w = static_cast<int>(info.pic_width), h = static_cast<int>(info.pic_height);
    // One luma plane and two chroma planes with halved sides, rounded up: 176 x 144 gives 25344 +
    // 2 * 6336 = 38016 bytes.
    const std::size_t frameBytes =
        static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
    ASSERT_GT(reference.size(), 0u);
    ASSERT_EQ(0u, reference.size() % frameBytes);
    const std::size_t frames = reference.size() / frameBytes;
    EXPECT_EQ(12u, frames);
    for (std::size_t k = 0; k < frames; ++k) {
        // At one frame per second, k + 0.6 shows frame k.
        ASSERT_EQ(1, video.DecodeUntil(k == 0 ? 0.0f : static_cast<float>(k) + 0.6f, false))
            << name << " " << k;
        unsigned char* planes[3];
        int strides[3], xdec, ydec;
        ASSERT_TRUE(video.GetYUVPlanes(&planes[0], &planes[1], &planes[2], &strides[0], &strides[1],
                                       &strides[2], &xdec, &ydec));
        const unsigned char* expected =
            reinterpret_cast<const unsigned char*>(reference.data()) + k * frameBytes;
        // Keeps the largest difference over all three planes, so a bad frame is reported once and
        // not once per sample.
        int worst = 0;
        for (int p = 0; p < 3; ++p) {
            const int pw = p == 0 ? w : (w + 1) / 2, ph = p == 0 ? h : (h + 1) / 2;
            // The picture offset is in luma pixels, so it is halved for the chroma planes.
            const int px = p == 0 ? static_cast<int>(info.pic_x) : static_cast<int>(info.pic_x) / 2;
            const int py = p == 0 ? static_cast<int>(info.pic_y) : static_cast<int>(info.pic_y) / 2;
            for (int row = 0; row < ph; ++row)
                for (int x = 0; x < pw; ++x)
                    worst = std::max(worst,
                                     std::abs(planes[p][static_cast<long>(py + row) * strides[p] + px + x] -
                                              expected[row * pw + x]));
            // The raw planes follow one another without padding, unlike the decoder's planes,
            // whose rows are a stride apart.
            expected += static_cast<std::size_t>(pw) * ph;
        }
        EXPECT_LE(worst, 1) << name << " frame " << k;
    }
}

TEST_F(RhxTheora, PlanesMatchFfmpegOnTheMakersVideo)
{
    expectSameAsFfmpeg(*videos_, "maker.ogv");
    // The maker's pattern numbers its frames in order.
    RHX::TheoraVideo video("maker.ogv");
    // Uses a reader of its own, starting from the first frame, since the one in the helper has
    // already played to the end.
    for (int k = 0; k < 12; ++k) {
        video.DecodeUntil(k == 0 ? 0.0f : k + 0.6f, false);
        EXPECT_EQ(k, shownFrame(video));
    }
}

TEST_F(RhxTheora, PlanesMatchFfmpegOnFfmpegsVideo)
{
    // This video holds ffmpeg's test picture and not the maker's pattern, so no frame number can
    // be read from it; the comparison by position covers the order.
    expectSameAsFfmpeg(*videos_, "ffmpeg.ogv");
}

} // namespace
