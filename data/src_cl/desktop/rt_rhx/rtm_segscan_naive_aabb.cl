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
