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
// Built after tvl1_common.cl, which holds the shared mathematics.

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

// FUSED_ITERATIONS passes of update_u and update_p (fusedPasses) into
// flowOut and dualOut. Launched over twice the level size rounded up to a
// multiple of 16.
__kernel __attribute__((reqd_work_group_size(FUSED_GROUP, FUSED_GROUP, 1))) void
update_u_p(__global const float4* warped, __global const float2* rho, __global const float4* dual,
           __global const float2* flow, __global float4* dualOut, __global float2* flowOut, float theta,
           float lambdaTheta, float tauOverTheta, int w, int h)
{
    __local float2 sharedFlow[FUSED_GROUP * FUSED_GROUP];
    __local float4 sharedDual[FUSED_GROUP * FUSED_GROUP];
    bool writes;
    const int2 pixel = fusedPixel(&writes, w, h);
    const bool inside = pixel.x >= 0 && pixel.y >= 0 && pixel.x < w && pixel.y < h;
    const int i = pixel.y * w + pixel.x;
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
    fusedPasses(sharedFlow, sharedDual, pixel.x, pixel.y, w, h, r, rhoRecord, &u, &p, theta, lambdaTheta,
                tauOverTheta);
    if (writes) {
        flowOut[i] = u;
        dualOut[i] = p;
    }
}

__kernel void color_code(__global const float2* flow, __global float4* colour, float scale, int w, int h)
{
    const int i = get_global_id(1) * w + get_global_id(0);
    colour[i] = flowColour(flow[i], scale);
}
