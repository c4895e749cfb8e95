// Converts one decoded Theora frame (three 8-bit planes) into the RGBA frame
// of the optical-flow test, one work item per pixel over (width, height).
//
// The conversion is the video-range BT.601 one in integer arithmetic, the
// same formula as the engine's host conversion, so the colours are the
// engine's bytes. Chroma is read at (x >> xHalved, y >> yHalved).
//
// oggDecodeBfr writes 4 floats per pixel with the colour on a 0 to 255
// scale (alpha 255), rows of width pixels. oggDecodeImg writes the same
// colour into an RGBA image: on a 0 to 255 scale into a float image, or
// normalised into an 8-bit image with USE_UNORM.
//
// Arguments: frame, Y, Cb, Cr planes, their strides in bytes, and the
// horizontal and vertical chroma-halving flags (1 halved, 0 full).

float4 decodePixel(__global const uchar* yPlane, __global const uchar* cbPlane, __global const uchar* crPlane,
                   int yStride, int cbStride, int crStride, int xHalved, int yHalved, int x, int y)
{
    const int Y = yPlane[y * yStride + x];
    const int cx = x >> xHalved;
    const int cy = y >> yHalved;
    const int Cb = cbPlane[cy * cbStride + cx];
    const int Cr = crPlane[cy * crStride + cx];
    const int r = clamp((1904000 * Y + 2609823 * Cr - 363703744) / 1635200, 0, 255);
    const int g = clamp((3827562 * Y - 1287801 * Cb - 2672387 * Cr + 447306710) / 3287200, 0, 255);
    const int b = clamp((952000 * Y + 1649289 * Cb - 225932192) / 817600, 0, 255);
    return (float4)((float)r, (float)g, (float)b, 255.0f);
}

__kernel void oggDecodeBfr(__global float4* frame, __global const uchar* yPlane, __global const uchar* cbPlane,
                           __global const uchar* crPlane, int yStride, int cbStride, int crStride, int xHalved,
                           int yHalved)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    frame[y * get_global_size(0) + x] =
        decodePixel(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, xHalved, yHalved, x, y);
}

__kernel void oggDecodeImg(__write_only image2d_t frame, __global const uchar* yPlane,
                           __global const uchar* cbPlane, __global const uchar* crPlane, int yStride, int cbStride,
                           int crStride, int xHalved, int yHalved)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    const float4 colour =
        decodePixel(yPlane, cbPlane, crPlane, yStride, cbStride, crStride, xHalved, yHalved, x, y);
#ifdef USE_UNORM
    write_imagef(frame, (int2)(x, y), colour / 255.0f);
#else
    write_imagef(frame, (int2)(x, y), colour);
#endif
}
