// Shared by the TV-L1 programs on buffers (tvl1_bfr.cl) and on images
// (tvl1_img.cl), which are built from this file followed by their own: the
// filter tables, mirrored borders, the per-pixel mathematics of the host
// reference path (thresholding, primal and dual updates, colour coding),
// the passes of the fused update kernel, and the two kernels that work on
// the flow buffers alone in both programs (up-sampling and median).
//
// The flow is a float2 buffer (u1, u2) per pixel in both programs, rows of
// the level's width; kernels launched over a size rounded up to a multiple
// of 16 ignore the work items outside the level.

__constant float kGaussian[25] = {
    2.0f / 571.0f,  7.0f / 571.0f,  12.0f / 571.0f,  7.0f / 571.0f,  2.0f / 571.0f,
    7.0f / 571.0f,  31.0f / 571.0f, 52.0f / 571.0f,  31.0f / 571.0f, 7.0f / 571.0f,
    12.0f / 571.0f, 52.0f / 571.0f, 127.0f / 571.0f, 52.0f / 571.0f, 12.0f / 571.0f,
    7.0f / 571.0f,  31.0f / 571.0f, 52.0f / 571.0f,  31.0f / 571.0f, 7.0f / 571.0f,
    2.0f / 571.0f,  7.0f / 571.0f,  12.0f / 571.0f,  7.0f / 571.0f,  2.0f / 571.0f};

__constant float kBinomial[25] = {
    1.0f / 256.0f, 4.0f / 256.0f,  6.0f / 256.0f,  4.0f / 256.0f,  1.0f / 256.0f,
    4.0f / 256.0f, 16.0f / 256.0f, 24.0f / 256.0f, 16.0f / 256.0f, 4.0f / 256.0f,
    6.0f / 256.0f, 24.0f / 256.0f, 36.0f / 256.0f, 24.0f / 256.0f, 6.0f / 256.0f,
    4.0f / 256.0f, 16.0f / 256.0f, 24.0f / 256.0f, 16.0f / 256.0f, 4.0f / 256.0f,
    1.0f / 256.0f, 4.0f / 256.0f,  6.0f / 256.0f,  4.0f / 256.0f,  1.0f / 256.0f};

// Reflection about the edge pixel: -1 reads 0, -2 reads 1, n reads n - 1.
int mirror(int s, int n)
{
    if (s < 0)
        return (-s % n) - 1;
    if (s >= n)
        return n - 1 - (s % n);
    return s;
}

float grey(float4 c)
{
    return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
}

// The thresholding step: v = u + d.
float2 threshold(float4 r, float2 rhoRecord, float2 u, float lambdaTheta)
{
    const float g = rhoRecord.x;
    const float rho = rhoRecord.y + (r.y * u.x + r.z * u.y);
    float2 d;
    if (fabs(rho) > lambdaTheta * g) {
        const float s = rho < 0.0f ? 1.0f : (rho > 0.0f ? -1.0f : 0.0f);
        d = (float2)(s * lambdaTheta * r.y, s * lambdaTheta * r.z);
    } else if (g < 1e-10f) {
        d = (float2)(0.0f, 0.0f);
    } else {
        d = (float2)(-rho * r.y / g, -rho * r.z / g);
    }
    return u + d;
}

// Divergences of (p11, p12) and (p21, p22) from the pixel's dual value and
// those of its left and upper neighbours.
float2 divergenceOf(float4 p, float4 left, float4 up, int x, int y)
{
    const float2 dx = x == 0 ? p.xz : p.xz - left.xz;
    const float2 dy = y == 0 ? p.yw : p.yw - up.yw;
    return dx + dy;
}

// The dual update from the forward differences of the flow. The norms are
// square roots of the sums of squares: a differences' norm neither
// overflows nor underflows where hypot would guard, and the root is far
// quicker.
float4 dualStep(float4 p, float2 ux, float2 uy, float tauOverTheta)
{
    const float2 norms = sqrt(ux * ux + uy * uy);
    const float den1 = 1.0f + tauOverTheta * norms.x;
    const float den2 = 1.0f + tauOverTheta * norms.y;
    return (float4)((p.x + tauOverTheta * ux.x) / den1, (p.y + tauOverTheta * uy.x) / den1,
                    (p.z + tauOverTheta * ux.y) / den2, (p.w + tauOverTheta * uy.y) / den2);
}

#define FUSED_GROUP 16
#define FUSED_ITERATIONS 4
#define FUSED_TILE (FUSED_GROUP - 2 * FUSED_ITERATIONS)

// FUSED_ITERATIONS passes of the primal and dual updates in local memory.
// A 16 x 16 work-group holds the flow and dual variable of an 8 x 8 tile
// with a border of 4 pixels; each pass leaves one more border pixel on each
// side stale, so after 4 passes the tile itself holds exact values. (x, y)
// is the work item's pixel, which may lie outside the level; u and p enter
// with its loaded values and leave with the updated ones.
void fusedPasses(__local float2* sharedFlow, __local float4* sharedDual, int x, int y, int w, int h, float4 r,
                 float2 rhoRecord, float2* u, float4* p, float theta, float lambdaTheta, float tauOverTheta)
{
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int at = ly * FUSED_GROUP + lx;
    sharedDual[at] = *p;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int pass = 0; pass < FUSED_ITERATIONS; ++pass) {
        const float4 left = lx > 0 ? sharedDual[at - 1] : *p;
        const float4 up = ly > 0 ? sharedDual[at - FUSED_GROUP] : *p;
        *u = threshold(r, rhoRecord, *u, lambdaTheta) + theta * divergenceOf(*p, left, up, x, y);
        sharedFlow[at] = *u;
        barrier(CLK_LOCAL_MEM_FENCE);
        const float2 right = lx < FUSED_GROUP - 1 ? sharedFlow[at + 1] : *u;
        const float2 down = ly < FUSED_GROUP - 1 ? sharedFlow[at + FUSED_GROUP] : *u;
        const float2 ux = x >= w - 1 ? (float2)(0.0f, 0.0f) : right - *u;
        const float2 uy = y >= h - 1 ? (float2)(0.0f, 0.0f) : down - *u;
        *p = dualStep(*p, ux, uy, tauOverTheta);
        sharedDual[at] = *p;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
}

