// Writes Ogg Theora test videos with the libtheora encoder.
//
//   videomaker --output FILE [--width 320] [--height 240] [--fps 30[/1]]
//              [--frames 30] [--format 420|422|444] [--quality 48]
//              [--png FILE]... [--other-first-stream] [--headers-only]
//
// Frames come from the PNG files (8-bit grey, RGB or RGBA of exactly the
// picture size, used in turn) or else from the numbered test pattern
// (frame_pattern.h). The coded frame is the picture rounded up to multiples
// of 16. --other-first-stream puts a stream of another codec first, so that
// readers must look past it; --headers-only writes the three Theora headers
// and no frame.

#include "frame_pattern.h"

#include <qx/files.h>
#include <qx/png.h>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The frame rate is a fraction, so that rates such as 30000/1001 can be given exactly. format
// holds the chroma layout as the plain number 420, 422 or 444.
struct Options {
    std::string output;
    int width = 320;
    int height = 240;
    int fpsNumerator = 30;
    int fpsDenominator = 1;
    int frames = 30;
    int format = 420;
    int quality = 48;
    std::vector<std::string> pngs;
    bool otherFirstStream = false;
    bool headersOnly = false;
};

// The whole text has to be a number within minimum and maximum, both included. A number too large
// for long comes back from strtol as the largest long and fails the range test, so the cast to int
// loses nothing.
int parseInt(const std::string& text, const char* what, int minimum, int maximum)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < minimum || value > maximum)
        throw std::runtime_error(std::string("bad ") + what + ": " + text);
    return static_cast<int>(value);
}

// Throws at the first bad argument. makeVideo gets the options only once all of them are parsed,
// so a bad command line leaves no output file.
Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the value, so the loop goes on with the argument after it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--output") {
            o.output = value();
        } else if (arg == "--width") {
            o.width = parseInt(value(), "width", 1, 16384);
        } else if (arg == "--height") {
            o.height = parseInt(value(), "height", 1, 16384);
        } else if (arg == "--fps") {
            const std::string text = value();
            // "30000/1001" sets both parts. Without a slash find gives npos, substr(0, npos) is
            // the whole text, and the denominator is not touched.
            const std::size_t slash = text.find('/');
            o.fpsNumerator = parseInt(text.substr(0, slash), "frame rate", 1, 1000000);
            if (slash != std::string::npos)
                o.fpsDenominator = parseInt(text.substr(slash + 1), "frame rate", 1, 1000000);
        } else if (arg == "--frames") {
            o.frames = parseInt(value(), "frame count", 0, 1000000);
        } else if (arg == "--format") {
            o.format = parseInt(value(), "format", 420, 444);
            // The range given to parseInt still lets numbers such as 421 through.
            if (o.format != 420 && o.format != 422 && o.format != 444)
                throw std::runtime_error("format must be 420, 422 or 444");
        } else if (arg == "--quality") {
            // 0 to 63 is the quality range of libtheora, 63 being the best.
            o.quality = parseInt(value(), "quality", 0, 63);
        } else if (arg == "--png") {
            o.pngs.push_back(value());
        } else if (arg == "--other-first-stream") {
            o.otherFirstStream = true;
        } else if (arg == "--headers-only") {
            o.headersOnly = true;
        } else {
            throw std::runtime_error("unknown option " + arg);
        }
    }
    // Checked after the loop because --output may stand anywhere on the command line.
    if (o.output.empty())
        throw std::runtime_error("--output is required");
    return o;
}

