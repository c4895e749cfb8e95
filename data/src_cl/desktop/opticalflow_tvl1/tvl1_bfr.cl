// TV-L1 optical flow on buffers: the device form of the host reference path
// (grey pyramid, warping, thresholding, primal and dual updates, median,
// up-sampling, colour coding), in the same order of operations.
//
// Layouts, one element per pixel, rows of the level's width:
//   frame     float4  R, G, B, A on a 0 to 255 scale
//   level     float   grey value
//   flow      float2  (u1, u2): horizontal and vertical flow in level pixels
//   gradient  float4  (I1, dI1/dx, dI1/dy, 0), centred differences
//   warped    float4  the gradient record sampled at (x + u1, y + u2)
//   rho       float2  (squared norm of the warped gradient, constant part
//                      of the residual)
//   dual      float4  (p11, p12, p21, p22)
//   colour    float4  R, G, B, A on a 0 to 255 scale
//
// Kernels launched over a size rounded up to a multiple of 16 ignore the
// work items outside the level.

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

// Grey level 0 of the pyramid: luminance, then the 5x5 Gaussian.
__kernel void gauss5x5(__global const float4* frame, __global float* level, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        const int row = mirror(y + j, h) * w;
        for (int i = -2; i <= 2; ++i)
            sum += grey(frame[row + mirror(x + i, w)]) * kGaussian[(j + 2) * 5 + i + 2];
    }
    level[y * w + x] = sum;
}

// Level i (the work size) from level i - 1 of srcW x srcH.
__kernel void binom5x5DownSample(__global const float* src, __global float* dst, int srcW, int srcH)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        const int row = mirror(2 * y + j, srcH) * srcW;
        for (int i = -2; i <= 2; ++i)
            sum += src[row + mirror(2 * x + i, srcW)] * kBinomial[(j + 2) * 5 + i + 2];
    }
    dst[y * get_global_size(0) + x] = sum;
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

__kernel void init_u(__global float2* flow)
{
    flow[get_global_id(1) * get_global_size(0) + get_global_id(0)] = (float2)(0.0f, 0.0f);
}

// The gradient record of I1 and the dual variable reset.
__kernel void grad_init_p(__global const float* I1, __global float4* gradient, __global float4* dual, int w,
                          int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int i = y * w + x;
    const int left = x == 0 ? x : x - 1;
    const int right = x == w - 1 ? x : x + 1;
    const int up = y == 0 ? y : y - 1;
    const int down = y == h - 1 ? y : y + 1;
    gradient[i] = (float4)(I1[i], 0.5f * (I1[y * w + right] - I1[y * w + left]),
                           0.5f * (I1[down * w + x] - I1[up * w + x]), 0.0f);
    dual[i] = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
}

// Bilinear sample of a record; 0 outside [0, w - 1] x [0, h - 1].
float4 sampleRecord(__global const float4* record, float x, float y, int w, int h)
{
    if (x < 0.0f || x > (float)(w - 1) || y < 0.0f || y > (float)(h - 1))
        return (float4)(0.0f, 0.0f, 0.0f, 0.0f);
    const int x0 = (int)x;
    const int y0 = (int)y;
    const int x1 = x0 + 1 > w - 1 ? x0 : x0 + 1;
    const int y1 = y0 + 1 > h - 1 ? y0 : y0 + 1;
    const float fx = x - (float)x0;
    const float fy = y - (float)y0;
    return (1.0f - fx) * ((1.0f - fy) * record[y0 * w + x0] + fy * record[y1 * w + x0]) +
           fx * ((1.0f - fy) * record[y0 * w + x1] + fy * record[y1 * w + x1]);
}

__kernel void warping(__global const float4* gradient, __global const float2* flow, __global float4* warped,
                      int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int i = y * w + x;
    const float2 u = flow[i];
    warped[i] = sampleRecord(gradient, (float)x + u.x, (float)y + u.y, w, h);
}

