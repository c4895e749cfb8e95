// Image utilities of the filters (RGBA images of 8-bit channels, built with
// USE_UCHAR4): a copy and a transposition. Launched over the source's width
// x height; work items outside either image do nothing.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void copyImage(__read_only image2d_t src, __write_only image2d_t dst)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(src) || pos.y >= get_image_height(src) || pos.x >= get_image_width(dst) ||
        pos.y >= get_image_height(dst))
        return;
    write_imageui(dst, pos, read_imageui(src, kNearest, pos));
}

__kernel void transposeImage(__read_only image2d_t src, __write_only image2d_t dst)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(src) || pos.y >= get_image_height(src) || pos.y >= get_image_width(dst) ||
        pos.x >= get_image_height(dst))
        return;
    write_imageui(dst, pos.yx, read_imageui(src, kNearest, pos));
}
