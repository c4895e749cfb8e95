// The Viola-Jones pass over the scan windows: violaJones_NAIVE (a work item
// per window), violaJones_LWS32 and violaJones_LWS64 (a work-group of 32 or
// 64 work items per window). Every variant writes, for every window below
// windowCount, a flag that is 1 exactly when the window passes every stage
// of the cascade, else 0; work items beyond the windows do nothing.
//
// A window word holds x in bits 20-31, y in bits 8-19 and the window size s
// in bits 0-7. The cascade is evaluated at scale s / 20 on the summed-area
// tables of the frame's intensity (element (x, y) = the sum over columns
// 0..x and rows 0..y, both included; rows of frameWidth floats with USEBUFF,
// the first channel of float images with USEIMG):
//   - feature rectangles are scaled and rounded, and the first rectangle's
//     weight is set so that the weighted areas add up to 0;
//   - the feature sum is divided by the area of the normalisation window
//     (the window inset by one scaled pixel) and compared with the node
//     threshold times that window's standard deviation (1 when flat): below
//     gives the left value, else the right value;
//   - a stage passes when the sum of its node values reaches its threshold.
// The host's reference evaluator follows the same rules.
//
// Arguments: node parameters (threshold, left, right, rect count), rect 0
// geometry and weight, rect 1 geometry and weight, rect 2 geometry and
// weight, hit flags, window words, integral, squared integral, stage count,
// window count, frame width, then the stage node counts, stage first nodes
// and stage thresholds.

#ifdef USEIMG
#define SAT_TYPE __read_only image2d_t
#else
#define SAT_TYPE __global const float*
#endif

float satAt(SAT_TYPE sat, int x, int y, int frameWidth)
{
    if (x < 0 || y < 0)
        return 0.0f;
#ifdef USEIMG
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
    return read_imagef(sat, nearest, (int2)(x, y)).x;
#else
    return sat[y * frameWidth + x];
#endif
}

// The sum over the w x h pixels at (x, y).
float rectSum(SAT_TYPE sat, int x, int y, int w, int h, int frameWidth)
{
    return satAt(sat, x + w - 1, y + h - 1, frameWidth) - satAt(sat, x - 1, y + h - 1, frameWidth) -
           satAt(sat, x + w - 1, y - 1, frameWidth) + satAt(sat, x - 1, y - 1, frameWidth);
}

typedef struct {
    int x, y, size;
    float scale;
    float invArea;   // 1 / area of the normalisation window
    float deviation; // its standard deviation
} Window;

Window makeWindow(uint word, SAT_TYPE integral, SAT_TYPE squaredIntegral, int frameWidth)
{
    Window w;
    w.x = (int)(word >> 20);
    w.y = (int)((word >> 8) & 0xfff);
    w.size = (int)(word & 0xff);
    w.scale = (float)w.size / 20.0f;
    const int inset = (int)round(w.scale);
    const int side = (int)round(18.0f * w.scale);
    w.invArea = 1.0f / (float)(side * side);
    const float sum = rectSum(integral, w.x + inset, w.y + inset, side, side, frameWidth);
    const float squares = rectSum(squaredIntegral, w.x + inset, w.y + inset, side, side, frameWidth);
    const float mean = sum * w.invArea;
    const float variance = squares * w.invArea - mean * mean;
    w.deviation = variance > 0.0f ? sqrt(variance) : 1.0f;
    return w;
}

