// The union of a list of boxes.
//
// reduction_AABB unites each work group's boxes of a level (boxes past the
// level's count contribute nothing) and writes one box per work group into
// the next level; the last level's single work group writes the final box.
// reductionTask_AABB unites all boxes in one work item (CPU devices).

// ---- ray-tracing records: begin ----
// The records and conventions that the ray-tracing kernels share. Every
// program that uses them carries this block unchanged; the host mirrors the
// records with the same sizes and field offsets.
//
// Conventions:
// - Prefix sums are inclusive: element i holds the sum of the elements 0 to i
//   (a segmented scan: of its segment's elements up to i). A scan's total is
//   the sum of all its elements.
// - A segment flag of 1 marks the first element of a segment, 0 any other
//   element; element 0 starts a segment whatever its flag.
// - A Morton pair is (key, value): x is the 32-bit key, y the value (the
//   triangle's index counted from the first dynamic triangle).
// - The radix sort orders keys as unsigned numbers; each one-bit pass puts
//   the elements whose key bit is 0 first, both groups keeping their order.
// - A box's lo is its minimum corner and hi its maximum corner; w is 0. The
//   empty box has lo = +FLT_MAX and hi = -FLT_MAX.
// - A triangle record holds corner 0 and the edges to corners 1 and 2 in
//   xyz; the w words belong to the scene data and are kept by every kernel
//   that rewrites the record.
// - A node record is (x, y, z, w). w = 0: a leaf, x = its first position
//   among the sorted pairs, y = its triangle count. w != 0: an inner node,
//   x and y = its children's node indices (-1: no child), w = its depth + 1
//   (-1 until the depth is known). z = the parent's node index, -1 for the
//   root. Node 0 is the root; the leaves follow the inner nodes (leaf k is
//   node innerNodeCount + k). A zeroed record is an empty leaf.

typedef struct {
    float4 lo;
    float4 hi;
} AABB;

typedef struct {
    float4 p0;
    float4 e1;
    float4 e2;
} Triangle;

typedef uint2 MortonPair;

typedef int4 NodeRecord;

#define NODE_LEAF 0
#define NODE_DEPTH_UNKNOWN (-1)
#define NO_NODE (-1)
// ---- ray-tracing records: end ----

// lo and hi hold one half of a box per work item.
__kernel void reduction_AABB(__global const AABB* boxes, __global AABB* unions, int n, __local float4* lo,
                             __local float4* hi)
{
    const int lid = (int)get_local_id(0);
    const int gid = (int)get_global_id(0);
    if (gid < n) {
        lo[lid] = boxes[gid].lo;
        hi[lid] = boxes[gid].hi;
    } else {
        lo[lid] = (float4)(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
        hi[lid] = (float4)(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    // Halve the active range (rounding up) until one box is left; a step
    // reads only the upper part and writes only the lower one.
    for (int active = (int)get_local_size(0); active > 1;) {
        const int upper = (active + 1) / 2;
        if (lid < active - upper) {
            lo[lid] = fmin(lo[lid], lo[lid + upper]);
            hi[lid] = fmax(hi[lid], hi[lid + upper]);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        active = upper;
    }
    if (lid == 0) {
        AABB result;
        result.lo = lo[0];
        result.hi = hi[0];
        unions[get_group_id(0)] = result;
    }
}

__kernel void reductionTask_AABB(__global const AABB* boxes, __global AABB* result, int n)
{
    float4 lo = (float4)(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    float4 hi = (float4)(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f);
    for (int i = 0; i < n; ++i) {
        lo = fmin(lo, boxes[i].lo);
        hi = fmax(hi, boxes[i].hi);
    }
    result[0].lo = lo;
    result[0].hi = hi;
}
