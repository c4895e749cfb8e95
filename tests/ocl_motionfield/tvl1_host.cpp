// The host path of TVL1Calculator (code path 0) and its free helpers: the
// reference whose mathematics the OpenCL kernels reproduce.

#include "tvl1_calculator.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Indexed [row][column], offsets -2 to +2.
const float kGaussian[5][5] = {
    {2 / 571.0f, 7 / 571.0f, 12 / 571.0f, 7 / 571.0f, 2 / 571.0f},
    {7 / 571.0f, 31 / 571.0f, 52 / 571.0f, 31 / 571.0f, 7 / 571.0f},
    {12 / 571.0f, 52 / 571.0f, 127 / 571.0f, 52 / 571.0f, 12 / 571.0f},
    {7 / 571.0f, 31 / 571.0f, 52 / 571.0f, 31 / 571.0f, 7 / 571.0f},
    {2 / 571.0f, 7 / 571.0f, 12 / 571.0f, 7 / 571.0f, 2 / 571.0f},
};

// The product of 1 4 6 4 1 with itself, so the weights sum to 1. On each axis the even offsets (1
// + 6 + 1) and the odd ones (4 + 4) both hold half the weight, which upsampleCpu relies on.
const float kBinomial[5][5] = {
    {1 / 256.0f, 4 / 256.0f, 6 / 256.0f, 4 / 256.0f, 1 / 256.0f},
    {4 / 256.0f, 16 / 256.0f, 24 / 256.0f, 16 / 256.0f, 4 / 256.0f},
    {6 / 256.0f, 24 / 256.0f, 36 / 256.0f, 24 / 256.0f, 6 / 256.0f},
    {4 / 256.0f, 16 / 256.0f, 24 / 256.0f, 16 / 256.0f, 4 / 256.0f},
    {1 / 256.0f, 4 / 256.0f, 6 / 256.0f, 4 / 256.0f, 1 / 256.0f},
};

// Widens before multiplying, so a large image does not overflow 32 bits. A negative coordinate
// would become a huge index, so callers fold or clamp first.
inline std::size_t at(std::int32_t x, std::int32_t y, std::int32_t w)
{
    return std::size_t(y) * std::size_t(w) + std::size_t(x);
}

} // namespace

// Reflects about the image edge and repeats the border pixel: -1 gives 0, -2 gives 1, n gives n -
// 1 and n + 1 gives n - 2. s must stay above -n, so a reach of two pixels before the start needs n
// of at least 3.
std::int32_t mirrorIndex(std::int32_t s, std::int32_t n)
{
    if (s < 0)
        return (-s % n) - 1;
    if (s >= n)
        return n - 1 - (s % n);
    return s;
}

// At a border the missing neighbour is replaced by the pixel itself while the factor 0.5 stays, so
// the result there is half the one-sided difference.
void centredGradient(const float* f, float* gx, float* gy, std::int32_t w, std::int32_t h)
{
    for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t up = y == 0 ? y : y - 1;
        const std::int32_t down = y == h - 1 ? y : y + 1;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::int32_t left = x == 0 ? x : x - 1;
            const std::int32_t right = x == w - 1 ? x : x + 1;
            gx[at(x, y, w)] = 0.5f * (f[at(right, y, w)] - f[at(left, y, w)]);
            gy[at(x, y, w)] = 0.5f * (f[at(x, down, w)] - f[at(x, up, w)]);
        }
    }
}

// The last column of ux and the last row of uy are zero because no next pixel exists. divergence
// depends on these zeros.
void forwardGradient(const float* u, float* ux, float* uy, std::int32_t w, std::int32_t h)
{
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = at(x, y, w);
            ux[i] = x == w - 1 ? 0.0f : u[i + 1] - u[i];
            uy[i] = y == h - 1 ? 0.0f : u[i + std::size_t(w)] - u[i];
        }
    }
}

