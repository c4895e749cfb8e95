// One pass of the separable Gaussian blur of an RGBA image: filters along
// the source's rows with the table filterWeights (FILTER_SIZE taps centred
// on FILTER_RAD, generated into the program's prelude) and writes the result
// transposed, so that two passes blur in both directions and give the input's
// orientation back. Border pixels repeat the edge (clamped reads); channels
// are rounded to the nearest level. Launched over the source's width x
// height; work items outside either image do nothing.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void gauss1DImage(__read_only image2d_t src, __write_only image2d_t dst)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(src) || y >= get_image_height(src) || y >= get_image_width(dst) ||
        x >= get_image_height(dst))
        return;
    float4 sum = (float4)(0.0f);
    for (int i = 0; i < FILTER_SIZE; ++i)
        sum += filterWeights[i] * convert_float4(read_imageui(src, kNearest, (int2)(x + i - FILTER_RAD, y)));
    write_imageui(dst, (int2)(y, x), convert_uint4_sat_rte(sum));
}
