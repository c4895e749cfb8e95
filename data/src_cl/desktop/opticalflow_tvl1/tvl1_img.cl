// TV-L1 optical flow on images: the device form of the host reference path,
// as tvl1_bfr.cl but with the frame, the grey pyramids, the gradient and
// warped records and the dual variable in RGBA images of the frame format.
// The flow, the rho record and the colour output stay as in tvl1_bfr.cl
// (flow and rho buffers, an RGBA float colour image). Built after
// tvl1_common.cl, which holds the shared mathematics.
//
// Image contents (r, g, b, a):
//   frame     R, G, B, A on a 0 to 255 scale
//   level     grey value, 0, 0, 0
//   gradient  (I1, dI1/dx, dI1/dy, 0); warped: the same record sampled at
//             (x + u1, y + u2)
//   dual      (p11, p12, p21, p22), each within [-1, 1]
// With USE_UNORM the images are 8-bit normalised: a value v on the 0 to 255
// scale is stored as v / 255, a gradient d as d / 255 + 0.5, a dual value p
// as p / 2 + 0.5.

__constant sampler_t kPixel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

#ifdef USE_UNORM
float4 loadColour(float4 s)
{
    return s * 255.0f;
}
float storeLevel(float v)
{
    return v / 255.0f;
}
float loadLevel(float s)
{
    return s * 255.0f;
}
float4 storeRecord(float4 r)
{
    return (float4)(r.x / 255.0f, r.y / 255.0f + 0.5f, r.z / 255.0f + 0.5f, 0.0f);
}
float4 loadRecord(float4 s)
{
    return (float4)(s.x * 255.0f, (s.y - 0.5f) * 255.0f, (s.z - 0.5f) * 255.0f, 0.0f);
}
float4 storeDual(float4 p)
{
    return p * 0.5f + 0.5f;
}
float4 loadDual(float4 s)
{
    return (s - 0.5f) * 2.0f;
}
#else
float4 loadColour(float4 s)
{
    return s;
}
float storeLevel(float v)
{
    return v;
}
float loadLevel(float s)
{
    return s;
}
float4 storeRecord(float4 r)
{
    return r;
}
float4 loadRecord(float4 s)
{
    return s;
}
float4 storeDual(float4 p)
{
    return p;
}
float4 loadDual(float4 s)
{
    return s;
}
#endif

float readLevel(__read_only image2d_t level, int x, int y)
{
    return loadLevel(read_imagef(level, kPixel, (int2)(x, y)).x);
}

float4 readRecord(__read_only image2d_t record, int x, int y)
{
    return loadRecord(read_imagef(record, kPixel, (int2)(x, y)));
}

float4 readDual(__read_only image2d_t dual, int x, int y)
{
    return loadDual(read_imagef(dual, kPixel, (int2)(x, y)));
}

void writeLevel(__write_only image2d_t level, int x, int y, float v)
{
    write_imagef(level, (int2)(x, y), (float4)(storeLevel(v), 0.0f, 0.0f, 0.0f));
}

__kernel void gauss5x5(__read_only image2d_t frame, __write_only image2d_t level, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        const int row = mirror(y + j, h);
        for (int i = -2; i <= 2; ++i)
            sum += grey(loadColour(read_imagef(frame, kPixel, (int2)(mirror(x + i, w), row)))) *
                   kGaussian[(j + 2) * 5 + i + 2];
    }
    writeLevel(level, x, y, sum);
}

__kernel void binom5x5DownSample(__read_only image2d_t src, __write_only image2d_t dst, int srcW, int srcH)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    float sum = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        const int row = mirror(2 * y + j, srcH);
        for (int i = -2; i <= 2; ++i)
            sum += readLevel(src, mirror(2 * x + i, srcW), row) * kBinomial[(j + 2) * 5 + i + 2];
    }
    writeLevel(dst, x, y, sum);
}

__kernel void init_u(__global float2* flow, int w, int h)
{
    flow[get_global_id(1) * w + get_global_id(0)] = (float2)(0.0f, 0.0f);
}

