// Converts a 4:2:0 Y'CbCr frame (three 8-bit planes, rows top first, each
// row stride bytes apart; the chroma planes hold one sample per 2 x 2
// pixels) into 8-bit RGBA with the integer video-range BT.601 formula that
// the engine's video reader uses on the host, so both give the same bytes.
// Work items outside the output image write nothing.

__kernel void yuvToRgba(__write_only image2d_t out, __global const uchar* luma, __global const uchar* cb,
                        __global const uchar* cr, int lumaStride, int cbStride, int crStride)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(out) || y >= get_image_height(out))
        return;
    const int Y = luma[y * lumaStride + x];
    const int Cb = cb[(y >> 1) * cbStride + (x >> 1)];
    const int Cr = cr[(y >> 1) * crStride + (x >> 1)];
    const int r = (1904000 * Y + 2609823 * Cr - 363703744) / 1635200;
    const int g = (3827562 * Y - 1287801 * Cb - 2672387 * Cr + 447306710) / 3287200;
    const int b = (952000 * Y + 1649289 * Cb - 225932192) / 817600;
    write_imageui(out, (int2)(x, y), (uint4)(clamp(r, 0, 255), clamp(g, 0, 255), clamp(b, 0, 255), 255));
}
