// Converts one decoded Theora frame (three 8-bit planes) into the 8-bit RGBA
// frame, one work item per pixel over (width, height).
//
// The conversion is the video-range BT.601 one in integer arithmetic, the
// same formula as the engine's host conversion, so both give identical
// bytes. Chroma is read at (x >> xHalved, y >> yHalved). The frame is an
// RGBA / unsigned 8-bit image with USEIMG, a buffer of uchar4 rows of width
// pixels with USEBUFF.
//
// Arguments: frame, Y, Cb, Cr planes, their strides in bytes, and the
// horizontal and vertical chroma-halving flags (1 halved, 0 full).

uchar clampByte(int value)
{
    return (uchar)clamp(value, 0, 255);
}

__kernel void oggDecode(
#ifdef USEIMG
    __write_only image2d_t frame,
#else
    __global uchar4* frame,
#endif
    __global const uchar* yPlane, __global const uchar* cbPlane, __global const uchar* crPlane, int yStride,
    int cbStride, int crStride, int xHalved, int yHalved)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const int Y = yPlane[y * yStride + x];
    const int cx = x >> xHalved;
    const int cy = y >> yHalved;
    const int Cb = cbPlane[cy * cbStride + cx];
    const int Cr = crPlane[cy * crStride + cx];
    const uchar r = clampByte((1904000 * Y + 2609823 * Cr - 363703744) / 1635200);
    const uchar g = clampByte((3827562 * Y - 1287801 * Cb - 2672387 * Cr + 447306710) / 3287200);
    const uchar b = clampByte((952000 * Y + 1649289 * Cb - 225932192) / 817600);
#ifdef USEIMG
    write_imageui(frame, (int2)(x, y), (uint4)(r, g, b, 255));
#else
    frame[y * get_global_size(0) + x] = (uchar4)(r, g, b, 255);
#endif
}
