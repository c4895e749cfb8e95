// Summed-area tables of the intensity and of the squared intensity.
//
// Convention, shared with every kernel that reads the tables: element (x, y)
// holds the sum over columns 0..x and rows 0..y, both ends included, as a
// float. Buffers hold rows of width elements; images hold the value in the
// first channel.
//
// Buffer path (rows of width floats):
//   integralStep1   one work item per column: running sums down the column
//                   of the intensity and of its square.
//   transpose*      (cols, rows, in, out): out, a cols x rows array, is the
//                   transpose of in, a rows x cols array (rows of cols);
//                   global size (cols, rows).
//   integralStep2   one work item per row of the frame: running sums along
//                   the row, read from the transposed column sums (a width x
//                   height array) and written in the same layout.
// Image path:
//   satVertical_image    one work item per column: running sums down it.
//   satHorizontal_image  one work item per row: running sums along it.

__kernel void integralStep1(__global const float* intensity, __global float* columnSums,
                            __global float* columnSquaredSums, int height)
{
    const int x = get_global_id(0);
    const int width = get_global_size(0);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int y = 0; y < height; ++y) {
        const float v = intensity[y * width + x];
        sum += v;
        squares += v * v;
        columnSums[y * width + x] = sum;
        columnSquaredSums[y * width + x] = squares;
    }
}

// Work item y walks column y of the transposed arrays (width x height).
__kernel void integralStep2(__global const float* transposedSums, __global float* rowSums,
                            __global const float* transposedSquaredSums, __global float* rowSquaredSums, int width)
{
    const int y = get_global_id(0);
    const int height = get_global_size(0);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int x = 0; x < width; ++x) {
        const int i = x * height + y;
        sum += transposedSums[i];
        squares += transposedSquaredSums[i];
        rowSums[i] = sum;
        rowSquaredSums[i] = squares;
    }
}

__kernel void transposeGlobal(int cols, int rows, __global const float* in, __global float* out)
{
    const int c = get_global_id(0);
    const int r = get_global_id(1);
    out[c * rows + r] = in[r * cols + c];
}

// Tile transposes: a work-group of T x T work items reads a T x T tile in
// rows, and writes it transposed in rows. cols and rows are multiples of T.
#define TRANSPOSE_TILE(T)                                                                                      \
    __local float tile[T][T + 1];                                                                              \
    const int lx = get_local_id(0);                                                                            \
    const int ly = get_local_id(1);                                                                            \
    const int c0 = get_group_id(0) * T;                                                                        \
    const int r0 = get_group_id(1) * T;                                                                        \
    tile[ly][lx] = in[(r0 + ly) * cols + c0 + lx];                                                             \
    barrier(CLK_LOCAL_MEM_FENCE);                                                                              \
    out[(c0 + ly) * rows + r0 + lx] = tile[lx][ly];

__kernel __attribute__((reqd_work_group_size(16, 16, 1))) void transposeLocal16x16(int cols, int rows,
                                                                                   __global const float* in,
                                                                                   __global float* out)
{
    TRANSPOSE_TILE(16)
}

__kernel __attribute__((reqd_work_group_size(8, 8, 1))) void transposeLocal8x8(int cols, int rows,
                                                                               __global const float* in,
                                                                               __global float* out)
{
    TRANSPOSE_TILE(8)
}

__kernel void satVertical_image(__read_only image2d_t intensity, __write_only image2d_t columnSums,
                                __write_only image2d_t columnSquaredSums)
{
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
    const int x = get_global_id(0);
    const int height = get_image_height(intensity);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int y = 0; y < height; ++y) {
        const float v = read_imagef(intensity, nearest, (int2)(x, y)).x;
        sum += v;
        squares += v * v;
        write_imagef(columnSums, (int2)(x, y), (float4)(sum, 0.0f, 0.0f, 0.0f));
        write_imagef(columnSquaredSums, (int2)(x, y), (float4)(squares, 0.0f, 0.0f, 0.0f));
    }
}

__kernel void satHorizontal_image(__read_only image2d_t columnSums, __write_only image2d_t integral,
                                  __read_only image2d_t columnSquaredSums, __write_only image2d_t squaredIntegral)
{
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
    const int y = get_global_id(0);
    const int width = get_image_width(columnSums);
    float sum = 0.0f;
    float squares = 0.0f;
    for (int x = 0; x < width; ++x) {
        sum += read_imagef(columnSums, nearest, (int2)(x, y)).x;
        squares += read_imagef(columnSquaredSums, nearest, (int2)(x, y)).x;
        write_imagef(integral, (int2)(x, y), (float4)(sum, 0.0f, 0.0f, 0.0f));
        write_imagef(squaredIntegral, (int2)(x, y), (float4)(squares, 0.0f, 0.0f, 0.0f));
    }
}
