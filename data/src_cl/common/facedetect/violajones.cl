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
// The scaling is done once per window size by the host: the scaled nodes
// table holds, for every size of the window list, a block of one header and
// one record per node (see ScaledNode), and sizeBlocks[s] is the first
// record of size s's block.
//
// Arguments: node parameters (threshold, left, right, rect count), rect 0
// geometry and weight, rect 1 geometry and weight, rect 2 geometry and
// weight, hit flags, window words, integral, squared integral, stage count,
// window count, frame width, then the stage node counts, stage first nodes
// and stage thresholds, the scaled nodes and the size blocks.

#ifdef USEIMG
#define SAT_TYPE __read_only image2d_t
#else
#define SAT_TYPE __global const float*
#endif

// A node at one window size: per rectangle its corners relative to the
// window, (x - 1, y - 1, x + w - 1, y + h - 1) of the scaled and rounded
// rectangle, and the weights (w0 adjusted to balance the areas, w1, w2).
// A block's header holds the normalisation window's corners in rects[0]
// and 1 / its area in weights.x.
typedef struct {
    int4 rects[3];
    float4 weights;
} ScaledNode;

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

// The sum over the rectangle with corners c at window (x, y). Corners are
// at least -1 relative to the window, so only a window on the frame's top
// row or left column (border) reaches outside the tables, where they are 0.
float cornerSum(SAT_TYPE sat, int x, int y, int4 c, int frameWidth, bool border)
{
    if (border)
        return satAt(sat, x + c.z, y + c.w, frameWidth) - satAt(sat, x + c.x, y + c.w, frameWidth) -
               satAt(sat, x + c.z, y + c.y, frameWidth) + satAt(sat, x + c.x, y + c.y, frameWidth);
#ifdef USEIMG
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
    const int4 xs = (int4)(x, y, x, y) + c;
    return read_imagef(sat, nearest, xs.zw).x - read_imagef(sat, nearest, xs.xw).x -
           read_imagef(sat, nearest, xs.zy).x + read_imagef(sat, nearest, xs.xy).x;
#else
    __global const float* top = sat + (y + c.y) * frameWidth + x;
    __global const float* bottom = sat + (y + c.w) * frameWidth + x;
    return bottom[c.z] - bottom[c.x] - top[c.z] + top[c.x];
#endif
}

typedef struct {
    int x, y;
    int block;       // first record of the window size's block
    bool border;     // on the frame's top row or left column
    float invArea;   // 1 / area of the normalisation window
    float deviation; // its standard deviation
} Window;

Window makeWindow(uint word, SAT_TYPE integral, SAT_TYPE squaredIntegral, int frameWidth,
                  __global const ScaledNode* scaled, __global const int* sizeBlocks)
{
    Window w;
    w.x = (int)(word >> 20);
    w.y = (int)((word >> 8) & 0xfff);
    w.block = sizeBlocks[word & 0xff];
    w.border = w.x == 0 || w.y == 0;
    const ScaledNode header = scaled[w.block];
    w.invArea = header.weights.x;
    const float sum = cornerSum(integral, w.x, w.y, header.rects[0], frameWidth, w.border);
    const float squares = cornerSum(squaredIntegral, w.x, w.y, header.rects[0], frameWidth, w.border);
    const float mean = sum * w.invArea;
    const float variance = squares * w.invArea - mean * mean;
    w.deviation = variance > 0.0f ? sqrt(variance) : 1.0f;
    return w;
}

float nodeValue(const Window* w, int node, __global const float4* parameters, __global const ScaledNode* scaled,
                SAT_TYPE integral, int frameWidth)
{
    const float4 p = parameters[node];
    __global const ScaledNode* n = scaled + w->block + 1 + node;
    const float4 weights = n->weights;
    float sum = weights.y * cornerSum(integral, w->x, w->y, n->rects[1], frameWidth, w->border);
    if (p.w > 2.5f)
        sum += weights.z * cornerSum(integral, w->x, w->y, n->rects[2], frameWidth, w->border);
    sum += weights.x * cornerSum(integral, w->x, w->y, n->rects[0], frameWidth, w->border);
    return sum * w->invArea < p.x * w->deviation ? p.y : p.z;
}

#define NODE_ARGS parameters, scaled, integral, frameWidth

#define VJ_PARAMETERS                                                                                          \
    __global const float4 *parameters, __global const uchar4 *g0, __global const float *w0,                   \
        __global const uchar4 *g1, __global const float *w1, __global const uchar4 *g2,                       \
        __global const float *w2, __global int *flags, __global const uint *words, SAT_TYPE integral,          \
        SAT_TYPE squaredIntegral, int stageCount, int windowCount, int frameWidth,                             \
        __global const int *stageNodeCounts, __global const int *stageFirstNodes,                              \
        __global const float *stageThresholds, __global const ScaledNode *scaled,                              \
        __global const int *sizeBlocks, __global const uint *order

__kernel void violaJones_NAIVE(VJ_PARAMETERS)
{
    if (get_global_id(0) >= windowCount)
        return;
    const int index = order[get_global_id(0)];
    const Window w = makeWindow(words[index], integral, squaredIntegral, frameWidth, scaled, sizeBlocks);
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
    const int lid = get_local_id(0);                                                                           \
    if (get_group_id(0) >= windowCount)                                                                        \
        return;                                                                                                \
    const int index = order[get_group_id(0)];                                                                  \
    const Window w = makeWindow(words[index], integral, squaredIntegral, frameWidth, scaled, sizeBlocks);    \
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
