// Cell mosaic of an RGBA image: every pixel takes the mean of the pixels of
// its cell (cells of cellWidth x cellHeight from the top left; cells at the
// right and bottom edges cover what is left of the image).
//
// Three passes share a work buffer of one float4 per image row and
// horizontal cell (row-major, cellsX entries a row):
//   mosaicKernelHorizontal (cellsX x height): the mean of the cell's pixels
//     in one row;
//   mosaicKernelVertical (cellsX x cellsY): the mean of those row means over
//     the cell's rows, stored in the entry of the cell's first row;
//   mosaicKernelFinish (width x height): every pixel takes its cell's mean.
// mosaicKernel does the same in one pass. Work items outside the images do
// nothing; reads clamp to the edge.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void mosaicKernelHorizontal(__read_only image2d_t in, __global float4* work, int cellWidth,
                                     int inputWidth)
{
    const int cx = get_global_id(0);
    const int y = get_global_id(1);
    const int width = min(inputWidth, get_image_width(in));
    if (cellWidth < 1 || cx >= (inputWidth + cellWidth - 1) / cellWidth || y >= get_image_height(in))
        return;
    const int cellsX = (inputWidth + cellWidth - 1) / cellWidth;
    const int x0 = cx * cellWidth;
    const int x1 = min(x0 + cellWidth, width);
    float4 sum = (float4)(0.0f);
    for (int x = x0; x < x1; ++x)
        sum += convert_float4(read_imageui(in, kNearest, (int2)(x, y)));
    work[y * cellsX + cx] = x1 > x0 ? sum / (float)(x1 - x0) : sum;
}

__kernel void mosaicKernelVertical(__global float4* work, int cellHeight, int cellArea, int inputHeight)
{
    const int cx = get_global_id(0);
    const int cy = get_global_id(1);
    const int cellsX = get_global_size(0);
    if (cellHeight < 1)
        return;
    const int y0 = cy * cellHeight;
    const int y1 = min(y0 + cellHeight, inputHeight);
    if (y0 >= inputHeight)
        return;
    float4 sum = (float4)(0.0f);
    for (int y = y0; y < y1; ++y)
        sum += work[y * cellsX + cx];
    work[y0 * cellsX + cx] = sum / (float)(y1 - y0);
}

__kernel void mosaicKernelFinish(__write_only image2d_t out, __global const float4* work, int cellArea, int cellsX,
                                 int cellWidth, int cellHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (cellWidth < 1 || cellHeight < 1 || x >= get_image_width(out) || y >= get_image_height(out))
        return;
    const int cx = x / cellWidth;
    if (cx >= cellsX)
        return;
    const float4 mean = work[(y / cellHeight) * cellHeight * cellsX + cx];
    write_imageui(out, (int2)(x, y), convert_uint4_sat_rte(mean));
}

__kernel void mosaicKernel(__read_only image2d_t in, __write_only image2d_t out, int cellWidth, int cellHeight)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_image_width(in);
    const int height = get_image_height(in);
    if (cellWidth < 1 || cellHeight < 1 || x >= get_image_width(out) || y >= get_image_height(out))
        return;
    const int x0 = (x / cellWidth) * cellWidth;
    const int y0 = (y / cellHeight) * cellHeight;
    const int x1 = min(x0 + cellWidth, width);
    const int y1 = min(y0 + cellHeight, height);
    float4 sum = (float4)(0.0f);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
            sum += convert_float4(read_imageui(in, kNearest, (int2)(xx, yy)));
    const int count = max(x1 - x0, 0) * max(y1 - y0, 0);
    write_imageui(out, (int2)(x, y), convert_uint4_sat_rte(count > 0 ? sum / (float)count : sum));
}