// Owns the output file and turns write errors into exceptions. A complete video has to end with
// close, because the destructor closes the file without reporting an error.
class OggWriter {
public:
    explicit OggWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            throw std::runtime_error("cannot write " + path);
    }
    // Closes the file when an exception skipped close; after close the pointer is null and nothing
    // is left to do.
    ~OggWriter()
    {
        if (file_)
            std::fclose(file_);
    }
    void page(const ogg_page& p)
    {
        // An Ogg page comes as two separate blocks, and the header has to go directly before its
        // body.
        if (std::fwrite(p.header, 1, p.header_len, file_) != static_cast<std::size_t>(p.header_len) ||
            std::fwrite(p.body, 1, p.body_len, file_) != static_cast<std::size_t>(p.body_len))
            throw std::runtime_error("write failed");
    }
    // Writes the pages the stream has ready (all of them with flush).
    void drain(ogg_stream_state& stream, bool flush)
    {
        ogg_page p;
        // ogg_stream_pageout gives a page only once enough data has gathered, while
        // ogg_stream_flush forces out whatever is waiting; both return 0 when there is nothing to
        // give. The page points into the stream's own memory, so it is written before the next
        // call on that stream.
        while (flush ? ogg_stream_flush(&stream, &p) : ogg_stream_pageout(&stream, &p))
            page(p);
    }
    void close()
    {
        // fwrite may only have filled the buffer, so a full disk can show up first here. The
        // pointer is cleared on failure too, because the FILE is gone after fclose whatever it
        // returns.
        if (std::fclose(file_) != 0) {
            file_ = nullptr;
            throw std::runtime_error("write failed");
        }
        file_ = nullptr;
    }

private:
    FILE* file_;
};

// A one-packet stream of a codec that is not Theora.
void writeOtherStreamHeader(OggWriter& writer, ogg_stream_state& other)
{
    static unsigned char header[] = "QCLNOTE: a data stream that no video reader decodes";
    ogg_packet packet;
    std::memset(&packet, 0, sizeof(packet));
    packet.packet = header;
    // Leaves out the zero that ends the string literal.
    packet.bytes = sizeof(header) - 1;
    // The only packet both begins and ends its stream, so it carries both marks.
    packet.b_o_s = 1;
    packet.e_o_s = 1;
    ogg_stream_packetin(&other, &packet);
    // Flushed at once, so that this beginning page lies ahead of the Theora stream; Ogg wants the
    // beginning pages of all streams in a group before any other page.
    writer.drain(other, true);
}

// Three planes of width x height samples without row padding. Chroma is kept at full resolution
// and reduced only in fillFrame.
struct Picture {
    std::vector<unsigned char> y, cb, cr;
};

unsigned char clamp(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A PNG in video-range BT.601 at full chroma resolution.
Picture loadPng(const std::string& path, int width, int height)
{
    // Splits the path because the folder goes into the shared readPath and load gets just the file
    // name: "in/a.png" sets "in" and loads "a.png", while a bare "a.png" sets ".". Each call
    // changes readPath for the whole process.
    const std::size_t slash = path.rfind('/');
    qx::Paths::instance()->readPath = slash == std::string::npos ? "." : path.substr(0, slash);
    const qx::PNG::Image image =
        qx::PNG::load(path.substr(slash == std::string::npos ? 0 : slash + 1), false);
    // Nothing is scaled, and the loop below relies on the image having exactly width x height
    // pixels.
    if (image.width() != width || image.height() != height)
        throw std::runtime_error(path + " is not " + std::to_string(width) + "x" + std::to_string(height));
    const int bpp = qx::PNG::Image::bytesPerPixel(image.format());
    if (bpp == 0)
        throw std::runtime_error(path + " has no pixels");
    Picture p;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    p.y.resize(n);
    p.cb.resize(n);
    p.cr.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* px = image.data() + i * bpp;
        // With fewer than three bytes per pixel the first one is grey and serves as r, g and b. A
        // fourth byte, the alpha, is not read.
        const int r = px[0], g = bpp >= 3 ? px[1] : px[0], b = bpp >= 3 ? px[2] : px[0];
        // Integer weights in 256ths, with 128 added for rounding. White gives (220 * 255 + 128) /
        // 256 + 16 = 219 + 16 = 235 and black gives 16. The chroma weights add up to 0, so any
        // grey gives 128 in both planes.
        p.y[i] = clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
        p.cb[i] = clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
        p.cr[i] = clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
    }
    return p;
}

