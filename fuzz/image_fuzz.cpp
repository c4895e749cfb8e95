// Fuzz target of the engine's picture decoders: the first byte picks PVR
// (either version), PNG, one ASTC file, a raw picture or a BMP (flipped
// or not); whatever the rest,
// a decoder ends with an image whose data holds its stated size, or with a
// reason and no data.

#include "fuzz_check.h"

#include <rhx/rhx_image.h>

#include <cstddef>
#include <cstdint>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    std::string error;
    RHX::Image image;
    bool ok = false;
    switch (data[0] % 6) {
    case 0:
        ok = RHX::ParsePVR(bytes, length, image, error);
        break;
    case 1:
        ok = RHX::DecodePNG(bytes, length, image, error);
        if (ok)
            check(image.m_format == 5 || image.m_format == 7, "PNG not RGB or RGBA");
        if (ok)
            check(image.GetSize() == image.m_rowPitch * image.m_height, "PNG size differs from its rows");
        break;
    case 2: {
        RHX::AstcLevel level;
        if (RHX::ParseASTC(bytes, length, level, error)) {
            check(level.bytes == bytes + 16 && level.size <= length - 16, "ASTC level outside the file");
            return 0;
        }
        check(!error.empty(), "an ASTC refusal without a reason");
        return 0;
    }
    case 4:
    case 5:
        ok = RHX::ParseBMP(bytes, length, image, data[0] % 6 == 5, error);
        if (ok)
            check(image.GetSize() == image.m_rowPitch * image.m_height, "BMP size differs from its rows");
        break;
    default:
        RHX::ParseRAW(bytes, length, image, error);
        ok = image.GetData() != nullptr;
        if (ok)
            check(image.GetSize() == 6291456, "raw size");
        break;
    }
    if (!ok) {
        check(!error.empty(), "a refusal without a reason");
        check(image.GetData() == nullptr, "a refusal that keeps data");
        return 0;
    }
    check(image.GetData() != nullptr || image.GetSize() == 0, "an image without data");
    return 0;
}
