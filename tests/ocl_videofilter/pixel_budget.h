#pragma once
// The memory one scene may hold on the device and in its decoders, counted
// in RGBA pixels (4 bytes): the images, the transform nodes' launches, the
// images the mask, fade and colour-conversion nodes launch over, the work
// images of the nodes that make them (image_nodes.h) and the video nodes'
// files, decoders and plane buffers (video_node.h). Every count is
// taken before what it stands for is allocated; a scene past the limit is
// refused (SceneRefusal, node.h) and nothing more is counted.

#include <cstdint>
#include <string>

// The pixels that one scene may cover together. The data folder's scene
// holds eleven images of 512 x 512, one of 1024 x 1024 and five transform
// nodes of 1024 x 1024 (9.2 million pixels), three video nodes on videos of
// 512 x 512 (2.9 million pixels' worth of files, decoders and planes) and
// the work images of one blur, one mosaic and one target matching (1.0
// million), and the launches of one mask, one fade and one colour
// conversion over 512 x 512 (0.8 million): 13,918,112 pixels.
const std::uint64_t kMaxScenePixels = std::uint64_t(1) << 25;

// The bytes that one budget pixel stands for: an RGBA pixel of 8 bits a
// channel.
const std::uint64_t kBytesPerBudgetPixel = 4;

// The budget pixels that hold bytes, rounded up.
inline std::uint64_t budgetPixelsOf(std::uint64_t bytes)
{
    return bytes / kBytesPerBudgetPixel + (bytes % kBytesPerBudgetPixel != 0);
}

class PixelBudget {
public:
    // Counts width x height pixels for who; SceneRefusal naming who, nothing
    // counted, for a size that checkImageSize refuses or one that takes the
    // count past kMaxScenePixels.
    void take(const std::string& who, int width, int height);
    // Counts bytes as the budget pixels that hold as many (rounded up) for
    // who's what ("its file of 214 bytes"); SceneRefusal naming both,
    // nothing counted, when they take the count past kMaxScenePixels.
    void takeBytes(const std::string& who, const std::string& what, std::uint64_t bytes);
    std::uint64_t taken() const { return taken_; }
    // The bytes still free: the pixels left times kBytesPerBudgetPixel.
    std::uint64_t bytesLeft() const { return (kMaxScenePixels - taken_) * kBytesPerBudgetPixel; }

private:
    [[noreturn]] void refuse(const std::string& who, const std::string& what) const;

    std::uint64_t taken_ = 0;
};