// Places picture frame number `index` into the coded planes.
void fillFrame(const Options& o, const std::vector<Picture>& pictures, int index, th_ycbcr_buffer planes)
{
    // Shifts from luma to chroma size: 420 halves both directions, 422 only the width, 444
    // neither. Odd sizes round up, so a width of 5 has (5 + 1) >> 1 = 3 chroma columns.
    const int xdec = o.format == 444 ? 0 : 1;
    const int ydec = o.format == 420 ? 1 : 0;
    const int cw = (o.width + xdec) >> xdec;
    const int ch = (o.height + ydec) >> ydec;
    if (pictures.empty()) {
        // One stride is passed for both chroma planes, which holds because makeVideo lays them out
        // alike.
        videomaker::drawPatternFrame(index, o.width, o.height, planes[0].data, planes[0].stride, cw, ch,
                                     planes[1].data, planes[2].data, planes[1].stride);
        return;
    }
    // The pictures repeat in order: with three of them, frame 4 shows picture 1. The return above
    // keeps the divisor from being zero.
    const Picture& p = pictures[static_cast<std::size_t>(index) % pictures.size()];
    // Copied row by row because the coded rows can be longer than the picture's: a width of 322
    // has a stride of 336.
    for (int row = 0; row < o.height; ++row)
        std::memcpy(planes[0].data + row * planes[0].stride, &p.y[static_cast<std::size_t>(row) * o.width],
                    o.width);
    for (int row = 0; row < ch; ++row) {
        for (int x = 0; x < cw; ++x) {
            // Each chroma sample is the mean of the source samples it covers: four for 420, two
            // for 422, one for 444. At an odd right or lower edge those outside the picture are
            // skipped: with width 5, x = 2 covers column 4 but not 5. The first sample of a block
            // is always inside, so count is never zero.
            int sumB = 0, sumR = 0, count = 0;
            for (int dy = 0; dy <= ydec; ++dy) {
                for (int dx = 0; dx <= xdec; ++dx) {
                    const int sy = (row << ydec) + dy, sx = (x << xdec) + dx;
                    if (sy >= o.height || sx >= o.width)
                        continue;
                    sumB += p.cb[static_cast<std::size_t>(sy) * o.width + sx];
                    sumR += p.cr[static_cast<std::size_t>(sy) * o.width + sx];
                    ++count;
                }
            }
            // Adding half of count rounds to nearest: 100, 101, 101 and 101 sum to 403, and (403 +
            // 2) / 4 = 101 where plain division would give 100.
            planes[1].data[row * planes[1].stride + x] =
                static_cast<unsigned char>((sumB + count / 2) / count);
            planes[2].data[row * planes[2].stride + x] =
                static_cast<unsigned char>((sumR + count / 2) / count);
        }
    }
}

