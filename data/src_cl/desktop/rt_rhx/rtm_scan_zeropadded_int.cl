// Inclusive prefix sums of 32-bit integers, zero-padded to whole work groups.
//
// scanTraverse_INT scans each work group's part of a level in place and
// writes the part's sum into the next level, one value per work group;
// scanBlockAdd_INT adds the scanned sum of the work groups before it to
// every element of a work group; scanTraverseTask_INT scans everything in
// one work item (CPU devices).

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