float nodeValue(const Window* w, int node, __global const float4* parameters, __global const uchar4* g0,
                __global const float* w0, __global const uchar4* g1, __global const float* w1,
                __global const uchar4* g2, __global const float* w2, SAT_TYPE integral, int frameWidth)
{
    const float4 p = parameters[node];
    const float s = w->scale;
    const uchar4 r1 = g1[node];
    const int x1 = (int)round(r1.x * s), y1 = (int)round(r1.y * s);
    const int wd1 = (int)round(r1.z * s), h1 = (int)round(r1.w * s);
    float weighted = w1[node] * (float)(wd1 * h1);
    float sum = w1[node] * rectSum(integral, w->x + x1, w->y + y1, wd1, h1, frameWidth);
    if (p.w > 2.5f) {
        const uchar4 r2 = g2[node];
        const int x2 = (int)round(r2.x * s), y2 = (int)round(r2.y * s);
        const int wd2 = (int)round(r2.z * s), h2 = (int)round(r2.w * s);
        weighted += w2[node] * (float)(wd2 * h2);
        sum += w2[node] * rectSum(integral, w->x + x2, w->y + y2, wd2, h2, frameWidth);
    }
    const uchar4 r0 = g0[node];
    const int x0 = (int)round(r0.x * s), y0 = (int)round(r0.y * s);
    const int wd0 = (int)round(r0.z * s), h0 = (int)round(r0.w * s);
    const float weight0 = -weighted / (float)(wd0 * h0);
    sum += weight0 * rectSum(integral, w->x + x0, w->y + y0, wd0, h0, frameWidth);
    return sum * w->invArea < p.x * w->deviation ? p.y : p.z;
}

#define NODE_ARGS parameters, g0, w0, g1, w1, g2, w2, integral, frameWidth

#define VJ_PARAMETERS                                                                                          \
    __global const float4 *parameters, __global const uchar4 *g0, __global const float *w0,                   \
        __global const uchar4 *g1, __global const float *w1, __global const uchar4 *g2,                       \
        __global const float *w2, __global int *flags, __global const uint *words, SAT_TYPE integral,          \
        SAT_TYPE squaredIntegral, int stageCount, int windowCount, int frameWidth,                             \
        __global const int *stageNodeCounts, __global const int *stageFirstNodes,                              \
        __global const float *stageThresholds

__kernel void violaJones_NAIVE(VJ_PARAMETERS)
{
    const int index = get_global_id(0);
    if (index >= windowCount)
        return;
    const Window w = makeWindow(words[index], integral, squaredIntegral, frameWidth);
    int pass = 1;
    for (int stage = 0; stage < stageCount && pass; ++stage) {
        const int first = stageFirstNodes[stage];
        const int end = first + stageNodeCounts[stage];
        float sum = 0.0f;
        for (int node = first; node < end; ++node)
            sum += nodeValue(&w, node, NODE_ARGS);
        pass = sum >= stageThresholds[stage];
    }
    flags[index] = pass;
}

// One work-group of GROUP work items per window: the nodes of a stage are
// shared out, their values summed in local memory.
#define VJ_GROUP_BODY(GROUP)                                                                                   \
    __local float partial[GROUP];                                                                              \
    const int index = get_group_id(0);                                                                         \
    const int lid = get_local_id(0);                                                                           \
    if (index >= windowCount)                                                                                  \
        return;                                                                                                \
    const Window w = makeWindow(words[index], integral, squaredIntegral, frameWidth);                        \
    int pass = 1;                                                                                              \
    for (int stage = 0; stage < stageCount && pass; ++stage) {                                                \
        const int first = stageFirstNodes[stage];                                                              \
        const int end = first + stageNodeCounts[stage];                                                        \
        float sum = 0.0f;                                                                                      \
        for (int node = first + lid; node < end; node += GROUP)                                                \
            sum += nodeValue(&w, node, NODE_ARGS);                                                             \
        partial[lid] = sum;                                                                                    \
        barrier(CLK_LOCAL_MEM_FENCE);                                                                          \
        for (int span = GROUP / 2; span > 0; span >>= 1) {                                                     \
            if (lid < span)                                                                                    \
                partial[lid] += partial[lid + span];                                                           \
            barrier(CLK_LOCAL_MEM_FENCE);                                                                      \
        }                                                                                                      \
        pass = partial[0] >= stageThresholds[stage];                                                           \
        barrier(CLK_LOCAL_MEM_FENCE);                                                                          \
    }                                                                                                          \
    if (lid == 0)                                                                                              \
        flags[index] = pass;

__kernel __attribute__((reqd_work_group_size(32, 1, 1))) void violaJones_LWS32(VJ_PARAMETERS)
{
    VJ_GROUP_BODY(32)
}

__kernel __attribute__((reqd_work_group_size(64, 1, 1))) void violaJones_LWS64(VJ_PARAMETERS)
{
    VJ_GROUP_BODY(64)
}
