// The union of a list of boxes.
//
// reduction_AABB unites each work group's boxes of a level (boxes past the
// level's count contribute nothing) and writes one box per work group into
// the next level; the last level's single work group writes the final box.
// reductionTask_AABB unites all boxes in one work item (CPU devices).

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