__kernel void grad_rho_c(__global const float* I0, __global const float4* warped, __global const float2* flow,
                         __global float2* rho, int w, int h)
{
    const int i = get_global_id(1) * w + get_global_id(0);
    const float4 r = warped[i];
    const float2 u = flow[i];
    rho[i] = (float2)(r.y * r.y + r.z * r.z, ((r.x - r.y * u.x) - r.z * u.y) - I0[i]);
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

// Thresholding and primal update, in place on the flow.
__kernel void update_u(__global const float4* warped, __global const float2* rho, __global const float4* dual,
                       __global float2* flow, float theta, float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int i = y * w + x;
    const float2 v = threshold(warped[i], rho[i], flow[i], lambdaTheta);
    const float4 p = dual[i];
    const float4 left = x > 0 ? dual[i - 1] : p;
    const float4 up = y > 0 ? dual[i - w] : p;
    flow[i] = v + theta * divergenceOf(p, left, up, x, y);
}

// Dual update, in place on the dual variable.
__kernel void update_p(__global const float2* flow, __global float4* dual, float theta, float lambdaTheta,
                       float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int i = y * w + x;
    const float2 u = flow[i];
    const float2 ux = x == w - 1 ? (float2)(0.0f, 0.0f) : flow[i + 1] - u;
    const float2 uy = y == h - 1 ? (float2)(0.0f, 0.0f) : flow[i + w] - u;
    dual[i] = dualStep(dual[i], ux, uy, tauOverTheta);
}

#define FUSED_GROUP 16
#define FUSED_ITERATIONS 4
#define FUSED_TILE (FUSED_GROUP - 2 * FUSED_ITERATIONS)

// FUSED_ITERATIONS passes of update_u and update_p in local memory. A
// 16 x 16 work-group loads the flow and dual variable of an 8 x 8 tile with
// a border of 4 pixels; each pass leaves one more border pixel on each side
// stale, so after 4 passes the tile itself holds exact values, which go to
// flowOut and dualOut. Launched over twice the level size rounded up to a
// multiple of 16.
__kernel __attribute__((reqd_work_group_size(FUSED_GROUP, FUSED_GROUP, 1))) void
update_u_p(__global const float4* warped, __global const float2* rho, __global const float4* dual,
           __global const float2* flow, __global float4* dualOut, __global float2* flowOut, float theta,
           float lambdaTheta, float tauOverTheta, int w, int h)
{
    __local float2 sharedFlow[FUSED_GROUP][FUSED_GROUP];
    __local float4 sharedDual[FUSED_GROUP][FUSED_GROUP];
    const int lx = get_local_id(0);
    const int ly = get_local_id(1);
    const int x = get_group_id(0) * FUSED_TILE - FUSED_ITERATIONS + lx;
    const int y = get_group_id(1) * FUSED_TILE - FUSED_ITERATIONS + ly;
    const bool inside = x >= 0 && y >= 0 && x < w && y < h;
    const int i = y * w + x;
    float4 r = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
    float2 rhoRecord = (float2)(0.0f, 0.0f);
    float2 u = (float2)(0.0f, 0.0f);
    float4 p = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
    if (inside) {
        r = warped[i];
        rhoRecord = rho[i];
        u = flow[i];
        p = dual[i];
    }
    sharedDual[ly][lx] = p;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int pass = 0; pass < FUSED_ITERATIONS; ++pass) {
        const float4 left = lx > 0 ? sharedDual[ly][lx - 1] : p;
        const float4 up = ly > 0 ? sharedDual[ly - 1][lx] : p;
        u = threshold(r, rhoRecord, u, lambdaTheta) + theta * divergenceOf(p, left, up, x, y);
        sharedFlow[ly][lx] = u;
        barrier(CLK_LOCAL_MEM_FENCE);
        const float2 right = lx < FUSED_GROUP - 1 ? sharedFlow[ly][lx + 1] : u;
        const float2 down = ly < FUSED_GROUP - 1 ? sharedFlow[ly + 1][lx] : u;
        const float2 ux = x >= w - 1 ? (float2)(0.0f, 0.0f) : right - u;
        const float2 uy = y >= h - 1 ? (float2)(0.0f, 0.0f) : down - u;
        p = dualStep(p, ux, uy, tauOverTheta);
        sharedDual[ly][lx] = p;
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (inside && lx >= FUSED_ITERATIONS && lx < FUSED_ITERATIONS + FUSED_TILE && ly >= FUSED_ITERATIONS &&
        ly < FUSED_ITERATIONS + FUSED_TILE) {
        flowOut[i] = u;
        dualOut[i] = p;
    }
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

__kernel void color_code(__global const float2* flow, __global float4* colour, float scale, int w, int h)
{
    const int i = get_global_id(1) * w + get_global_id(0);
    colour[i] = flowColour(flow[i], scale);
}
