#include <rhx/rhx_theora.h>

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cmath>
#include <cstring>

namespace RHX {

namespace {

const int kBlockSize = 4096;

// The decoder's reference frames have a border of this many pixels on every
// side; DecoderBytes counts its bytes per pixel of the bordered frame and
// its tables of fixed size. libtheora 1.1 takes 8.4 to 8.6 bytes a bordered
// pixel from 176 x 144 to 8192 x 4048 (2,644,752 bytes at 512 x 512,
// 287,508,624 at 8192 x 4048) and 241,952 bytes at 16 x 16.
const std::uint64_t kFrameBorder = 16;
const std::uint64_t kDecoderBytesPerBorderedPixel = 9;
const std::uint64_t kDecoderFixedBytes = 256 * 1024;

unsigned char clampByte(std::int32_t value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

} // namespace

void ConvertYCbCrToRGBA(const th_ycbcr_buffer planes, int pixelFormat, unsigned char* out)
{
    const int xdec = (pixelFormat & 1) ? 0 : 1;
    const int ydec = (pixelFormat & 2) ? 0 : 1;
    const int width = planes[0].width;
    const int height = planes[0].height;
    const unsigned char* y = planes[0].data;
    const unsigned char* cb = planes[1].data;
    const unsigned char* cr = planes[2].data;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t Y = y[x];
            const std::int32_t Cb = cb[x >> xdec];
            const std::int32_t Cr = cr[x >> xdec];
            out[4 * x] = clampByte((1904000 * Y + 2609823 * Cr - 363703744) / 1635200);
            out[4 * x + 1] = clampByte((3827562 * Y - 1287801 * Cb - 2672387 * Cr + 447306710) / 3287200);
            out[4 * x + 2] = clampByte((952000 * Y + 1649289 * Cb - 225932192) / 817600);
            out[4 * x + 3] = 255;
        }
        y += planes[0].stride;
        out += width * 4;
        if ((row & 1) || ydec == 0) {
            cb += planes[1].stride;
            cr += planes[2].stride;
        }
    }
}

std::uint64_t TheoraDecoder::DecoderBytes(std::uint64_t width, std::uint64_t height)
{
    return kDecoderBytesPerBorderedPixel * (width + 2 * kFrameBorder) * (height + 2 * kFrameBorder) +
           kDecoderFixedBytes;
}

TheoraDecoder::TheoraDecoder(const char* name, std::uint64_t maxDecoderBytes)
    : m_maxDecoderBytes(maxDecoderBytes)
{
    std::memset(&m_stream, 0, sizeof(m_stream));
    std::memset(&m_packet, 0, sizeof(m_packet));
    std::memset(&m_sync, 0, sizeof(m_sync));
    std::memset(&m_page, 0, sizeof(m_page));
    std::memset(&m_info, 0, sizeof(m_info));
    std::memset(&m_comment, 0, sizeof(m_comment));
    std::memset(m_frame, 0, sizeof(m_frame));
    Open(name);
}

TheoraDecoder::~TheoraDecoder()
{
    if (m_context)
        th_decode_free(m_context);
    if (m_setup)
        th_setup_free(m_setup);
    if (m_syncReady) {
        if (m_headerCount > 0)
            ogg_stream_clear(&m_stream);
        th_info_clear(&m_info);
        th_comment_clear(&m_comment);
        ogg_sync_clear(&m_sync);
    }
}

int TheoraDecoder::FeedBlock()
{
    char* buffer = ogg_sync_buffer(&m_sync, kBlockSize);
    if (!buffer)
        return -1;
    const std::size_t count = m_file->Read(buffer, 1, kBlockSize);
    if (count == 0)
        return 0;
    return ogg_sync_wrote(&m_sync, static_cast<long>(count)) == 0 ? 1 : -1;
}

