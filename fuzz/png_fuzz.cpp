// Fuzz target of the PNG reader (qx::PNG::decode, which qx::PNG::load uses
// on a file's bytes). Any input either decodes into a picture whose pixel
// bytes match its size and layout or is refused with std::runtime_error.

#include "fuzz_check.h"

#include <qx/png.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const qx::PNG::Image image = qx::PNG::decode(data, size, "fuzz.png", (size & 1) != 0);
        const size_t expected = size_t(image.width()) * size_t(image.height()) *
                                size_t(qx::PNG::Image::bytesPerPixel(image.format()));
        check(image.byteCount() == expected, "pixel bytes do not match the picture's size");
        uint32_t sum = 0;
        for (size_t i = 0; i < image.byteCount(); ++i)
            sum += image.data()[i];
        (void)sum;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
