#pragma once
// The Haar cascade as the Viola-Jones kernels read it, on one context.
//
// Flat tables, uploaded once at construction: per node 16 bytes of
// parameters (threshold, left value, right value, rectangle count as
// floats), per rectangle slot 4 bytes of geometry (x, y, width, height as
// bytes) and a float weight; per stage the node count, the first node and
// the threshold.
//
// Scaled nodes, replaced with every set of window sizes: one block per
// distinct size, opened by a header record (the normalisation window's
// corners and 1 / its area) and followed by one record per node; the block
// table maps each size 0..255 to its block's first record (0 for a size
// without windows). packScaledNodes is pure, for the tests.
//
// OpenCL failures throw qx::cl::Exception; an empty cascade gives zero-sized
// tables, which OpenCL refuses.

#include "haar_cascade.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qx {
namespace cl {
class Buffer;
class Context;
} // namespace cl
} // namespace qx

class CascadeTables {
public:
    // The flat tables, in creation order.
    enum Table {
        kNodeParameters,
        kRect0Geometry,
        kRect1Geometry,
        kRect2Geometry,
        kRect0Weight,
        kRect1Weight,
        kRect2Weight,
        kStageNodeCounts,
        kStageFirstNodes,
        kStageThresholds,
        kTableCount
    };

    // A cascade node at one window size: per rectangle the corners
    // (x - 1, y - 1, x + w - 1, y + h - 1) of the scaled, rounded rectangle
    // relative to the window, and the weights (the first one set so that the
    // weighted areas add up to 0). A header holds the normalisation window
    // (inset round(scale), side round(18 scale)) in rects[0] and 1 / its area
    // in weights[0].
    struct ScaledNode {
        std::int32_t rects[3][4];
        float weights[4];
    };

    // The scaled records of every distinct size in sizes (each below 256),
    // in first-listed order, and in blocks (256 entries) each size's first
    // record.
    static std::vector<ScaledNode> packScaledNodes(const HaarCascade& cascade,
                                                   const std::vector<std::uint32_t>& sizes,
                                                   std::vector<std::int32_t>* blocks);

    // Uploads the flat tables of cascade, which must outlive this object.
    CascadeTables(qx::cl::Context* context, const HaarCascade& cascade);
    ~CascadeTables();
    CascadeTables(const CascadeTables&) = delete;
    CascadeTables& operator=(const CascadeTables&) = delete;

    // Replaces the scaled nodes by those of sizes.
    void uploadScaledNodes(const std::vector<std::uint32_t>& sizes);
    void releaseScaledNodes();

    qx::cl::Buffer* table(Table which) const { return tables_[which].get(); }
    qx::cl::Buffer* scaledNodes() const { return scaledNodes_.get(); }
    qx::cl::Buffer* sizeBlocks() const { return sizeBlocks_.get(); }

private:
    qx::cl::Context* context_;
    const HaarCascade& cascade_;
    std::unique_ptr<qx::cl::Buffer> tables_[kTableCount];
    std::unique_ptr<qx::cl::Buffer> scaledNodes_;
    std::unique_ptr<qx::cl::Buffer> sizeBlocks_;
};
