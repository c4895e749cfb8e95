/*
 * Builds a kd-tree over triangle bounding boxes, with ropes for walking from leaf to leaf without
 * a stack. Nodes are split recursively where a surface area estimate beats keeping a leaf, and
 * triangles overlapping both sides are listed in both. Ropes are hung in a second pass, because
 * finding the neighbour across a face needs the finished nodes. Leaf number, cell, registry entry,
 * bounds and rope block share one index, so they must stay in step.
 */
#include <ocl_pathtracer/scenedata/kd_tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace rtscene {

using qx::math::Vector4;
using qx::rt::KdNode;

// Valid for inner nodes, whose data field holds the bits of a float; in a leaf the same field is
// the triangle count. memcpy reads the bits without breaking aliasing rules.
float kdSplit(const KdNode& node)
{
    float split;
    std::memcpy(&split, &node.data, sizeof split);
    return split;
}

// The link's low two bits hold the axis and the rest the child: lower child 5 split on axis 1
// gives 21. The upper child is not stored, as it is taken to be lowerChild + 1.
KdNode kdInner(uint32_t axis, float split, uint32_t lowerChild)
{
    KdNode node;
    std::memcpy(&node.data, &split, sizeof split);
    node.link = lowerChild << 2 | axis;
    return node;
}

KdNode kdLeaf(uint32_t leafIndex, uint32_t triangleCount)
{
    return KdNode{triangleCount, leafIndex << 2 | qx::rt::kKdLeaf};
}

namespace {

struct Cell {
    float lo[3];
    float hi[3];
};

// Half the surface area is enough, since costs use ratios of areas. A 2 by 3 by 4 cell gives 6 +
// 12 + 8 = 26.
float halfArea(const Cell& c)
{
    const float dx = c.hi[0] - c.lo[0], dy = c.hi[1] - c.lo[1], dz = c.hi[2] - c.lo[2];
    return dx * dy + dy * dz + dz * dx;
}

const int kBins = 32;
// Nodes with this many triangles or fewer become leaves without a split search.
const size_t kLeafSize = 2;
const float kTraversalCost = 1.0f;
const float kIntersectionCost = 1.5f;
// Multiplies the cost of a split with one empty side, favouring cuts that separate off empty
// space.
const float kEmptySideBonus = 0.8f;

class Builder {
public:
    explicit Builder(const std::vector<Vector4>& corners)
    {
        // Corners come in threes; one or two left over at the end are ignored.
        const size_t count = corners.size() / 3;
        boxes.reserve(count);
        for (size_t t = 0; t < count; ++t) {
            Cell b;
            for (int axis = 0; axis < 3; ++axis) {
                const float a = component(corners[3 * t], axis), c1 = component(corners[3 * t + 1], axis),
                            c2 = component(corners[3 * t + 2], axis);
                b.lo[axis] = std::min(a, std::min(c1, c2));
                b.hi[axis] = std::max(a, std::max(c1, c2));
            }
            boxes.push_back(b);
        }
    }

