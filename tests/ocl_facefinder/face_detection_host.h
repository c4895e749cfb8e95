#pragma once
// The host's reference of the Viola-Jones pass: the same evaluation as the
// device kernels, in single precision, on summed-area tables read back from
// the device (element (x, y) = the sum over columns 0..x and rows 0..y, rows
// of width floats). For a window word (x in bits 20-31, y in bits 8-19, size
// in bits 0-7) it tells whether every stage passes and how close the
// closest decision came to its threshold, so that callers can tell a real
// difference from one of float rounding.

#include "haar_cascade.h"

#include <cstdint>
#include <vector>

class FaceReference {
public:
    FaceReference(const HaarCascade& cascade, const std::vector<float>& integral,
                  const std::vector<float>& squaredIntegral, int width);

    struct Outcome {
        bool pass;
        // The smallest relative distance of a node feature or a stage sum
        // from its threshold among the decisions taken.
        float margin;
    };
    Outcome evaluate(std::uint32_t word) const;

private:
    float sat(const std::vector<float>& table, int x, int y) const;
    float rectSum(const std::vector<float>& table, int x, int y, int w, int h) const;

    const HaarCascade& cascade_;
    const std::vector<float>& integral_;
    const std::vector<float>& squared_;
    int width_;
};
