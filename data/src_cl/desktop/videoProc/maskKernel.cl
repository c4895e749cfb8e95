// Masks an RGBA image by the alpha of another: every channel of a is scaled
// by b's alpha / 255 (rounded to the nearest level) into out. Work items
// outside the output image do nothing; reads clamp to the edge.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void maskKernel(__read_only image2d_t a, __read_only image2d_t b, __write_only image2d_t out)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const float alpha = (float)read_imageui(b, kNearest, pos).w / 255.0f;
    const float4 pa = convert_float4(read_imageui(a, kNearest, pos));
    write_imageui(out, pos, convert_uint4_sat_rte(pa * alpha));
}