// Backward differences, the counterpart of forwardGradient. The last column needs no case of its
// own: solveLevelCpu starts px at zero and adds only forward gradients, which are zero there, so
// px[i] - px[i - 1] reduces to -px[i - 1]. The same holds for py in the last row.
void divergence(const float* px, const float* py, float* div, std::int32_t w, std::int32_t h)
{
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = at(x, y, w);
            const float dx = x == 0 ? px[i] : px[i] - px[i - 1];
            const float dy = y == 0 ? py[i] : py[i] - py[i - std::size_t(w)];
            div[i] = dx + dy;
        }
    }
}

void gaussian5x5(float* data, std::int32_t w, std::int32_t h)
{
    // Results go to a separate buffer because later pixels still read the unfiltered neighbours.
    std::vector<float> out(std::size_t(w) * std::size_t(h));
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (std::int32_t j = -2; j <= 2; ++j) {
                for (std::int32_t i = -2; i <= 2; ++i)
                    sum +=
                        data[at(mirrorIndex(x + i, w), mirrorIndex(y + j, h), w)] * kGaussian[j + 2][i + 2];
            }
            out[at(x, y, w)] = sum;
        }
    }
    std::copy(out.begin(), out.end(), data);
}

// k must be odd: the loops write (2r + 1) squared values, which equals the k * k window only then.
void medianFilter(float* data, std::int32_t w, std::int32_t h, std::int32_t k)
{
    const std::int32_t r = k / 2;
    std::vector<float> out(std::size_t(w) * std::size_t(h));
    std::vector<float> window(std::size_t(k) * std::size_t(k));
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::size_t n = 0;
            for (std::int32_t j = -r; j <= r; ++j) {
                // Reflects about the centre pixel, not about the edge as mirrorIndex does: at y =
                // 0, j = -1 reads row 1. With k = 3 this needs at least two rows and two columns.
                const std::int32_t row = (y + j < 0 || y + j > h - 1) ? y - j : y + j;
                for (std::int32_t i = -r; i <= r; ++i) {
                    const std::int32_t column = (x + i < 0 || x + i > w - 1) ? x - i : x + i;
                    window[n++] = data[at(column, row, w)];
                }
            }
            // For k = 3 this is element 4, the fifth smallest of nine. nth_element reorders the
            // window, which does no harm since every pixel refills it.
            const auto middle = window.begin() + (k * k) / 2;
            std::nth_element(window.begin(), middle, window.end());
            out[at(x, y, w)] = *middle;
        }
    }
    std::copy(out.begin(), out.end(), data);
}

float bilinearSample(const float* v, float x, float y, std::int32_t w, std::int32_t h)
{
    // Positions outside the image yield 0 instead of the nearest border value, so in solveLevelCpu
    // both the warped image and its gradients vanish there.
    if (x < 0.0f || x > float(w - 1) || y < 0.0f || y > float(h - 1))
        return 0.0f;
    // Truncation equals rounding down here, because negative positions have already returned.
    const std::int32_t x0 = std::int32_t(x);
    const std::int32_t y0 = std::int32_t(y);
    // At exactly x = w - 1 the right neighbour would lie outside the row. fx is 0 then, so the
    // repeated column adds nothing and only keeps the read in bounds.
    const std::int32_t x1 = x0 + 1 > w - 1 ? x0 : x0 + 1;
    const std::int32_t y1 = y0 + 1 > h - 1 ? y0 : y0 + 1;
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    return (1.0f - fx) * ((1.0f - fy) * v[at(x0, y0, w)] + fy * v[at(x0, y1, w)]) +
           fx * ((1.0f - fy) * v[at(x1, y0, w)] + fy * v[at(x1, y1, w)]);
}

std::int32_t sign(float x)
{
    return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
}

// For example, 100 with multiple 64 gives 100 - 36 + 64 = 128. Meant for a value that is not
// negative and a multiple above zero.
std::int32_t roundUp(std::int32_t value, std::int32_t multiple)
{
    if (value % multiple == 0)
        return value;
    return value - (value % multiple) + multiple;
}