    KdTree build()
    {
        // With no triangles the scene is a zero-sized cell, and the tree is a single leaf with a
        // count of 0.
        Cell scene{{0, 0, 0}, {0, 0, 0}};
        if (!boxes.empty()) {
            scene = boxes[0];
            for (const Cell& b : boxes)
                for (int axis = 0; axis < 3; ++axis) {
                    scene.lo[axis] = std::min(scene.lo[axis], b.lo[axis]);
                    scene.hi[axis] = std::max(scene.hi[axis], b.hi[axis]);
                }
        }
        maxDepth = kKdMaxBuildDepth;
        // The depth limit grows with the logarithm of the triangle count: 1024 triangles allow 8 +
        // 13 = 21 levels, if the fixed maximum permits.
        if (boxes.size() > 1)
            maxDepth = std::min(maxDepth, int(8.0 + 1.3 * std::log2(double(boxes.size()))));
        std::vector<uint32_t> ids(boxes.size());
        for (uint32_t t = 0; t < ids.size(); ++t)
            ids[t] = t;
        // The root takes slot 0 before the recursion, because buildNode fills a slot that already
        // exists.
        tree.nodes.push_back(KdNode{});
        buildNode(0, scene, ids, 0);
        tree.ropes.assign(cells.size() * qx::rt::kKdLeafRopeStride, qx::rt::kKdNoNode);
        std::array<int32_t, 6> none;
        none.fill(qx::rt::kKdNoNode);
        hangRopes(0, none);
        for (const Cell& c : cells)
            tree.leafBounds.insert(tree.leafBounds.end(),
                                   {c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]});
        tree.box = qx::rt::KdBox{{scene.lo[0], scene.lo[1], scene.lo[2]},
                                 uint32_t(tree.nodes.size()),
                                 {scene.hi[0], scene.hi[1], scene.hi[2]},
                                 uint32_t(cells.size())};
        // Moves the result out of the member, so a Builder is good for one build.
        return std::move(tree);
    }

private:
    static float component(const Vector4& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

    void buildNode(uint32_t node, const Cell& cell, std::vector<uint32_t>& ids, int depth)
    {
        const size_t n = ids.size();
        // The cost of staying a leaf, which a split has to beat: 15 for 10 triangles.
        float bestCost = kIntersectionCost * float(n);
        int bestAxis = -1;
        float bestSplit = 0.0f;
        const float area = halfArea(cell);
        if (n > kLeafSize && depth < maxDepth && area > 0.0f) {
            for (int axis = 0; axis < 3; ++axis) {
                const float lo = cell.lo[axis], extent = cell.hi[axis] - lo;
                if (!(extent > 0.0f))
                    continue;
                // Clamping puts a box edge lying exactly on the cell's upper face into the last
                // bin instead of one past it.
                const auto bin = [&](float x) {
                    return std::min(kBins - 1, std::max(0, int((x - lo) / extent * float(kBins))));
                };
                // Counts where boxes begin and end, after clipping them to the cell. Before plane
                // k, left holds the boxes begun in earlier bins and right those not yet ended, so
                // a box across the plane counts on both sides.
                std::array<uint32_t, kBins> starts{}, ends{};
                for (uint32_t id : ids) {
                    ++starts[size_t(bin(std::max(boxes[id].lo[axis], lo)))];
                    ++ends[size_t(bin(std::min(boxes[id].hi[axis], cell.hi[axis])))];
                }
                size_t left = 0, right = n;
                for (int k = 1; k < kBins; ++k) {
                    left += starts[size_t(k - 1)];
                    right -= ends[size_t(k - 1)];
                    const float split = lo + extent * float(k) / float(kBins);
                    // In a very thin cell rounding can put the plane on a face, which would give a
                    // child the parent's whole cell.
                    if (!(split > lo && split < cell.hi[axis]))
                        continue;
                    Cell lower = cell, upper = cell;
                    lower.hi[axis] = split;
                    upper.lo[axis] = split;
                    // Each side's count is weighted by its share of the area. A unit cube halved
                    // with 5 triangles per side costs 1 + 1.5 * (2/3 * 5 + 2/3 * 5) = 11, which
                    // beats the 15 of a leaf with 10.
                    float cost = kTraversalCost +
                                 kIntersectionCost *
                                     (halfArea(lower) * float(left) + halfArea(upper) * float(right)) / area;
                    if (left == 0 || right == 0)
                        cost *= kEmptySideBonus;
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = axis;
                        bestSplit = split;
                    }
                }
            }
        }
        if (bestAxis < 0) {
            const uint32_t leaf = uint32_t(cells.size());
            tree.nodes[node] = kdLeaf(leaf, uint32_t(n));
            // The registry records where this leaf's run in triIds starts, so it has to be pushed
            // before the ids are appended.
            tree.registry.push_back(uint32_t(tree.triIds.size()));
            tree.triIds.insert(tree.triIds.end(), ids.begin(), ids.end());
            cells.push_back(cell);
            return;
        }
        std::vector<uint32_t> lowerIds, upperIds;
        // Both tests include the plane, so a triangle touching it goes to both children and none
        // is lost. The id list can therefore grow longer than the triangle list.
        for (uint32_t id : ids) {
            if (std::max(boxes[id].lo[bestAxis], cell.lo[bestAxis]) <= bestSplit)
                lowerIds.push_back(id);
            if (std::min(boxes[id].hi[bestAxis], cell.hi[bestAxis]) >= bestSplit)
                upperIds.push_back(id);
        }
        // Releases the parent's ids before recursing, so the lists of all ancestors are not held
        // in memory at once.
        std::vector<uint32_t>().swap(ids);
        // Both children are reserved side by side before either is built, because the recursion
        // appends more nodes. Nodes are addressed by index since these pushes can move the array.
        const uint32_t lowerChild = uint32_t(tree.nodes.size());
        tree.nodes[node] = kdInner(uint32_t(bestAxis), bestSplit, lowerChild);
        tree.nodes.push_back(KdNode{});
        tree.nodes.push_back(KdNode{});
        Cell lower = cell, upper = cell;
        lower.hi[bestAxis] = bestSplit;
        upper.lo[bestAxis] = bestSplit;
        buildNode(lowerChild, lower, lowerIds, depth + 1);
        buildNode(lowerChild + 1, upper, upperIds, depth + 1);
    }

