// Fuzz target of the engine's Ogg Theora reader. The reader takes a name
// below the engine's data folder, so each input is written to one file in a
// private folder and decoded as a video would be played: forward, past the
// end (which rewinds), and back to the start. Whatever the bytes, the reader
// must end each call; a frame it reports has planes inside its picture.

#include "fuzz_check.h"

#include <rhx/rhx_io.h>
#include <rhx/rhx_theora.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using qclfuzz::check;

namespace {

const std::string& folder()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/qcl_theora_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        check(made != nullptr, "no temporary folder");
        return std::string(made) + "/";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RHX::File::SetDataPath(folder());
    const std::string path = folder() + "input.ogv";
    FILE* out = std::fopen(path.c_str(), "wb");
    check(out != nullptr, "cannot write the input file");
    if (size > 0)
        check(std::fwrite(data, 1, size, out) == size, "short write of the input file");
    std::fclose(out);

    RHX::TheoraVideo video("input.ogv");
    for (const float seconds : {0.0f, 0.5f, 1.5f, 30.0f, 1000.0f, 0.0f}) {
        const std::int32_t result = video.DecodeUntil(seconds, false);
        check(result >= -1 && result <= 1, "result out of range");
        unsigned char *y = nullptr, *cb = nullptr, *cr = nullptr;
        int yStride = 0, cbStride = 0, crStride = 0, xDec = 0, yDec = 0;
        if (video.GetYUVPlanes(&y, &cb, &cr, &yStride, &cbStride, &crStride, &xDec, &yDec)) {
            check(y && cb && cr, "a frame without planes");
            check(video.GetWidth() > 0 && video.GetHeight() > 0, "a frame without a size");
        }
    }
    return 0;
}