// Loads the pictures, sets up the encoder, then writes the headers and the frames. The PNGs and
// the encoder settings are checked before the output is opened, so a failure there does not
// overwrite an existing file.
void makeVideo(const Options& o)
{
    std::vector<Picture> pictures;
    for (const std::string& path : o.pngs)
        pictures.push_back(loadPng(path, o.width, o.height));

    th_info info;
    th_info_init(&info);
    // Theora codes whole blocks of 16 x 16, so the frame is rounded up: 240 stays 240, while 250
    // becomes 265 & ~15 = 256. The picture size tells players how much of it to show.
    info.frame_width = static_cast<ogg_uint32_t>((o.width + 15) & ~15);
    info.frame_height = static_cast<ogg_uint32_t>((o.height + 15) & ~15);
    info.pic_width = static_cast<ogg_uint32_t>(o.width);
    info.pic_height = static_cast<ogg_uint32_t>(o.height);
    // Has to match fillFrame, which puts the picture at the first row and column of the planes.
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = static_cast<ogg_uint32_t>(o.fpsNumerator);
    info.fps_denominator = static_cast<ogg_uint32_t>(o.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = o.format == 420 ? TH_PF_420 : (o.format == 422 ? TH_PF_422 : TH_PF_444);
    // With no target bitrate the encoder works to the fixed quality set on the next line.
    info.target_bitrate = 0;
    info.quality = o.quality;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    // The encoder keeps its own copy of the settings, so info can go whether or not the allocation
    // succeeded.
    th_info_clear(&info);
    if (!encoder)
        throw std::runtime_error("the encoder refused the stream settings");

    OggWriter writer(o.output);
    ogg_stream_state other;
    ogg_stream_state stream;
    // The serial numbers have to differ, since a reader tells the pages of the two streams apart
    // by them. Both streams are set up even if other stays unused, so the clean-up can clear both
    // without asking.
    ogg_stream_init(&other, 0x0ddba11);
    ogg_stream_init(&stream, 0x7e0a);
    // The streams and the encoder are C objects without destructors, so an exception from here on
    // has to pass through the handler that frees them. writer closes its file by itself.
    try {
        if (o.otherFirstStream)
            writeOtherStreamHeader(writer, other);

        th_comment comment;
        th_comment_init(&comment);
        th_comment_add_tag(&comment, const_cast<char*>("ENCODER"), const_cast<char*>("videomaker"));
        ogg_packet packet;
        bool first = true;
        // Returns a positive number for each header packet and 0 once all are out; the encoder
        // accepts frames only after that.
        while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            if (first)
                writer.drain(stream, true); // the beginning-of-stream page stands alone
            first = false;
        }
        th_comment_clear(&comment);
        // Ends the page after the last header, so that the first frame starts on a fresh one, as
        // the Theora mapping for Ogg requires.
        writer.drain(stream, true);

        const int frames = o.headersOnly ? 0 : o.frames;
        const int xdec = o.format == 444 ? 0 : 1;
        const int ydec = o.format == 420 ? 1 : 0;
        const int fw = (o.width + 15) & ~15, fh = (o.height + 15) & ~15;
        // Starts as video black, 16 for luma and 128 for chroma. fillFrame writes only the picture
        // area, so the border up to the coded size keeps these values in every frame. The coded
        // size is a multiple of 16, so the chroma shifts leave no remainder.
        std::vector<unsigned char> y(static_cast<std::size_t>(fw) * fh, 16);
        std::vector<unsigned char> cb(static_cast<std::size_t>(fw >> xdec) * (fh >> ydec), 128);
        std::vector<unsigned char> cr(cb.size(), 128);
        th_ycbcr_buffer planes;
        // Each entry holds width, height, stride and data. The planes point into the vectors,
        // which therefore must not be resized while frames are being encoded.
        planes[0] = {fw, fh, fw, y.data()};
        planes[1] = {fw >> xdec, fh >> ydec, fw >> xdec, cb.data()};
        planes[2] = {fw >> xdec, fh >> ydec, fw >> xdec, cr.data()};
        for (int i = 0; i < frames; ++i) {
            // The same buffers serve every frame; the picture area is overwritten completely each
            // time.
            fillFrame(o, pictures, i, planes);
            if (th_encode_ycbcr_in(encoder, planes) != 0)
                throw std::runtime_error("the encoder refused frame " + std::to_string(i));
            // The second argument marks the last frame, so that its packet closes the stream. The
            // packets are taken until none is left before the next frame goes in, and pages are
            // written only when full, which keeps the Ogg overhead low.
            while (th_encode_packetout(encoder, i + 1 == frames, &packet) > 0) {
                ogg_stream_packetin(&stream, &packet);
                writer.drain(stream, false);
            }
        }
        // Writes what is left in a page not yet full. Closing inside the try block lets a late
        // write error take the same clean-up path.
        writer.drain(stream, true);
        writer.close();
    } catch (...) {
        ogg_stream_clear(&stream);
        ogg_stream_clear(&other);
        th_encode_free(encoder);
        // Passes the error on to main after the clean-up.
        throw;
    }
    ogg_stream_clear(&stream);
    ogg_stream_clear(&other);
    th_encode_free(encoder);
}

} // namespace

int main(int argc, char** argv)
{
    // Failures found while parsing, loading, encoding or writing arrive here as exceptions and end
    // in one message and status 1.
    try {
        makeVideo(parseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "videomaker: %s\n", e.what());
        return 1;
    }
    return 0;
}
