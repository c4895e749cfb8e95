// The guided filter of the path tracer's frame, on summed-area tables. It
// is built alone (it needs no scene record).
//
// Work planes: a plane buffer holds four planes of x * y float4 elements,
// plane k first at element k * x * y, each plane row by row (element (c, r)
// at r * x + c). The filter's planes are frame-sized (w * h), or h * w while
// transposed.
//
// One pass of the filter, per colour channel, with the guide I and the
// input p:
// 1. guidedCreateInputData writes the planes I, p, I * p and I * I;
// 2. guidedFilterSAT and a transposition, twice, turn them into summed-area
//    tables (running sums down the columns, transpose, running sums down the
//    columns of the transposed planes, transpose back);
// 3. guidedFilter takes the box means around each pixel from the tables and
//    writes the linear coefficients a and b of the window (planes 0 and 1);
// 4. the same steps make summed-area tables of a and b;
// 5. guidedFilterComp writes q = mean(a) * I + mean(b).
// The w channel carries the shadow mask as guide and input, so the output's
// w is the shadow mask filtered along the guide's edges.

// Half size of the box window in pixels and the regularisation of the
// coefficient a (larger values smooth across weaker guide edges).
#define GUIDED_RADIUS 4
#define GUIDED_EPSILON 0.01f

// The sum of plane elements over the inclusive box [x0, x1] x [y0, y1] of a
// summed-area table of width w.
float4 boxSum(__global const float4* table, int w, int x0, int y0, int x1, int y1)
{
    float4 sum = table[y1 * w + x1];
    if (x0 > 0)
        sum -= table[y1 * w + x0 - 1];
    if (y0 > 0)
        sum -= table[(y0 - 1) * w + x1];
    if (x0 > 0 && y0 > 0)
        sum += table[(y0 - 1) * w + x0 - 1];
    return sum;
}

// The window around pixel (x, y) clipped to the frame: its corners and the
// reciprocal of its pixel count.
float boxWindow(int x, int y, int w, int h, int* x0, int* y0, int* x1, int* y1)
{
    *x0 = max(x - GUIDED_RADIUS, 0);
    *y0 = max(y - GUIDED_RADIUS, 0);
    *x1 = min(x + GUIDED_RADIUS, w - 1);
    *y1 = min(y + GUIDED_RADIUS, h - 1);
    return 1.0f / (float)((*x1 - *x0 + 1) * (*y1 - *y0 + 1));
}

// (w, h): the four planes of one pass. guide: albedo of the primary surface
// (w 1 where the primary ray hit); input: the pass's colour; shadowMask: 1
// lit, 0 shadowed.
__kernel void guidedCreateInputData(__global const float4* guide, __global const float4* input,
                                    __global const float* shadowMask, __global float4* planes)
{
    const int w = (int)get_global_size(0), h = (int)get_global_size(1);
    const int i = (int)get_global_id(1) * w + (int)get_global_id(0);
    const int n = w * h;
    const float shadow = shadowMask[i];
    const float4 g = (float4)(guide[i].xyz, shadow);
    const float4 p = (float4)(input[i].xyz, shadow);
    planes[i] = g;
    planes[n + i] = p;
    planes[2 * n + i] = g * p;
    planes[3 * n + i] = g * g;
}

// (x, 4): column c of plane k becomes the running sums of its elements down
// the y rows of the x-wide plane.
__kernel void guidedFilterSAT(int x, int y, __global const float4* in, __global float4* out)
{
    const int c = (int)get_global_id(0), k = (int)get_global_id(1);
    if (c >= x || k >= 4)
        return;
    const int base = k * x * y + c;
    float4 sum = (float4)(0.0f);
    for (int r = 0; r < y; ++r) {
        sum += in[base + r * x];
        out[base + r * x] = sum;
    }
}

// (x, y, 4): each x-wide, y-tall plane of in becomes the y-wide, x-tall
// plane of out: element (c, r) moves to (r, c).
__kernel void guidedFilterTransposeGlobal(int x, int y, __global const float4* in, __global float4* out)
{
    const int c = (int)get_global_id(0), r = (int)get_global_id(1), k = (int)get_global_id(2);
    if (c >= x || r >= y)
        return;
    const int base = k * x * y;
    out[base + c * y + r] = in[base + r * x + c];
}