void TheoraDecoder::Open(const char* name)
{
    m_file.reset(new AssetFile(name ? name : ""));
    if (m_file->Error() != 0) {
        EngineLog("!!!error: no video found - %s\n", name ? name : "");
        m_refusal = "it cannot be read";
        return;
    }
    ogg_sync_init(&m_sync);
    th_comment_init(&m_comment);
    th_info_init(&m_info);
    m_syncReady = true;

    // Beginning-of-stream pages: find the first Theora stream.
    m_refusal = "it has no complete Theora headers";
    bool headersDone = false;
    while (!headersDone) {
        if (FeedBlock() <= 0)
            return;
        while (ogg_sync_pageout(&m_sync, &m_page) > 0) {
            if (!ogg_page_bos(&m_page)) {
                if (m_headerCount > 0)
                    ogg_stream_pagein(&m_stream, &m_page);
                headersDone = true;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&m_page));
            ogg_stream_pagein(&test, &m_page);
            ogg_packet packet;
            const bool gotPacket = ogg_stream_packetout(&test, &packet) == 1;
            if (m_headerCount == 0 && gotPacket &&
                th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) >= 0) {
                std::memcpy(&m_stream, &test, sizeof(test));
                m_headerCount = 1;
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
    if (m_headerCount == 0)
        return;

    // The remaining header packets.
    while (m_headerCount == 1 || m_headerCount == 2) {
        while (m_headerCount < 3 && ogg_stream_packetout(&m_stream, &m_packet) == 1) {
            const int result = th_decode_headerin(&m_info, &m_comment, &m_setup, &m_packet);
            if (result == 0)
                return; // a video packet before the headers are complete
            ++m_headerCount;
        }
        if (m_headerCount >= 3)
            break;
        if (ogg_sync_pageout(&m_sync, &m_page) > 0) {
            ogg_stream_pagein(&m_stream, &m_page);
        } else if (FeedBlock() <= 0) {
            return;
        }
    }

    if (!AcceptHeaders())
        return;
    m_context = th_decode_alloc(&m_info, m_setup);
    if (!m_context) {
        m_refusal = "the decoder cannot be created for it";
        return;
    }
    m_refusal.clear();
    int level = 0;
    th_decode_ctl(m_context, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
    th_setup_free(m_setup);
    m_setup = nullptr;
}

bool TheoraDecoder::AcceptHeaders()
{
    const auto tooLarge = [](std::uint64_t width, std::uint64_t height) {
        return width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
               width * height > kMaxFramePixels;
    };
    if (tooLarge(m_info.frame_width, m_info.frame_height) || tooLarge(m_info.pic_width, m_info.pic_height) ||
        std::uint64_t(m_info.pic_x) + m_info.pic_width > m_info.frame_width ||
        std::uint64_t(m_info.pic_y) + m_info.pic_height > m_info.frame_height) {
        m_refusal = "its frame of " + std::to_string(m_info.frame_width) + " x " +
                    std::to_string(m_info.frame_height) + " pixels (picture " +
                    std::to_string(m_info.pic_width) + " x " + std::to_string(m_info.pic_height) +
                    ") is empty or larger than " + std::to_string(kMaxFrameSide) + " pixels a side or " +
                    std::to_string(kMaxFramePixels) + " pixels";
        return false;
    }
    const std::uint64_t decoderBytes = DecoderBytes(m_info.frame_width, m_info.frame_height);
    if (decoderBytes > m_maxDecoderBytes) {
        m_refusal = "its decoder for a frame of " + std::to_string(m_info.frame_width) + " x " +
                    std::to_string(m_info.frame_height) + " pixels takes " + std::to_string(decoderBytes) +
                    " bytes, more than the " + std::to_string(m_maxDecoderBytes) + " bytes left to it";
        return false;
    }
    if (m_info.colorspace != TH_CS_UNSPECIFIED && m_info.colorspace != TH_CS_ITU_REC_470M &&
        m_info.colorspace != TH_CS_ITU_REC_470BG) {
        m_refusal = "its colour space is unknown";
        return false;
    }
    if (m_info.pixel_fmt != TH_PF_420) {
        m_refusal = "it is not 4:2:0";
        return false;
    }
    return true;
}

void TheoraDecoder::Rewind()
{
    // The decoder numbers frames from the granule position it is given. The
    // position that puts it back where a fresh decoder starts (before frame
    // 0) is 0 for streams before version 3.2.1, and one key frame for later
    // ones; a plain 0 would give every later frame the time of the frame
    // before it, skip frame 0 and shorten the duration after the first loop.
    const bool countsFrames =
        m_info.version_major > 3 || (m_info.version_major == 3 && m_info.version_minor > 2) ||
        (m_info.version_major == 3 && m_info.version_minor == 2 && m_info.version_subminor >= 1);
    ogg_int64_t granule = static_cast<ogg_int64_t>(countsFrames ? 1 : 0) << m_info.keyframe_granule_shift;
    th_decode_ctl(m_context, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
    m_videoTime = 0.0f;
    m_file->Seek(0, 0);
    // Pages and packets still held from the old position would otherwise be
    // decoded before the data read from the start.
    ogg_stream_reset(&m_stream);
    ogg_sync_reset(&m_sync);
}

std::int32_t TheoraDecoder::Finish(bool newFrame) const
{
    if (newFrame)
        return 1;
    return m_frameDecoded ? 0 : -1;
}

// Reduces t into (0, duration] as repeated subtraction of the duration would.
static float wrapTime(float t, float duration)
{
    if (duration <= 0.0f || !(t > duration))
        return t;
    const float reduced = std::fmod(t, duration);
    return reduced > 0.0f ? reduced : duration;
}

std::int32_t TheoraDecoder::DecodeUntil(float t, bool force)
{
    bool newFrame = force;
    if (!m_context)
        return Finish(newFrame);
    if (m_duration != -1.0f)
        t = wrapTime(t, m_duration);
    if (t < m_videoTime)
        Rewind();
    // One pass through the file after learning its duration reaches any
    // wrapped time of a sound stream; a damaged one whose frame times differ
    // from pass to pass could otherwise rewind for ever.
    int endsOfFile = 0;
    while (t - m_videoTime > 0.5f) {
        while (ogg_stream_packetout(&m_stream, &m_packet) <= 0) {
            // Pages already read (a short file arrives whole with its
            // headers) come before more of the file: the end of the file
            // is only the end of the data once they are used up.
            if (ogg_sync_pageout(&m_sync, &m_page) > 0) {
                ogg_stream_pagein(&m_stream, &m_page);
                continue;
            }
            const int fed = FeedBlock();
            if (fed == 0) {
                m_duration = m_lastFrameTime;
                if (m_duration <= 0.0f || ++endsOfFile > 2)
                    return Finish(newFrame); // nothing playable: no endless rewinding
                Rewind();
                t = wrapTime(t, m_duration);
            } else if (fed < 0) {
                return m_frameDecoded ? 0 : -1;
            }
            while (ogg_sync_pageout(&m_sync, &m_page) > 0)
                ogg_stream_pagein(&m_stream, &m_page);
        }
        // After a rewind the header packets come round again: they are no
        // frames and carry no time.
        if (m_packet.bytes > 0 && (m_packet.packet[0] & 0x80))
            continue;
        ogg_int64_t granule = 0;
        if (th_decode_packetin(m_context, &m_packet, &granule) == 0) {
            m_frameDecoded = true;
            newFrame = true;
        }
        m_videoTime = static_cast<float>(th_granule_time(m_context, granule));
        m_lastFrameTime = m_videoTime;
    }
    return Finish(newFrame);
}

bool TheoraDecoder::CurrentFrame(th_ycbcr_buffer frame)
{
    // Before its first frame the decoder's planes are uninitialised memory:
    // no frame, whatever they hold.
    if (!m_context || !m_frameDecoded || th_decode_ycbcr_out(m_context, m_frame) != 0)
        return false;
    // A decoder that has not yet seen a frame of a damaged stream can hand
    // out planes without data: that is no frame.
    for (const th_img_plane& plane : m_frame)
        if (!plane.data || plane.width <= 0 || plane.height <= 0)
            return false;
    std::memcpy(frame, m_frame, sizeof(m_frame));
    return true;
}

TheoraVideo::TheoraVideo(const char* name, std::uint64_t maxDecoderBytes) : m_name(name ? name : "")
{
    m_decoder.reset(new TheoraDecoder(name, maxDecoderBytes));
    m_width = static_cast<std::int32_t>(m_decoder->Info().frame_width);
    m_height = static_cast<std::int32_t>(m_decoder->Info().frame_height);
}

TheoraVideo::~TheoraVideo() = default;

std::int32_t TheoraVideo::DecodeUntil(float seconds, bool force)
{
    m_lastResult = m_decoder->DecodeUntil(seconds, force);
    return m_lastResult;
}

bool TheoraVideo::GetYUVPlanes(unsigned char** y, unsigned char** cb, unsigned char** cr, int* yStride,
                               int* cbStride, int* crStride, int* xDecimation, int* yDecimation)
{
    th_ycbcr_buffer frame;
    if (!m_decoder->CurrentFrame(frame))
        return false;
    *y = frame[0].data;
    *cb = frame[1].data;
    *cr = frame[2].data;
    *yStride = frame[0].stride;
    *cbStride = frame[1].stride;
    *crStride = frame[2].stride;
    const int format = m_decoder->Info().pixel_fmt;
    *xDecimation = (format & 1) ? 0 : 1;
    *yDecimation = (format & 2) ? 0 : 1;
    return true;
}

void TheoraVideo::GetRGBA(unsigned char* out)
{
    th_ycbcr_buffer frame;
    if (m_decoder->CurrentFrame(frame))
        ConvertYCbCrToRGBA(frame, m_decoder->Info().pixel_fmt, out);
}

std::unique_ptr<TheoraVideo> OpenVideoWithin(const std::string& name, std::uint64_t maxFileBytes,
                                             std::uint64_t maxDecoderBytes)
{
    const std::uint64_t bytes = std::uint64_t(File::DataLength(name));
    if (bytes > maxFileBytes)
        throw IOException("the file holds " + std::to_string(bytes) + " bytes, more than " +
                          std::to_string(maxFileBytes));
    return std::make_unique<TheoraVideo>(name.c_str(), maxDecoderBytes);
}

} // namespace RHX
