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