// Maps a flow vector to a colour by blending four corner colours and a white centre, weighted by
// closeness within the square from -1 to 1. scale is the displacement that reaches the edge of the
// square and must not be zero.
void TVL1Calculator::colorCode(float u1, float u2, float scale, float rgba[4])
{
    float fx = u1 / scale;
    float fy = u2 / scale;
    // Dividing the other component by the same amount keeps the direction: (2, 4) becomes (1, 2)
    // here and (0.5, 1) in the next step.
    if (std::fabs(fx) > 1.0f) {
        fy = fy / std::fabs(fx);
        fx = float(sign(fx));
    }
    if (std::fabs(fy) > 1.0f) {
        fx = fx / std::fabs(fy);
        fy = float(sign(fy));
    }
    // Roughly the square root of 2, the distance from centre to corner. At zero flow the four
    // corner weights are therefore clamped to 0 and the pixel is pure white. Somewhere in the
    // square a weight is always positive, so the sum below is not zero.
    const float reach = 1.4142f;
    float weights[5] = {
        reach - std::hypot(fx - 1.0f, fy + 1.0f),
        reach - std::hypot(fx - 1.0f, fy - 1.0f),
        reach - std::hypot(fx + 1.0f, fy - 1.0f),
        reach - std::hypot(fx + 1.0f, fy + 1.0f),
        reach - std::hypot(fx, fy),
    };
    float sum = 0.0f;
    for (float& weight : weights) {
        weight = std::max(weight, 0.0f);
        sum += weight;
    }
    for (float& weight : weights)
        weight /= sum;
    const float wA = weights[0], wB = weights[1], wC = weights[2], wD = weights[3], wE = weights[4];
    rgba[0] = 255.0f * wE + 255.0f * wB + 255.0f * wA;
    rgba[1] = 255.0f * wE + 127.5f * wB + 255.0f * wC;
    rgba[2] = 255.0f * wE + 255.0f * wD + 255.0f * wA;
    rgba[3] = 255.0f;
}

void TVL1Calculator::uploadFrameCpu(std::int32_t index)
{
    uploadFrameBuffer(index);
}

// The frame holds four floats per pixel, of which the fourth is ignored. Level 0 is blurred in
// place before the loop, and each further level is reduced from the one just built, so the levels
// must be made in ascending order.
void TVL1Calculator::buildPyramidCpu(const float* frame, std::vector<std::vector<float>>& pyramid)
{
    float* grey = pyramid[0].data();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < n; ++i)
        grey[i] = 0.2126f * frame[4 * i] + 0.7152f * frame[4 * i + 1] + 0.0722f * frame[4 * i + 2];
    gaussian5x5(grey, width, height);
    for (std::int32_t i = 1; i < levels; ++i)
        downsampleCpu(pyramid[i - 1].data(), pyramid[i].data(), levelWidths[i - 1], levelHeights[i - 1],
                      levelWidths[i], levelHeights[i]);
}

// Destination pixel x is centred on source pixel 2x, and the binomial weights smooth before every
// second pixel is dropped. Reads past the source edge are folded back.
void TVL1Calculator::downsampleCpu(const float* src, float* dst, std::int32_t sw, std::int32_t sh,
                                   std::int32_t w, std::int32_t h)
{
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (std::int32_t j = -2; j <= 2; ++j) {
                for (std::int32_t i = -2; i <= 2; ++i)
                    sum += src[at(mirrorIndex(2 * x + i, sw), mirrorIndex(2 * y + j, sh), sw)] *
                           kBinomial[j + 2][i + 2];
            }
            dst[at(x, y, w)] = sum;
        }
    }
}