// The same through a tile of local memory, so that both the reads and the
// writes of a work group are row-wise. Local size (T, T, 1); the global size
// is a multiple of it, elements outside the plane are skipped.
#define TRANSPOSE_TILED(T)                                                                       \
    const int lx = (int)get_local_id(0), ly = (int)get_local_id(1);                              \
    const int k = (int)get_global_id(2);                                                         \
    const int base = k * x * y;                                                                  \
    const int c = (int)get_group_id(0) * T + lx, r = (int)get_group_id(1) * T + ly;              \
    if (c < x && r < y)                                                                          \
        tile[ly][lx] = in[base + r * x + c];                                                     \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                \
    const int tc = (int)get_group_id(1) * T + lx, tr = (int)get_group_id(0) * T + ly;            \
    if (tc < y && tr < x)                                                                        \
        out[base + tr * y + tc] = tile[lx][ly];

__kernel __attribute__((reqd_work_group_size(16, 16, 1))) void
guidedFilterTransposeLocal16x16(int x, int y, __global const float4* in, __global float4* out)
{
    __local float4 tile[16][17];
    TRANSPOSE_TILED(16)
}

__kernel __attribute__((reqd_work_group_size(8, 8, 1))) void
guidedFilterTransposeLocal8x8(int x, int y, __global const float4* in, __global float4* out)
{
    __local float4 tile[8][9];
    TRANSPOSE_TILED(8)
}

// (w, h): from the summed-area tables of I, p, I * p and I * I, the window's
// coefficients a = cov(I, p) / (var(I) + epsilon) and b = mean(p) -
// a * mean(I) into planes 0 and 1 of coefficients; planes 2 and 3 are zeroed.
__kernel void guidedFilter(__global const float4* tables, __global float4* coefficients)
{
    const int w = (int)get_global_size(0), h = (int)get_global_size(1);
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    const int n = w * h, i = y * w + x;
    int x0, y0, x1, y1;
    const float scale = boxWindow(x, y, w, h, &x0, &y0, &x1, &y1);
    const float4 meanI = boxSum(tables, w, x0, y0, x1, y1) * scale;
    const float4 meanP = boxSum(tables + n, w, x0, y0, x1, y1) * scale;
    const float4 meanIP = boxSum(tables + 2 * n, w, x0, y0, x1, y1) * scale;
    const float4 meanII = boxSum(tables + 3 * n, w, x0, y0, x1, y1) * scale;
    const float4 variance = fmax(meanII - meanI * meanI, (float4)(0.0f));
    const float4 a = (meanIP - meanI * meanP) / (variance + GUIDED_EPSILON);
    coefficients[i] = a;
    coefficients[n + i] = meanP - a * meanI;
    coefficients[2 * n + i] = (float4)(0.0f);
    coefficients[3 * n + i] = (float4)(0.0f);
}

// (w, h): the filtered pass q = mean(a) * I + mean(b), clamped at 0. Where
// the primary ray hit nothing (guide w 0) the input passes unchanged; w is
// the filtered shadow mask there too, the mask itself elsewhere.
__kernel void guidedFilterComp(__global const float4* guide, __global const float4* input,
                               __global const float4* tables, __global const float* shadowMask,
                               __global float4* output)
{
    const int w = (int)get_global_size(0), h = (int)get_global_size(1);
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    const int n = w * h, i = y * w + x;
    const float4 g = guide[i];
    if (g.w == 0.0f) {
        output[i] = (float4)(input[i].xyz, shadowMask[i]);
        return;
    }
    int x0, y0, x1, y1;
    const float scale = boxWindow(x, y, w, h, &x0, &y0, &x1, &y1);
    const float4 meanA = boxSum(tables, w, x0, y0, x1, y1) * scale;
    const float4 meanB = boxSum(tables + n, w, x0, y0, x1, y1) * scale;
    const float4 q = meanA * (float4)(g.xyz, shadowMask[i]) + meanB;
    output[i] = (float4)(fmax(q.xyz, (float3)(0.0f)), clamp(q.w, 0.0f, 1.0f));
}
