#pragma once
// PNG pictures: 8-bit grey, RGB and RGBA only, read from the test's data
// folder and written to any path. There is no conversion between layouts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {
namespace PNG {

class Image {
public:
    enum Format { RGBA = 0, RGB = 1, GRAY = 2, NONE = 3 };

    // An empty image of format NONE.
    Image();
    // All pixel bytes 0. Throws std::runtime_error when a size is negative or
    // width x height x bytes per pixel does not fit in 32 bits.
    Image(int32_t width, int32_t height, int32_t format);

    int32_t format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // First pixel byte (row 0); rows follow each other without padding.
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }
    uint8_t* pixels() { return pixels_.data(); }
    const uint8_t* pixels() const { return pixels_.data(); }
    size_t byteCount() const { return pixels_.size(); }

    // 4, 3, 1 or 0 for the format codes above (0 for any other code).
    static int bytesPerPixel(int32_t format);

private:
    int32_t format_;
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

// Thrown when the PNG library cannot create its read structure.
class PNGStructException {};

// Bytes a picture file may hold; load refuses a longer file before reading it.
constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;

// Reads the picture name (below the read path of qx::Paths) with decode.
// Throws std::runtime_error naming the file when it holds more than
// kMaxFileBytes.
Image load(const std::string& name, bool flip);

// Decodes the bytes of a PNG file; name is used in error messages only.
// With flip the file's first row lands in the image's last row. Anything
// damaged, unsupported, or declaring more pixels than its data can hold
// throws std::runtime_error before the picture is allocated.
Image decode(const uint8_t* data, size_t size, const std::string& name, bool flip);

// Writes the image to path (used as given) with the text chunks "Title" and
// "Software". With flip the last image row is written first.
void save(Image image, const std::string& path, bool flip);

} // namespace PNG
} // namespace qx
