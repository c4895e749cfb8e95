#pragma once
// The static scene's kd-tree in the layout of the scene data files (records
// and rules in rt_types.cl and qx/cl_modules/rt_types.h): the box with the
// node and leaf counts, the node pool, the per-leaf registry into the
// triangle ids, the leaf cells and the ropes.
//
// The build splits by the surface-area heuristic over binned candidate
// planes strictly inside each cell, registers a triangle in every cell that
// its box clipped to the parent's cell touches, stops at kKdMaxBuildDepth,
// and then hangs each leaf face's rope on the deepest node whose cell holds
// the whole face. It uses one thread and no randomness: the same triangles
// give the same bytes on every run.

#include <qx/cl_modules/rt_types.h>
#include <qx/math/vector4.h>

#include <cstdint>
#include <vector>

namespace rtscene {

struct KdTree {
    qx::rt::KdBox box{};
    std::vector<qx::rt::KdNode> nodes;
    std::vector<uint32_t> registry;
    std::vector<uint32_t> triIds;
    std::vector<float> leafBounds; // kKdLeafBoundsStride per leaf
    std::vector<int32_t> ropes;    // kKdLeafRopeStride per leaf
};

// Deeper trees are not built (the kernels walk at most kKdMaxDepth).
const int32_t kKdMaxBuildDepth = 40;

// The tree over triangles 0 .. corners.size() / 3 - 1 (three corners each,
// w ignored). No triangles: one empty leaf in a zero box.
KdTree buildKdTree(const std::vector<qx::math::Vector4>& corners);

// An inner node's split position and a leaf's triangle count, and the
// reverse.
float kdSplit(const qx::rt::KdNode& node);
qx::rt::KdNode kdInner(uint32_t axis, float split, uint32_t lowerChild);
qx::rt::KdNode kdLeaf(uint32_t leafIndex, uint32_t triangleCount);

} // namespace rtscene