// Treats the source as spread over the even destination positions with zeros between, then smooths
// with the binomial weights.
void TVL1Calculator::upsampleCpu(const float* src, float* dst, std::int32_t w, std::int32_t h,
                                 std::int32_t dw, std::int32_t dh)
{
    for (std::int32_t y = 0; y < dh; ++y) {
        for (std::int32_t x = 0; x < dw; ++x) {
            float sum = 0.0f;
            for (std::int32_t j = -2; j <= 2; ++j) {
                for (std::int32_t i = -2; i <= 2; ++i) {
                    const std::int32_t sx = x + i;
                    const std::int32_t sy = y + j;
                    float s = 0.0f;
                    // Negative positions work too: -1 % 2 is -1 and is skipped, while -2 maps to
                    // source index -1, which is mirrored to 0.
                    if (sx % 2 == 0 && sy % 2 == 0)
                        s = src[at(mirrorIndex(sx / 2, w), mirrorIndex(sy / 2, h), w)];
                    // Only a quarter of the weight falls on source pixels, half along each axis,
                    // so the factor 4 restores the brightness of a constant image.
                    sum += 4.0f * s * kBinomial[j + 2][i + 2];
                }
            }
            dst[at(x, y, dw)] = sum;
        }
    }
}

// Refines the flow of one level in place: u1 and u2 must already hold the starting estimate. Each
// warp linearises the image difference around the current flow, then the iterations alternate a
// per-pixel data step with a smoothing step through the dual fields p11 to p22.
void TVL1Calculator::solveLevelCpu(std::uint32_t level)
{
    const std::int32_t w = levelWidths[level];
    const std::int32_t h = levelHeights[level];
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const float* I0 = previousLevels[level].data();
    const float* I1 = currentLevels[level].data();
    float* u1 = u1Levels[level].data();
    float* u2 = u2Levels[level].data();

    centredGradient(I1, I1x.data(), I1y.data(), w, h);
    // Cleared once per level, not per warp, so the dual fields carry over from one warp to the
    // next.
    std::fill_n(p11.begin(), n, 0.0f);
    std::fill_n(p12.begin(), n, 0.0f);
    std::fill_n(p21.begin(), n, 0.0f);
    std::fill_n(p22.begin(), n, 0.0f);
    for (std::int32_t k = 0; k < warps; ++k) {
        std::cout << k << " warpings" << std::endl;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::size_t i = at(x, y, w);
                const float sx = float(x) + u1[i];
                const float sy = float(y) + u2[i];
                I1w[i] = bilinearSample(I1, sx, sy, w, h);
                I1wx[i] = bilinearSample(I1x.data(), sx, sy, w, h);
                I1wy[i] = bilinearSample(I1y.data(), sx, sy, w, h);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            grad[i] = I1wx[i] * I1wx[i] + I1wy[i] * I1wy[i];
            // The part of the linearised residual that stays fixed during a warp. Adding the
            // gradient times the current flow gives rho, which at the first iteration is just I1w
            // - I0.
            rhoC[i] = ((I1w[i] - I1wx[i] * u1[i]) - I1wy[i] * u2[i]) - I0[i];
        }
        std::int32_t done = 0;
        for (; done < iterations; ++done) {
            for (std::size_t i = 0; i < n; ++i) {
                const float rho = rhoC[i] + (I1wx[i] * u1[i] + I1wy[i] * u2[i]);
                float d1, d2;
                // Limits the step. With I1wx = 2, I1wy = 0, grad = 4 and lambdaTheta = 0.1 the
                // limit is 0.4: rho = 1 gives d1 = -0.2, while rho = 0.2 gives d1 = -0.1, which
                // cancels the residual exactly.
                if (std::fabs(rho) > lambdaTheta * grad[i]) {
                    const float s = float(sign(-rho));
                    d1 = s * lambdaTheta * I1wx[i];
                    d2 = s * lambdaTheta * I1wy[i];
                } else if (grad[i] < 1e-10f) {
                    // Avoids dividing by a vanishing gradient; such a pixel follows only the
                    // smoothing term.
                    d1 = d2 = 0.0f;
                } else {
                    d1 = -rho * I1wx[i] / grad[i];
                    d2 = -rho * I1wy[i] / grad[i];
                }
                aux1[i] = u1[i] + d1;
                aux2[i] = u2[i] + d2;
            }
            divergence(p11.data(), p12.data(), divP1.data(), w, h);
            divergence(p21.data(), p22.data(), divP2.data(), w, h);
            for (std::size_t i = 0; i < n; ++i) {
                u1[i] = aux1[i] + theta * divP1[i];
                u2[i] = aux2[i] + theta * divP2[i];
            }
            // The gradients read neighbouring pixels, so the whole flow field must be updated
            // first.
            forwardGradient(u1, u1x.data(), u1y.data(), w, h);
            forwardGradient(u2, u2x.data(), u2y.data(), w, h);
            for (std::size_t i = 0; i < n; ++i) {
                // One denominator serves both components of a dual vector, so its length, starting
                // at zero, never grows beyond 1.
                const float den1 = 1.0f + tauOverTheta * std::hypot(u1x[i], u1y[i]);
                const float den2 = 1.0f + tauOverTheta * std::hypot(u2x[i], u2y[i]);
                p11[i] = (p11[i] + tauOverTheta * u1x[i]) / den1;
                p12[i] = (p12[i] + tauOverTheta * u1y[i]) / den1;
                p21[i] = (p21[i] + tauOverTheta * u2x[i]) / den2;
                p22[i] = (p22[i] + tauOverTheta * u2y[i]) / den2;
            }
        }
        std::cout << done << " iter" << std::endl;
        // Filtering closes each warp, so the next warp samples at the cleaned flow.
        if (median) {
            medianFilter(u1, w, h, 3);
            medianFilter(u2, w, h, 3);
        }
    }
}

