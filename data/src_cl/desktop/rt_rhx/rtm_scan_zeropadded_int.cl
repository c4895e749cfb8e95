// Inclusive prefix sums of 32-bit integers, zero-padded to whole work groups.
//
// scanTraverse_INT scans each work group's part of a level in place and
// writes the part's sum into the next level, one value per work group;
// scanBlockAdd_INT adds the scanned sum of the work groups before it to
// every element of a work group; scanTraverseTask_INT scans everything in
// one work item (CPU devices).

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

// n values of a level; work items past n take 0 and write nothing. scratch
// holds two rows of the work group's size.
__kernel void scanTraverse_INT(__global int* data, __global int* sums, int n, __local int* scratch)
{
    const int lid = (int)get_local_id(0);
    const int size = (int)get_local_size(0);
    const int gid = (int)get_global_id(0);
    __local int* from = scratch;
    __local int* to = scratch + size;
    from[lid] = gid < n ? data[gid] : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < size; offset <<= 1) {
        int value = from[lid];
        if (lid >= offset)
            value += from[lid - offset];
        to[lid] = value;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local int* swap = from;
        from = to;
        to = swap;
    }
    if (gid < n)
        data[gid] = from[lid];
    if (lid == size - 1)
        sums[get_group_id(0)] = from[lid];
}

// sums: the scanned level above data; n: the element count of data.
__kernel void scanBlockAdd_INT(__global const int* sums, __global int* data, int n)
{
    const int gid = (int)get_global_id(0);
    const int group = (int)get_group_id(0);
    if (group > 0 && gid < n)
        data[gid] += sums[group - 1];
}

__kernel void scanTraverseTask_INT(__global int* data, __global int* total, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += data[i];
        data[i] = sum;
    }
    total[0] = sum;
}
