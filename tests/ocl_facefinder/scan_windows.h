#pragma once
// The detector's scan windows: the pure layout of the windows over a frame
// and their device copies (window words, hit flags, evaluation order) on one
// context.
//
// Layout: for every size s and its step t, the windows at x = i t, y = j t
// for i < (width - s) / t, j < (height - s) / t, ordered by size, x, y, each
// packed as the word x << 20 | y << 8 | s (12-bit coordinates). The
// evaluation order lists the same windows of each size by y, then x. A step
// of 0, a size of 0 or 256 and more, or lists of different lengths throw
// std::invalid_argument; a size beyond the frame's width or height adds no
// window.

#include "haar_cascade.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qx {
namespace cl {
class Buffer;
class CommandQueue;
class Context;
} // namespace cl
} // namespace qx

struct ScanWindowLayout {
    std::vector<std::uint32_t> words;
    // The words unpacked: x, y, the size as width and height, and the size's
    // scale over the 20-pixel cascade window as the weight.
    std::vector<HaarRect> windows;
    std::vector<std::uint32_t> evaluationOrder;
};

// Checks the lists (see above) and lays the windows over a width x height
// frame.
ScanWindowLayout layoutScanWindows(std::int32_t width, std::int32_t height,
                                   const std::vector<std::uint32_t>& sizes,
                                   const std::vector<std::uint32_t>& steps);

class ScanWindows {
public:
    ScanWindows() = default;
    ~ScanWindows();
    ScanWindows(const ScanWindows&) = delete;
    ScanWindows& operator=(const ScanWindows&) = delete;

    // Replaces the windows by layout and uploads them to context (no device
    // object when it is empty); the host hit flags become zeros. Returns the
    // count.
    std::int32_t set(qx::cl::Context* context, ScanWindowLayout layout);
    void release();
    // Reads the hit flags of the last pass into hostHitFlags (blocking).
    void readHitFlags(qx::cl::CommandQueue* queue);

    std::int32_t count() const { return std::int32_t(layout_.words.size()); }
    const std::vector<std::uint32_t>& words() const { return layout_.words; }
    const std::vector<HaarRect>& windows() const { return layout_.windows; }
    const std::vector<std::int32_t>& hostHitFlags() const { return hostHitFlags_; }
    qx::cl::Buffer* wordsBuffer() const { return wordsBuffer_.get(); }
    qx::cl::Buffer* hitFlagsBuffer() const { return hitFlagsBuffer_.get(); }
    qx::cl::Buffer* evaluationOrderBuffer() const { return evaluationOrderBuffer_.get(); }

private:
    ScanWindowLayout layout_;
    std::vector<std::int32_t> hostHitFlags_;
    std::unique_ptr<qx::cl::Buffer> wordsBuffer_;
    std::unique_ptr<qx::cl::Buffer> hitFlagsBuffer_;
    std::unique_ptr<qx::cl::Buffer> evaluationOrderBuffer_;
};
