// Segmented running unions of boxes: the AABB counterpart of the segmented
// integer scan. Element i becomes the union of its segment's boxes up to i.
//
// segscanTraverse_AABB scans each work group's part of a level in place and
// writes into the next level one box per work group (the running union at
// the group's end) and whether a segment starts inside the group;
// segscanBlockAdd_AABB unites the scanned box of the previous work group
// into the elements of a group that come before the group's first segment
// flag; segscanTraverseTask_AABB scans everything in one work item (CPU
// devices). The flags are never written.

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

AABB unite(AABB a, AABB b)
{
    AABB result;
    result.lo = fmin(a.lo, b.lo);
    result.hi = fmax(a.hi, b.hi);
    return result;
}

AABB emptyBox(void)
{
    AABB result;
    result.lo = (float4)(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    result.hi = (float4)(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f);
    return result;
}

// lo and hi hold one half of a box per work item, marks one flag.
__kernel void segscanTraverse_AABB(__global AABB* data, __global const int* flags, __global AABB* dataUp,
                                   __global int* flagsUp, int n, __local float4* lo, __local float4* hi,
                                   __local int* marks)
{
    const int lid = (int)get_local_id(0);
    const int size = (int)get_local_size(0);
    const int gid = (int)get_global_id(0);
    const AABB own = gid < n ? data[gid] : emptyBox();
    lo[lid] = own.lo;
    hi[lid] = own.hi;
    marks[lid] = gid < n ? (flags[gid] != 0) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < size; offset <<= 1) {
        float4 boxLo = lo[lid];
        float4 boxHi = hi[lid];
        int mark = marks[lid];
        if (lid >= offset) {
            if (!mark) {
                boxLo = fmin(boxLo, lo[lid - offset]);
                boxHi = fmax(boxHi, hi[lid - offset]);
            }
            mark |= marks[lid - offset];
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        lo[lid] = boxLo;
        hi[lid] = boxHi;
        marks[lid] = mark;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    AABB result;
    result.lo = lo[lid];
    result.hi = hi[lid];
    if (gid < n)
        data[gid] = result;
    if (lid == size - 1) {
        dataUp[get_group_id(0)] = result;
        flagsUp[get_group_id(0)] = marks[lid];
    }
}

// carries: the scanned level above data; flags: the flags of data's level;
// seen holds one flag per work item.
__kernel void segscanBlockAdd_AABB(__global const AABB* carries, __global const int* flags, __global AABB* data,
                                   int n, __local int* seen)
{
    const int lid = (int)get_local_id(0);
    const int size = (int)get_local_size(0);
    const int gid = (int)get_global_id(0);
    const int group = (int)get_group_id(0);
    seen[lid] = gid < n ? (flags[gid] != 0) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < size; offset <<= 1) {
        int mark = seen[lid];
        if (lid >= offset)
            mark |= seen[lid - offset];
        barrier(CLK_LOCAL_MEM_FENCE);
        seen[lid] = mark;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (group > 0 && gid < n && !seen[lid])
        data[gid] = unite(data[gid], carries[group - 1]);
}

__kernel void segscanTraverseTask_AABB(__global AABB* data, __global const int* flags, int n)
{
    AABB running = emptyBox();
    for (int i = 0; i < n; ++i) {
        running = flags[i] ? data[i] : unite(running, data[i]);
        data[i] = running;
    }
}
