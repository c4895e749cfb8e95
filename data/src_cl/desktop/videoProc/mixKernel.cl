// Blends two RGBA images into a third: out = a * (1 - f) + b * f, with the
// factor f clamped to 0..1 and each channel rounded to the nearest level.
// Work items outside the output image do nothing; reads clamp to the edge.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void mixKernel(__read_only image2d_t a, __read_only image2d_t b, __write_only image2d_t out,
                        float factor)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const float f = clamp(factor, 0.0f, 1.0f);
    const float4 pa = convert_float4(read_imageui(a, kNearest, pos));
    const float4 pb = convert_float4(read_imageui(b, kNearest, pos));
    write_imageui(out, pos, convert_uint4_sat_rte(pa + (pb - pa) * f));
}
