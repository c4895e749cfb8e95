#pragma once
// What the path-tracing calculator decides before it touches a device: the
// generator of its random seeds, the choice of the guided filter's
// transposition kernel, and the byte sizes of its sky and frame buffers.
//
// Seed generator: complementary multiply-with-carry with a lag of 4096.
// State: 4096 words Q, a carry c and an index i. Initial state: i = 4095,
// c = 362436, Q[0] = 666, Q[1] = 666 + 0x9E3779B9, Q[2] = 666 +
// 2 * 0x9E3779B9, Q[k] = Q[k - 3] ^ Q[k - 2] ^ 0x9E3779B9 ^ k. One draw:
// i = (i + 1) & 4095; t = 18782 * Q[i] + c (64 bits); c = t >> 32;
// x = (uint32) t + c; if x < c then x + 1 and c + 1; Q[i] = 0xFFFFFFFE - x,
// which is the draw.
//
// Transposition: a CPU device takes the global kernel with the runtime's
// local size; otherwise the 16 x 16 kernel when it allows 256 work items per
// group, else the 8 x 8 kernel when it allows 64, else the global one.
//
// Buffer sizes (n = width * height pixels, W x H sky texels): each is a
// 32-bit element count times the element's bytes, so every count must stay
// below 2^31; a larger one is refused before anything is created.

#include <qx/cl/worksize.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

class SeedGenerator {
public:
    // The initial state above.
    SeedGenerator();
    uint32_t next();

private:
    static const uint32_t kLag = 4096;
    uint32_t q_[kLag];
    uint32_t carry_;
    uint32_t index_;
};

enum class TransposeKernel { Global, Local16x16, Local8x8 };

struct TransposeChoice {
    TransposeKernel kernel;
    // The local size to enqueue it with (the null range for the global one).
    cl::WorkSize local;
    // "Transpose kernel is: transpose global", "... local 16x16", "... local 8x8".
    const char* logText;
};

// maxGroup16x16 and maxGroup8x8: the maximum work-group sizes of the two
// local kernels on the context's first device.
TransposeChoice chooseTranspose(bool cpuDevice, size_t maxGroup16x16, size_t maxGroup8x8);

struct BufferSize {
    const char* name;
    uint64_t bytes;
};

// The five sky-distribution buffers in creation order: skyMap 4 W H,
// skyConditionalCdf 4 (W + 1) H, skyRowIntegrals 4 H, skyMarginalCdf
// 4 (H + 1), skyMarginalFunc 4 H. Throws std::invalid_argument for a size
// that is not positive or a count of 2^31 or more.
std::vector<BufferSize> skyBufferSizes(int32_t skyWidth, int32_t skyHeight);

// The thirty-four frame buffers in creation order (randomState, seeded, is
// the ninth), the two bounce stacks 16 x bounceCount x n bytes each. Throws
// std::invalid_argument as above, also for a bounce count below 1.
std::vector<BufferSize> frameBufferSizes(int32_t width, int32_t height, int32_t bounceCount);

} // namespace qx