// The work item's pixel of the fused kernel and whether it writes it.
int2 fusedPixel(bool* writes, int w, int h)
{
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int x = get_group_id(0) * FUSED_TILE - FUSED_ITERATIONS + lx;
    const int y = get_group_id(1) * FUSED_TILE - FUSED_ITERATIONS + ly;
    *writes = x >= 0 && y >= 0 && x < w && y < h && lx >= FUSED_ITERATIONS && lx < FUSED_ITERATIONS + FUSED_TILE &&
              ly >= FUSED_ITERATIONS && ly < FUSED_ITERATIONS + FUSED_TILE;
    return (int2)(x, y);
}

// The colour of a flow: 30 pixels (scale) reach the edge of the unit square;
// white at rest, blended between magenta, orange, green and blue corners.
float4 flowColour(float2 f, float scale)
{
    float fx = f.x / scale;
    float fy = f.y / scale;
    if (fabs(fx) > 1.0f) {
        fy = fy / fabs(fx);
        fx = fx > 0.0f ? 1.0f : -1.0f;
    }
    if (fabs(fy) > 1.0f) {
        fx = fx / fabs(fy);
        fy = fy > 0.0f ? 1.0f : -1.0f;
    }
    const float reach = 1.4142f;
    const float wA = fmax(reach - hypot(fx - 1.0f, fy + 1.0f), 0.0f);
    const float wB = fmax(reach - hypot(fx - 1.0f, fy - 1.0f), 0.0f);
    const float wC = fmax(reach - hypot(fx + 1.0f, fy - 1.0f), 0.0f);
    const float wD = fmax(reach - hypot(fx + 1.0f, fy + 1.0f), 0.0f);
    const float wE = fmax(reach - hypot(fx, fy), 0.0f);
    const float sum = wA + wB + wC + wD + wE;
    const float a = wA / sum, b = wB / sum, c = wC / sum, d = wD / sum, e = wE / sum;
    return (float4)(255.0f * e + 255.0f * b + 255.0f * a, 255.0f * e + 127.5f * b + 255.0f * c,
                    255.0f * e + 255.0f * d + 255.0f * a, 255.0f);
}

// The flow of level L (w x h) into level L - 1 (the work size): zero
// insertion, the binomial filter with gain 4, and the flow doubled into the
// finer level's pixels.
__kernel void binom5x5UpSample(__global const float2* src, __global float2* dst, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float2 sum = (float2)(0.0f, 0.0f);
    for (int j = -2; j <= 2; ++j) {
        const int sy = y + j;
        if (sy & 1)
            continue;
        const int row = mirror(sy / 2, h) * w;
        for (int i = -2; i <= 2; ++i) {
            const int sx = x + i;
            if (sx & 1)
                continue;
            sum += 4.0f * src[row + mirror(sx / 2, w)] * kBinomial[(j + 2) * 5 + i + 2];
        }
    }
    dst[y * get_global_size(0) + x] = 2.0f * sum;
}

// Opt-median of nine values, both flow components at once.
#define SORT2(a, b)                                                                                         \
    {                                                                                                       \
        const float2 low = fmin(a, b);                                                                      \
        b = fmax(a, b);                                                                                     \
        a = low;                                                                                            \
    }

// 3x3 median of each flow component; window samples outside the level are
// reflected through the centre pixel.
__kernel void median3x3(__global const float2* flow, __global float2* out, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int xl = x == 0 ? x + 1 : x - 1;
    const int xr = x == w - 1 ? x - 1 : x + 1;
    const int yu = (y == 0 ? y + 1 : y - 1) * w;
    const int yd = (y == h - 1 ? y - 1 : y + 1) * w;
    const int yc = y * w;
    float2 p0 = flow[yu + xl], p1 = flow[yu + x], p2 = flow[yu + xr];
    float2 p3 = flow[yc + xl], p4 = flow[yc + x], p5 = flow[yc + xr];
    float2 p6 = flow[yd + xl], p7 = flow[yd + x], p8 = flow[yd + xr];
    SORT2(p1, p2);
    SORT2(p4, p5);
    SORT2(p7, p8);
    SORT2(p0, p1);
    SORT2(p3, p4);
    SORT2(p6, p7);
    SORT2(p1, p2);
    SORT2(p4, p5);
    SORT2(p7, p8);
    SORT2(p0, p3);
    SORT2(p5, p8);
    SORT2(p4, p7);
    SORT2(p3, p6);
    SORT2(p1, p4);
    SORT2(p2, p5);
    SORT2(p4, p7);
    SORT2(p4, p2);
    SORT2(p6, p4);
    SORT2(p4, p2);
    out[yc + x] = p4;
}

