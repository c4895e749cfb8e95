// One pass of the separable Gaussian blur of an RGBA image: filters along
// the source's rows with the table filterWeights (FILTER_SIZE taps centred
// on FILTER_RAD, generated into the program's prelude) and writes the result
// transposed, so that two passes blur in both directions and give the input's
// orientation back. Border pixels repeat the edge (clamped reads); channels
// are rounded to the nearest level. Launched over the source's width x
// height; work items outside either image do nothing.
//
// Each work group first copies the stretch of source row that its rows of
// work items need (their pixels and FILTER_RAD on either side; reads clamp to
// the edge, also for work items outside the image) into local memory, so that
// every source pixel is read from the image about once instead of once per
// tap. A group whose rows would not fit the tile reads every tap from the
// image instead. The choice depends on the group's size alone, so all of its
// work items take the same path to the barrier.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

// Pixels of the tile: 24 KiB, within the 32 KiB of local memory that every
// device offers.
#define TILE_CAPACITY 6144

__kernel void gauss1DImage(__read_only image2d_t src, __write_only image2d_t dst)
{
    __local uchar4 tile[TILE_CAPACITY];
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int width = get_image_width(src);
    const int height = get_image_height(src);
    const bool inside = x < width && y < height && y < get_image_width(dst) && x < get_image_height(dst);
    const int groupWidth = get_local_size(0);
    const int span = groupWidth + 2 * FILTER_RAD;
    float4 sum = (float4)(0.0f);
    if ((int)get_local_size(1) * span <= TILE_CAPACITY) {
        const int row = get_local_id(1) * span;
        const int left = x - (int)get_local_id(0) - FILTER_RAD;
        for (int j = get_local_id(0); j < span; j += groupWidth)
            tile[row + j] = convert_uchar4(read_imageui(src, kNearest, (int2)(left + j, y)));
        barrier(CLK_LOCAL_MEM_FENCE);
        const int first = row + get_local_id(0);
        for (int i = 0; i < FILTER_SIZE; ++i)
            sum += filterWeights[i] * convert_float4(tile[first + i]);
    } else if (inside) {
        for (int i = 0; i < FILTER_SIZE; ++i)
            sum += filterWeights[i] * convert_float4(read_imageui(src, kNearest, (int2)(x + i - FILTER_RAD, y)));
    }
    if (inside)
        write_imageui(dst, (int2)(y, x), convert_uint4_sat_rte(sum));
}
