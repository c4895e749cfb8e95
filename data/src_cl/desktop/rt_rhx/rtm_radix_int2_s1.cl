// One-bit passes of a stable least-significant-bit-first radix sort of
// Morton pairs, around an inclusive integer prefix sum run by the host.
//
// Per pass: radixKeyWrite sets flags[i] = 1 when element i's key bit is 0;
// the prefix sum turns a copy of the flags into offsets and their total
// (the number of elements with the bit 0); radixOffsetCalc turns the offsets
// into target positions, the 0 group first, each group in its order;
// radixScatter moves every pair to its position. No kernel touches elements
// past n.
//
// The other kernels are looked up by the host and never launched: entry
// points of a 16-way variant and of a work-group scan, kept so that every
// program of this sort defines the same names.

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

__kernel void radixKeyWrite(__global const MortonPair* pairs, __global int* flags, int mask, int n)
{
    const int gid = (int)get_global_id(0);
    if (gid < n)
        flags[gid] = (pairs[gid].x & (uint)mask) ? 0 : 1;
}

__kernel void radixOffsetCalc(__global int* offsets, __global const int* flags, __global const int* total, int n)
{
    const int gid = (int)get_global_id(0);
    if (gid < n) {
        const int zerosUpTo = offsets[gid];
        offsets[gid] = flags[gid] ? zerosUpTo - 1 : total[0] + gid - zerosUpTo;
    }
}

__kernel void radixScatter(__global const MortonPair* from, __global MortonPair* to, __global const int* offsets,
                           int n)
{
    const int gid = (int)get_global_id(0);
    if (gid < n)
        to[offsets[gid]] = from[gid];
}

__kernel void radixBinning16(__global const MortonPair* pairs, __global int* counts, int shift, int n)
{
}

__kernel void radixScatter16(__global const MortonPair* from, __global MortonPair* to, __global const int* offsets,
                             int shift, int n)
{
}

__kernel void radixCount16(__global const int* counts, __global int* totals, int n)
{
}

__kernel void radixSplit16(__global MortonPair* pairs, int shift, int n)
{
}

// Counts the work items of the first RADIXATOMICSEQWG of each work group.
__kernel void atomicTest(__global int* counter)
{
    if ((int)get_local_id(0) < RADIXATOMICSEQWG)
        atomic_inc(counter);
}

__kernel void scanBlock_INT(__global int* data, __global int* sums, int n)
{
}

__kernel void scanBlockAdd_INT(__global const int* sums, __global int* data, int n)
{
}
