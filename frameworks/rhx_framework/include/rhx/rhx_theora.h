#pragma once
// The engine's Ogg Theora reader. A video is read whole through the engine
// file access (a name below the data folder), fed to libogg in 4096-byte
// blocks and decoded by libtheora frame by frame. Callers ask for a time in
// seconds: the reader decodes forward while the time runs more than 0.5 s
// ahead of its current frame (a frame's time is the end of its display
// interval), and loops once the first end of the file has told it the
// duration. Frames are handed out as libtheora's three planes, not copied;
// they stay valid until the next decode.
//
// Only the first Theora stream of the file is used; streams of other codecs
// are skipped. A stream that is not 4:2:0, whose headers are incomplete, or
// whose frame is larger than TheoraDecoder's limits or whose decoder would
// take more than the caller's limit of bytes (both checked on the headers,
// before the decoder allocates anything of the frame's size) leaves the
// video inert (DecodeUntil -1, GetYUVPlanes false); Refusal() says why.
//
// Pages already read are used up before more of the file is fed, so the end
// of the file is the end of its data even for a video shorter than one
// block. A file that ends without any playable time (a header-only file)
// ends each call at once instead of rewinding forever. A rewind, at the end
// of the file or for a request earlier than the current frame, also clears
// what libogg still holds from the old position, skips the header packets
// read again from the start, and restarts the decoder's frame count where a
// fresh decoder starts it, so frame times after a loop match the first pass.

#include <theora/theoradec.h>

#include <cstdint>
#include <memory>
#include <string>

namespace RHX {

class AssetFile;

// The video-range BT.601 conversion of one frame to 8-bit RGBA: width x
// height of the luma plane, rows of width * 4 bytes. pixelFormat is
// libtheora's (0 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4).
void ConvertYCbCrToRGBA(const th_ycbcr_buffer planes, int pixelFormat, unsigned char* out);

class TheoraDecoder {
public:
    // The largest frame a video may have: a side of kMaxFrameSide pixels and
    // kMaxFramePixels in all (an 8K UHD frame; the data folder's videos are
    // at most 1280 x 720). The coded frame and the picture inside it are
    // both checked.
    static constexpr std::uint32_t kMaxFrameSide = 8192;
    static constexpr std::uint64_t kMaxFramePixels = 7680ull * 4320ull;
    static constexpr std::uint64_t kNoByteLimit = ~std::uint64_t(0);

    // The bytes a decoder holds for a coded frame of width x height pixels:
    // libtheora's three reference frames of 4:2:0 planes with their borders
    // of 16 pixels, its token buffer and its tables of 8 x 8 blocks, and its
    // tables of fixed size; measured on frames from 16 x 16 to 8192 x 4048
    // and rounded up (2,925,568 bytes at 512 x 512).
    static std::uint64_t DecoderBytes(std::uint64_t width, std::uint64_t height);

    // maxDecoderBytes: the most DecoderBytes of the video's frame that the
    // caller lets the decoder take. Throws RHX::FileNotExistsException when
    // the file is missing.
    explicit TheoraDecoder(const char* name, std::uint64_t maxDecoderBytes = kNoByteLimit);
    ~TheoraDecoder();
    TheoraDecoder(const TheoraDecoder&) = delete;
    TheoraDecoder& operator=(const TheoraDecoder&) = delete;

    // 1 = a new frame in this call (or force), 0 = none new but one before,
    // -1 = never a frame (or the file could not be fed).
    std::int32_t DecodeUntil(float seconds, bool force);
    bool HasDecoder() const { return m_context != nullptr; }
    const th_info& Info() const { return m_info; }
    float Duration() const { return m_duration; }
    float VideoTime() const { return m_videoTime; }
    // Why the video is inert; empty with a decoder.
    const std::string& Refusal() const { return m_refusal; }
    // The current frame; false without a decoder or before any frame (planes
    // without data are no frame).
    bool CurrentFrame(th_ycbcr_buffer frame);

private:
    // 1 fed, 0 end of file, -1 libogg refused the buffer.
    int FeedBlock();
    void Open(const char* name);
    // Whether the headers describe a frame the decoder may be created for;
    // sets m_refusal when not.
    bool AcceptHeaders();
    void Rewind();
    std::int32_t Finish(bool newFrame) const;

    std::int32_t m_headerCount = 0;
    ogg_stream_state m_stream;
    ogg_packet m_packet;
    ogg_sync_state m_sync;
    ogg_page m_page;
    th_info m_info;
    th_comment m_comment;
    th_dec_ctx* m_context = nullptr;
    th_setup_info* m_setup = nullptr;
    th_ycbcr_buffer m_frame;
    float m_videoTime = -1.0f;
    float m_duration = -1.0f;
    float m_lastFrameTime = 0.0f;
    bool m_frameDecoded = false;
    std::unique_ptr<AssetFile> m_file;
    bool m_syncReady = false;
    std::string m_refusal;
    std::uint64_t m_maxDecoderBytes;
};

class TheoraVideo {
public:
    // Throws RHX::FileNotExistsException when the file is missing;
    // maxDecoderBytes as TheoraDecoder's.
    explicit TheoraVideo(const char* name, std::uint64_t maxDecoderBytes = TheoraDecoder::kNoByteLimit);
    ~TheoraVideo();
    TheoraVideo(const TheoraVideo&) = delete;
    TheoraVideo& operator=(const TheoraVideo&) = delete;

    std::int32_t DecodeUntil(float seconds, bool force);
    // The current frame's planes, strides in bytes, and the chroma
    // decimations (1 = halved in that direction).
    bool GetYUVPlanes(unsigned char** y, unsigned char** cb, unsigned char** cr, int* yStride, int* cbStride,
                      int* crStride, int* xDecimation, int* yDecimation);
    // The current frame as RGBA (GetWidth() * GetHeight() * 4 bytes);
    // writes nothing without a decoder.
    void GetRGBA(unsigned char* out);

    // The coded frame size (multiples of 16), valid after construction.
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::int32_t GetLastResult() const { return m_lastResult; }
    const std::string& GetName() const { return m_name; }
    // Why the video is inert; empty when it can decode.
    const std::string& Refusal() const { return m_decoder->Refusal(); }
    const TheoraDecoder& Decoder() const { return *m_decoder; }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_lastResult = 1;
    std::string m_name;
    std::unique_ptr<TheoraDecoder> m_decoder;
};

// The video name of the data folder, opened once its file's length (taken
// before any of it is read) is within maxFileBytes; a longer file raises
// RHX::IOException "the file holds <n> bytes, more than <bound>". Otherwise
// as TheoraVideo's constructor.
std::unique_ptr<TheoraVideo> OpenVideoWithin(const std::string& name, std::uint64_t maxFileBytes,
                                             std::uint64_t maxDecoderBytes = TheoraDecoder::kNoByteLimit);

} // namespace RHX
