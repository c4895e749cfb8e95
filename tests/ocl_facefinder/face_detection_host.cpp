/*
 * Evaluates the cascade for one scan window on the host, using summed tables of the frame and of
 * its squares. evaluate unpacks the window word, derives the window's deviation and walks the
 * stages in order until one fails. Its margin is the smallest relative distance between a compared
 * value and its threshold, so a small one marks a verdict that rounding could flip.
 */
#include "face_detection_host.h"

#include <algorithm>
#include <cmath>

FaceReference::FaceReference(const HaarCascade& cascade, const std::vector<float>& integral,
                             const std::vector<float>& squaredIntegral, int width)
    : cascade_(cascade), integral_(integral), squared_(squaredIntegral), width_(width)
{
}

float FaceReference::sat(const std::vector<float>& table, int x, int y) const
{
    if (x < 0 || y < 0)
        return 0.0f;
    return table[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

// Table entries include their own row and column. In a frame of ones, a 2 x 2 rectangle at (1, 1)
// gives 9 - 3 - 3 + 1 = 4.
float FaceReference::rectSum(const std::vector<float>& table, int x, int y, int w, int h) const
{
    return sat(table, x + w - 1, y + h - 1) - sat(table, x - 1, y + h - 1) - sat(table, x + w - 1, y - 1) +
           sat(table, x - 1, y - 1);
}

FaceReference::Outcome FaceReference::evaluate(std::uint32_t word) const
{
    const int wx = int(word >> 20);
    const int wy = int((word >> 8) & 0xfff);
    const int size = int(word & 0xff);
    const float scale = float(size) / 20.0f;
    // Size 40 gives scale 2, inset 2 and side 36, so the mean and deviation leave out the window's
    // border.
    const int inset = int(std::round(scale));
    const int side = int(std::round(18.0f * scale));
    const float invArea = 1.0f / float(side * side);
    const float sum = rectSum(integral_, wx + inset, wy + inset, side, side);
    const float squares = rectSum(squared_, wx + inset, wy + inset, side, side);
    const float mean = sum * invArea;
    const float variance = squares * invArea - mean * mean;
    // A flat window, or one rounded below zero, leaves the node thresholds unscaled.
    const float deviation = variance > 0.0f ? std::sqrt(variance) : 1.0f;

    Outcome outcome{true, 1e30f};
    auto note = [&](float value, float threshold) {
        // The floor keeps a threshold at or near zero from causing a division by zero.
        const float scaleOf = std::max(std::fabs(threshold), 1e-3f);
        outcome.margin = std::min(outcome.margin, std::fabs(value - threshold) / scaleOf);
    };
    auto scaled = [&](const HaarRect& r, int* x, int* y, int* w, int* h) {
        *x = int(std::round(float(r.x & 0xff) * scale));
        *y = int(std::round(float(r.y & 0xff) * scale));
        *w = int(std::round(float(r.width & 0xff) * scale));
        *h = int(std::round(float(r.height & 0xff) * scale));
    };
    // Nodes lie stage after stage, so this index runs on across stages.
    std::size_t node = 0;
    for (std::int32_t stage = 0; stage < cascade_.stageCount(); ++stage) {
        float stageSum = 0.0f;
        for (std::int32_t k = 0; k < cascade_.stageNodeCounts()[std::size_t(stage)]; ++k, ++node) {
            const HaarFeatureNode& n = cascade_.nodes()[node];
            int x, y, w, h;
            scaled(n.rects[1], &x, &y, &w, &h);
            float weighted = n.rects[1].weight * float(w * h);
            float feature = n.rects[1].weight * rectSum(integral_, wx + x, wy + y, w, h);
            if (n.rectCount > 2) {
                scaled(n.rects[2], &x, &y, &w, &h);
                weighted += n.rects[2].weight * float(w * h);
                feature += n.rects[2].weight * rectSum(integral_, wx + x, wy + y, w, h);
            }
            scaled(n.rects[0], &x, &y, &w, &h);
            // The first rectangle's weight comes from the rounded areas, so a uniform patch sums
            // to zero: weight 3 on area 48 against area 144 gives -1.
            feature += (-weighted / float(w * h)) * rectSum(integral_, wx + x, wy + y, w, h);
            const float value = feature * invArea;
            const float threshold = n.threshold * deviation;
            note(value, threshold);
            stageSum += value < threshold ? n.leftValue : n.rightValue;
        }
        note(stageSum, cascade_.stageThresholds()[std::size_t(stage)]);
        if (stageSum < cascade_.stageThresholds()[std::size_t(stage)]) {
            outcome.pass = false;
            return outcome;
        }
    }
    return outcome;
}
