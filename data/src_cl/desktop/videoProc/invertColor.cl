// Inverts the colour channels of an RGBA image (255 - c), keeping alpha.
// Work items outside the output image do nothing; reads clamp to the edge.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void invertColor(__read_only image2d_t in, __write_only image2d_t out)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const uint4 p = read_imageui(in, kNearest, pos);
    write_imageui(out, pos, (uint4)(255u - p.x, 255u - p.y, 255u - p.z, p.w));
}
