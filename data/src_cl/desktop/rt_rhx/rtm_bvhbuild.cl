// The per-frame hierarchy over the dynamic triangles: Morton codes of the
// triangles' centres inside the scene box, (code, triangle) pairs sorted by
// the host's radix sort, one leaf per run of equal codes (its size and box
// from the host's segmented scans), inner nodes over the leaves' codes
// (Karras 2012: "Maximizing parallelism in the construction of BVHs, octrees
// and k-d trees"), and node boxes filled in depth by depth from the deepest.
//
// The host launches buildBVHAABBsCollapse for the depths 32 down to 0; over
// distinct 30-bit codes no inner node lies deeper than 30. The host never
// reads the number of leaves: the launches over inner nodes cover the
// largest possible tree and the kernels read leafTotal on the device.
// buildBVHAABBsKarras is looked up by the host and never launched.

AABB unite(AABB a, AABB b)
{
    AABB result;
    result.lo = fmin(a.lo, b.lo);
    result.hi = fmax(a.hi, b.hi);
    return result;
}

// The ten bits of v spread to every third bit.
uint spreadBits(uint v)
{
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// One axis of a centre quantised to steps cells of the scene box.
uint cell(float value, float lo, float hi, int steps)
{
    const float extent = hi - lo;
    const float relative = extent > 0.0f ? (value - lo) / extent : 0.0f;
    return (uint)clamp((int)(relative * (float)steps), 0, steps - 1);
}

__kernel void clearToOnes(__global int* values)
{
    values[get_global_id(0)] = 1;
}

// Key: x in bits 29, 26, ..., y in 28, 25, ..., z in 27, 24, ...
__kernel void calculateMortonPairs(int n, int steps, __global const AABB* scene, __global const float4* centroids,
                                   __global MortonPair* pairs)
{
    const int gid = (int)get_global_id(0);
    if (gid >= n)
        return;
    const AABB box = scene[0];
    const float4 c = centroids[gid];
    const uint x = cell(c.x, box.lo.x, box.hi.x, steps);
    const uint y = cell(c.y, box.lo.y, box.hi.y, steps);
    const uint z = cell(c.z, box.lo.z, box.hi.z, steps);
    pairs[gid] = (MortonPair)((spreadBits(x) << 2) | (spreadBits(y) << 1) | spreadBits(z), (uint)gid);
}

// Element i of the sorted pairs: the box of its triangle, recomputed from
// the corners (a permutation in place would race), and the triangle's
// record rewritten from the same corners, its w words kept.
__kernel void sortTrianglesWithMorton(int n, int triangleOffset, __global const MortonPair* pairs,
                                      __global const float4* points, __global Triangle* triangles,
                                      __global AABB* boxes)
{
    const int gid = (int)get_global_id(0);
    if (gid >= n)
        return;
    const int triangle = triangleOffset + (int)pairs[gid].y;
    const float4 a = points[3 * triangle];
    const float4 b = points[3 * triangle + 1];
    const float4 c = points[3 * triangle + 2];
    AABB box;
    box.lo = (float4)(fmin(fmin(a.xyz, b.xyz), c.xyz), 0.0f);
    box.hi = (float4)(fmax(fmax(a.xyz, b.xyz), c.xyz), 0.0f);
    boxes[gid] = box;
    Triangle record = triangles[triangle];
    record.p0.xyz = a.xyz;
    record.e1.xyz = b.xyz - a.xyz;
    record.e2.xyz = c.xyz - a.xyz;
    triangles[triangle] = record;
}

// A run of equal keys starts where the key differs from the one before.
__kernel void writeMortonBorders(int n, __global const MortonPair* pairs, __global int* segmentFlags,
                                 __global int* leafMarks)
{
    const int gid = (int)get_global_id(0);
    if (gid >= n)
        return;
    const int starts = gid == 0 || pairs[gid].x != pairs[gid - 1].x;
    segmentFlags[gid] = starts;
    leafMarks[gid] = starts;
}

// The last element of each run writes the run's leaf: the scans left the
// run's length in sizes and its united box in boxes at that element.
__kernel void writeLeafNodes(int inner, __global const MortonPair* pairs, __global const int* leafMarks,
                             __global const int* leafIndices, __global const int* sizes,
                             __global const AABB* boxes, __global AABB* nodeBoxes, __global NodeRecord* records,
                             __global uint* leafCodes)
{
    const int gid = (int)get_global_id(0);
    const int n = inner + 1;
    if (gid >= n || (gid < n - 1 && !leafMarks[gid + 1]))
        return;
    const int leaf = leafIndices[gid] - 1;
    const int node = inner + leaf;
    nodeBoxes[node] = boxes[gid];
    records[node] = (NodeRecord)(gid - sizes[gid] + 1, sizes[gid], NO_NODE, NODE_LEAF);
    leafCodes[leaf] = pairs[gid].x;
}

// Length of the common prefix of the keys of leaves i and j (the indices
// break ties), -1 when j is outside the leaves.
int commonPrefix(__global const uint* codes, int n, int i, int j)
{
    if (j < 0 || j >= n)
        return -1;
    const uint a = codes[i];
    const uint b = codes[j];
    return a == b ? 32 + (int)clz((uint)(i ^ j)) : (int)clz(a ^ b);
}

// Inner node i covers a range of leaves that starts or ends at leaf i; it
// splits where the common prefix grows. Each node writes its own children
// and depth word, and the parent word of its children.
__kernel void buildBVHNodesKarras(__global const uint* leafCodes, __global const int* leafTotal,
                                  __global NodeRecord* records, int inner)
{
    const int i = (int)get_global_id(0);
    const int n = leafTotal[0];
    __global int* words = (__global int*)records;
    if (n == 1) {
        // A single leaf hangs below a root of one child.
        if (i == 0) {
            words[0] = inner;
            words[1] = NO_NODE;
            words[2] = NO_NODE;
            words[3] = NODE_DEPTH_UNKNOWN;
            words[4 * inner + 2] = 0;
        }
        return;
    }
    if (i >= n - 1)
        return;
    const int d = commonPrefix(leafCodes, n, i, i + 1) - commonPrefix(leafCodes, n, i, i - 1) >= 0 ? 1 : -1;
    const int minPrefix = commonPrefix(leafCodes, n, i, i - d);
    int maxLength = 2;
    while (commonPrefix(leafCodes, n, i, i + maxLength * d) > minPrefix)
        maxLength <<= 1;
    int length = 0;
    for (int t = maxLength >> 1; t >= 1; t >>= 1) {
        if (commonPrefix(leafCodes, n, i, i + (length + t) * d) > minPrefix)
            length += t;
    }
    const int j = i + length * d;
    const int nodePrefix = commonPrefix(leafCodes, n, i, j);
    int split = 0;
    int step = length;
    do {
        step = (step + 1) >> 1;
        if (commonPrefix(leafCodes, n, i, i + (split + step) * d) > nodePrefix)
            split += step;
    } while (step > 1);
    const int gamma = i + split * d + min(d, 0);
    const int left = min(i, j) == gamma ? inner + gamma : gamma;
    const int right = max(i, j) == gamma + 1 ? inner + gamma + 1 : gamma + 1;
    words[4 * i] = left;
    words[4 * i + 1] = right;
    words[4 * i + 3] = NODE_DEPTH_UNKNOWN;
    if (i == 0)
        words[2] = NO_NODE;
    words[4 * left + 2] = i;
    words[4 * right + 2] = i;
}

__kernel void buildBVHAABBsKarras(__global const int* leafTotal, __global int* nodeFlags, __global AABB* nodeBoxes,
                                  __global const NodeRecord* records, int inner)
{
}

// The inner nodes at depth take the union of their children's boxes. A node
// whose depth is not known yet counts its ancestors first and keeps the
// result in its depth word.
__kernel void buildBVHAABBsCollapse(int depth, __global const int* leafTotal, __global AABB* nodeBoxes,
                                    __global NodeRecord* records)
{
    const int i = (int)get_global_id(0);
    const int n = leafTotal[0];
    const int built = n > 1 ? n - 1 : 1;
    if (i >= built)
        return;
    __global int* words = (__global int*)records;
    int depthWord = words[4 * i + 3];
    if (depthWord == NODE_DEPTH_UNKNOWN) {
        int ancestors = 0;
        for (int p = words[4 * i + 2]; p != NO_NODE && ancestors <= 64; p = words[4 * p + 2])
            ++ancestors;
        depthWord = ancestors + 1;
        words[4 * i + 3] = depthWord;
    }
    if (depthWord - 1 != depth)
        return;
    AABB box;
    box.lo = (float4)(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    box.hi = (float4)(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f);
    const int left = words[4 * i];
    const int right = words[4 * i + 1];
    if (left != NO_NODE)
        box = unite(box, nodeBoxes[left]);
    if (right != NO_NODE)
        box = unite(box, nodeBoxes[right]);
    nodeBoxes[i] = box;
}
