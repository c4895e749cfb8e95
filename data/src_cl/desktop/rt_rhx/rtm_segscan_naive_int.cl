// Segmented inclusive prefix sums of 32-bit integers.
//
// segscanTraverse_INT scans each work group's part of a level in place,
// restarting at every segment flag, and writes into the next level one
// value per work group: the running sum at the group's end and whether a
// segment starts inside the group. segscanBlockAdd_INT adds the scanned
// value of the previous work group to the elements of a group that come
// before the group's first segment flag. segscanTraverseTask_INT scans
// everything in one work item (CPU devices). The flags are never written.

// values and marks hold two rows of the work group's size each.
__kernel void segscanTraverse_INT(__global int* data, __global const int* flags, __global int* dataUp,
                                  __global int* flagsUp, int n, __local int* values, __local int* marks)
{
    const int lid = (int)get_local_id(0);
    const int size = (int)get_local_size(0);
    const int gid = (int)get_global_id(0);
    __local int* valueFrom = values;
    __local int* valueTo = values + size;
    __local int* markFrom = marks;
    __local int* markTo = marks + size;
    valueFrom[lid] = gid < n ? data[gid] : 0;
    markFrom[lid] = gid < n ? (flags[gid] != 0) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < size; offset <<= 1) {
        int value = valueFrom[lid];
        int mark = markFrom[lid];
        if (lid >= offset) {
            if (!mark)
                value += valueFrom[lid - offset];
            mark |= markFrom[lid - offset];
        }
        valueTo[lid] = value;
        markTo[lid] = mark;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local int* swap = valueFrom;
        valueFrom = valueTo;
        valueTo = swap;
        swap = markFrom;
        markFrom = markTo;
        markTo = swap;
    }
    if (gid < n)
        data[gid] = valueFrom[lid];
    if (lid == size - 1) {
        dataUp[get_group_id(0)] = valueFrom[lid];
        flagsUp[get_group_id(0)] = markFrom[lid];
    }
}

// carries: the scanned level above data; flags: the flags of data's level;
// seen holds two rows of the work group's size.
__kernel void segscanBlockAdd_INT(__global const int* carries, __global const int* flags, __global int* data,
                                  int n, __local int* seen)
{
    const int lid = (int)get_local_id(0);
    const int size = (int)get_local_size(0);
    const int gid = (int)get_global_id(0);
    const int group = (int)get_group_id(0);
    __local int* from = seen;
    __local int* to = seen + size;
    from[lid] = gid < n ? (flags[gid] != 0) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int offset = 1; offset < size; offset <<= 1) {
        int mark = from[lid];
        if (lid >= offset)
            mark |= from[lid - offset];
        to[lid] = mark;
        barrier(CLK_LOCAL_MEM_FENCE);
        __local int* swap = from;
        from = to;
        to = swap;
    }
    if (group > 0 && gid < n && !from[lid])
        data[gid] += carries[group - 1];
}

__kernel void segscanTraverseTask_INT(__global int* data, __global const int* flags, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum = flags[i] ? data[i] : sum + data[i];
        data[i] = sum;
    }
}
