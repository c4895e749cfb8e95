// Fuzz target of the engine's Ogg Theora reader. The reader takes a name
// below the engine's data folder, so each input is held as one file in the
// engine's memory folder and decoded as a video would be played: forward,
// past the end (which rewinds), and back to the start. Whatever the bytes,
// the reader must end each call; a frame it reports has planes inside its
// picture.

#include "fuzz_check.h"
#include "rhx_fuzz_folder.h"

#include <rhx/rhx_theora.h>

#include <cstddef>
#include <cstdint>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qclfuzz::EngineFolder folder;
    folder.Write("input.ogv", data, size);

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