__kernel void grad_init_p(__read_only image2d_t I1, __write_only image2d_t gradient, __write_only image2d_t dual,
                          int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int left = x == 0 ? x : x - 1;
    const int right = x == w - 1 ? x : x + 1;
    const int up = y == 0 ? y : y - 1;
    const int down = y == h - 1 ? y : y + 1;
    const float4 record =
        (float4)(readLevel(I1, x, y), 0.5f * (readLevel(I1, right, y) - readLevel(I1, left, y)),
                 0.5f * (readLevel(I1, x, down) - readLevel(I1, x, up)), 0.0f);
    write_imagef(gradient, (int2)(x, y), storeRecord(record));
    write_imagef(dual, (int2)(x, y), storeDual((float4)(0.0f, 0.0f, 0.0f, 0.0f)));
}

__kernel void warping(__read_only image2d_t gradient, __global const float2* flow, __write_only image2d_t warped,
                      int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float2 u = flow[y * w + x];
    const float sx = (float)x + u.x;
    const float sy = (float)y + u.y;
    float4 sample = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
    if (!(sx < 0.0f || sx > (float)(w - 1) || sy < 0.0f || sy > (float)(h - 1))) {
        const int x0 = (int)sx;
        const int y0 = (int)sy;
        const int x1 = x0 + 1 > w - 1 ? x0 : x0 + 1;
        const int y1 = y0 + 1 > h - 1 ? y0 : y0 + 1;
        const float fx = sx - (float)x0;
        const float fy = sy - (float)y0;
        sample = (1.0f - fx) * ((1.0f - fy) * readRecord(gradient, x0, y0) + fy * readRecord(gradient, x0, y1)) +
                 fx * ((1.0f - fy) * readRecord(gradient, x1, y0) + fy * readRecord(gradient, x1, y1));
    }
    write_imagef(warped, (int2)(x, y), storeRecord(sample));
}

__kernel void grad_rho_c(__read_only image2d_t I0, __read_only image2d_t warped, __global const float2* flow,
                         __global float2* rho, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int i = y * w + x;
    const float4 r = readRecord(warped, x, y);
    const float2 u = flow[i];
    rho[i] = (float2)(r.y * r.y + r.z * r.z, ((r.x - r.y * u.x) - r.z * u.y) - readLevel(I0, x, y));
}

// Thresholding and primal update, in place on the flow.
__kernel void update_u(__read_only image2d_t warped, __global const float2* rho, __read_only image2d_t dual,
                       __global float2* flow, float theta, float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int i = y * w + x;
    const float2 v = threshold(readRecord(warped, x, y), rho[i], flow[i], lambdaTheta);
    const float4 p = readDual(dual, x, y);
    const float4 left = x > 0 ? readDual(dual, x - 1, y) : p;
    const float4 up = y > 0 ? readDual(dual, x, y - 1) : p;
    flow[i] = v + theta * divergenceOf(p, left, up, x, y);
}

// Dual update from dual into dualOut.
__kernel void update_p(__global const float2* flow, __read_only image2d_t dual, __write_only image2d_t dualOut,
                       float theta, float lambdaTheta, float tauOverTheta, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    const int i = y * w + x;
    const float2 u = flow[i];
    const float2 ux = x == w - 1 ? (float2)(0.0f, 0.0f) : flow[i + 1] - u;
    const float2 uy = y == h - 1 ? (float2)(0.0f, 0.0f) : flow[i + w] - u;
    write_imagef(dualOut, (int2)(x, y), storeDual(dualStep(readDual(dual, x, y), ux, uy, tauOverTheta)));
}

// FUSED_ITERATIONS passes of update_u and update_p (fusedPasses) into
// flowOut and dualOut. Launched over twice the level size rounded up to a
// multiple of 16.
__kernel __attribute__((reqd_work_group_size(FUSED_GROUP, FUSED_GROUP, 1))) void
update_u_p(__read_only image2d_t warped, __global const float2* rho, __read_only image2d_t dual,
           __global const float2* flow, __write_only image2d_t dualOut, __global float2* flowOut, float theta,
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
        r = readRecord(warped, pixel.x, pixel.y);
        rhoRecord = rho[i];
        u = flow[i];
        p = readDual(dual, pixel.x, pixel.y);
    }
    fusedPasses(sharedFlow, sharedDual, pixel.x, pixel.y, w, h, r, rhoRecord, &u, &p, theta, lambdaTheta,
                tauOverTheta);
    if (writes) {
        flowOut[i] = u;
        write_imagef(dualOut, pixel, storeDual(p));
    }
}

__kernel void color_code(__global const float2* flow, __write_only image2d_t colour, float scale, int w, int h)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    write_imagef(colour, (int2)(x, y), flowColour(flow[y * w + x], scale));
}