    // ropes: the node across each face of node's cell (-x, +x, -y, +y, -z,
    // +z). A leaf pushes each rope down to the deepest node whose cell still
    // holds the whole face.
    void hangRopes(uint32_t node, std::array<int32_t, 6> ropes)
    {
        const KdNode record = tree.nodes[node];
        const uint32_t axis = record.link & 3u, child = record.link >> 2;
        if (axis != qx::rt::kKdLeaf) {
            // Children inherit the parent's outer faces and differ at the split: the lower child's
            // upper face leads to its sibling and the other way round.
            std::array<int32_t, 6> lower = ropes, upper = ropes;
            lower[2 * axis + 1] = int32_t(child + 1);
            upper[2 * axis] = int32_t(child);
            hangRopes(child, lower);
            hangRopes(child + 1, upper);
            return;
        }
        const Cell& cell = cells[child];
        for (uint32_t face = 0; face < 6; ++face) {
            int32_t rope = ropes[face];
            while (rope != qx::rt::kKdNoNode) {
                const KdNode across = tree.nodes[size_t(rope)];
                const uint32_t splitAxis = across.link & 3u, lowerChild = across.link >> 2;
                if (splitAxis == qx::rt::kKdLeaf)
                    break;
                const float split = kdSplit(across);
                // When the neighbour splits along the face's own axis, the child touching the face
                // is taken: the lower one across an odd (upper) face, the upper one across an even
                // face. For other axes the rope descends only if the face lies wholly on one side
                // of the split.
                if (splitAxis == face / 2)
                    rope = int32_t(face % 2 ? lowerChild : lowerChild + 1);
                else if (cell.hi[splitAxis] <= split)
                    rope = int32_t(lowerChild);
                else if (cell.lo[splitAxis] >= split)
                    rope = int32_t(lowerChild + 1);
                else
                    break;
            }
            tree.ropes[size_t(qx::rt::kKdLeafRopeStride) * child + face] = rope;
        }
    }

    std::vector<Cell> boxes;
    // Leaf cells by leaf index, needed by the rope pass and for the leaf bounds.
    std::vector<Cell> cells;
    KdTree tree;
    int maxDepth = kKdMaxBuildDepth;
};

} // namespace

KdTree buildKdTree(const std::vector<Vector4>& corners)
{
    return Builder(corners).build();
}

} // namespace rtscene
