/*
 * Produces random seeds, picks a transposition kernel and lists buffer sizes, all by plain
 * arithmetic on the host. The seed generator keeps its state between draws, so the sequence
 * depends only on how many draws came before. The two size functions first reject sides that are
 * not positive, then pass each element count through one range check that yields a named byte size
 * or throws. No list is returned unless all its entries pass.
 */
#include <ocl_pathtracer/pathtrace_resources.h>

#include <stdexcept>

namespace qx {

namespace {

const uint32_t kGolden = 0x9E3779B9u;

// count elements of elementBytes each; count must be below 2^31.
BufferSize sized(const char* name, int64_t count, uint64_t elementBytes)
{
    // Callers compute the count in 64 bits, so an oversized product arrives intact: 46341 x 46341
    // is 2147488281, just over the limit, and is refused.
    if (count <= 0 || count >= (int64_t(1) << 31))
        throw std::invalid_argument(std::string("Path tracer buffer size out of range: ") + name);
    return BufferSize{name, uint64_t(count) * elementBytes};
}

// Checks each side by itself, since two negative sides would multiply to a positive count that
// sized accepts.
void requirePositive(int32_t value, const char* what)
{
    if (value <= 0)
        throw std::invalid_argument(std::string("Path tracer ") + what + " must be positive");
}

} // namespace

// Starting at the last index makes the first draw wrap round to word 0.
SeedGenerator::SeedGenerator() : carry_(362436u), index_(kLag - 1)
{
    q_[0] = 666u;
    q_[1] = 666u + kGolden;
    q_[2] = 666u + 2u * kGolden;
    for (uint32_t k = 3; k < kLag; ++k)
        q_[k] = q_[k - 3] ^ q_[k - 2] ^ kGolden ^ k;
}

uint32_t SeedGenerator::next()
{
    index_ = (index_ + 1) & (kLag - 1);
    // The ull factor forces a 64-bit product, whose upper half becomes the next carry.
    const uint64_t t = 18782ull * q_[index_] + carry_;
    carry_ = uint32_t(t >> 32);
    uint32_t x = uint32_t(t) + carry_;
    // A sum smaller than one of its terms means the 32-bit addition wrapped, so the lost carry is
    // put back.
    if (x < carry_) {
        ++x;
        ++carry_;
    }
    q_[index_] = 0xFFFFFFFEu - x;
    return q_[index_];
}

TransposeChoice chooseTranspose(bool cpuDevice, size_t maxGroup16x16, size_t maxGroup8x8)
{
    const TransposeChoice global{TransposeKernel::Global, cl::WorkSize::nullRange,
                                 "Transpose kernel is: transpose global"};
    // Tested first, so a CPU device gets the global kernel whatever its group limits are.
    if (cpuDevice)
        return global;
    if (maxGroup16x16 >= 256)
        return {TransposeKernel::Local16x16, cl::WorkSize(16, 16, 1),
                "Transpose kernel is: transpose local 16x16"};
    if (maxGroup8x8 >= 64)
        return {TransposeKernel::Local8x8, cl::WorkSize(8, 8, 1), "Transpose kernel is: transpose local 8x8"};
    return global;
}

std::vector<BufferSize> skyBufferSizes(int32_t skyWidth, int32_t skyHeight)
{
    requirePositive(skyWidth, "sky width");
    requirePositive(skyHeight, "sky height");
    const int64_t w = skyWidth, h = skyHeight;
    // Each conditional row has one entry more than it has texels: a 1024 x 512 sky gives 1025 *
    // 512 * 4 = 2099200 bytes.
    return {sized("skyMap", w * h, 4), sized("skyConditionalCdf", (w + 1) * h, 4),
            sized("skyRowIntegrals", h, 4), sized("skyMarginalCdf", h + 1, 4),
            sized("skyMarginalFunc", h, 4)};
}

std::vector<BufferSize> frameBufferSizes(int32_t width, int32_t height, int32_t bounceCount)
{
    requirePositive(width, "frame width");
    requirePositive(height, "frame height");
    requirePositive(bounceCount, "bounce count");
    // Widened before multiplying. The list is evaluated in order, so pathRays rejects an oversized
    // n before bounceCount * n is formed, and that product cannot overflow 64 bits. The filter
    // planes hold 4 * n elements, so n must in fact stay below 2^29.
    const int64_t n = int64_t(width) * height;
    return {sized("pathRays", n, 32),
            sized("pathRayFlags", n, 4),
            sized("skyRays", n, 32),
            sized("skyRayFlags", n, 4),
            sized("pathState", n, 32),
            sized("shadowRays", n, 32),
            sized("primarySurface", n, 64),
            sized("pixelFlags", n, 4),
            sized("randomState", 2 * n, 8),
            sized("randomNumbers", n, 8),
            sized("hits", n, 16),
            sized("hitData", n, 80),
            sized("sampleWeights", n, 4),
            sized("skyColour", n, 16),
            sized("lightAccum", n, 16),
            sized("bounceStackA", bounceCount * n, 16),
            sized("bounceStackB", bounceCount * n, 16),
            sized("frameAccumA", n, 16),
            sized("iterAccumD", n, 16),
            sized("frameAccumD", n, 16),
            sized("frameAccumB", n, 16),
            sized("frameAccumC", n, 16),
            sized("iterAccumC", n, 16),
            sized("iterAccumA", n, 16),
            sized("iterAccumB", n, 16),
            sized("frameAccumE", n, 16),
            sized("filterOutput0", n, 16),
            sized("filterOutput1", n, 16),
            sized("iterAccumE", n, 16),
            sized("iterAccumF", n, 16),
            sized("shadowMask", n, 4),
            sized("filterPlanesA", 4 * n, 16),
            sized("filterPlanesB", 4 * n, 16),
            sized("filterPlanesC", 4 * n, 16)};
}

} // namespace qx