// Overwrites the flow of level - 1, so level must be at least 1. Values are doubled because
// displacements are in pixels: 1.5 pixels here are 3 on the grid twice as fine.
void TVL1Calculator::upsampleLevelCpu(std::int32_t level)
{
    const std::int32_t w = levelWidths[level];
    const std::int32_t h = levelHeights[level];
    const std::int32_t dw = levelWidths[level - 1];
    const std::int32_t dh = levelHeights[level - 1];
    upsampleCpu(u1Levels[level].data(), u1Levels[level - 1].data(), w, h, dw, dh);
    upsampleCpu(u2Levels[level].data(), u2Levels[level - 1].data(), w, h, dw, dh);
    const std::size_t n = std::size_t(dw) * std::size_t(dh);
    for (std::size_t i = 0; i < n; ++i) {
        u1Levels[level - 1][i] *= 2.0f;
        u2Levels[level - 1][i] *= 2.0f;
    }
}

// Works from coarsest to finest. Only the top level starts from zero flow; every other level
// receives its start from upsampleLevelCpu.
void TVL1Calculator::solveCpu()
{
    const std::int32_t top = levels - 1;
    std::fill(u1Levels[top].begin(), u1Levels[top].end(), 0.0f);
    std::fill(u2Levels[top].begin(), u2Levels[top].end(), 0.0f);
    for (std::int32_t level = top; level >= 0; --level) {
        solveLevelCpu(std::uint32_t(level));
        // Skips the costly finest solve and leaves level 0 with the enlarged flow of level 1. With
        // a single level this never applies, and level 0 is solved.
        if (earlyExit && level == 1) {
            upsampleLevelCpu(1);
            return;
        }
        if (level == 0)
            return;
        upsampleLevelCpu(level);
    }
}

void TVL1Calculator::colorCodeCpu()
{
    const std::size_t n = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < n; ++i)
        colorCode(u1Levels[0][i], u2Levels[0][i], colorScale, &colorFloats[4 * i]);
}

// Expects the current frame's floats to be filled and previousLevels to hold the pyramid of the
// frame before. The swaps come last because the solver needs both pyramids; they hand the current
// data on without copying, and the next call overwrites the older pyramid.
void TVL1Calculator::frameCpu(std::int32_t)
{
    buildPyramidCpu(currentFrameFloats.data(), currentLevels);
    solveCpu();
    colorCodeCpu();
    previousFrameBytes.swap(currentFrameBytes);
    previousFrameFloats.swap(currentFrameFloats);
    previousFrameBuffer.swap(currentFrameBuffer);
    previousLevels.swap(currentLevels);
}
