// Target matching: the per-channel absolute difference of two RGBA images,
// written into the work image, and into out with full alpha where the two
// images match within 16 levels on every colour channel (else transparent
// black). Work items outside any of the images do nothing.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void targetMatching(__read_only image2d_t a, __read_only image2d_t b, __write_only image2d_t work,
                             __write_only image2d_t out)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(work) || pos.y >= get_image_height(work) || pos.x >= get_image_width(out) ||
        pos.y >= get_image_height(out))
        return;
    const int4 pa = convert_int4(read_imageui(a, kNearest, pos));
    const int4 pb = convert_int4(read_imageui(b, kNearest, pos));
    const uint4 d = convert_uint4(abs(pa - pb));
    write_imageui(work, pos, d);
    const bool match = d.x <= 16u && d.y <= 16u && d.z <= 16u;
    write_imageui(out, pos, match ? (uint4)(d.x, d.y, d.z, 255u) : (uint4)(0u));
}
