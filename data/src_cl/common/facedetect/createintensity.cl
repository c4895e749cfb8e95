// The intensity of the 8-bit RGBA frame, one float per pixel on the scale 0
// to 255: 0.299 R + 0.587 G + 0.114 B. One work item per pixel over
// (width, height). USEIMG: RGBA / unsigned 8-bit frame image into a float
// image (the value in the first channel); USEBUFF: uchar4 rows into float
// rows, both of width elements.

__kernel void createIntensity(
#ifdef USEIMG
    __read_only image2d_t frame, __write_only image2d_t intensity
#else
    __global const uchar4* frame, __global float* intensity
#endif
)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
#ifdef USEIMG
    const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;
    const uint4 p = read_imageui(frame, nearest, (int2)(x, y));
    const float v = 0.299f * (float)p.x + 0.587f * (float)p.y + 0.114f * (float)p.z;
    write_imagef(intensity, (int2)(x, y), (float4)(v, 0.0f, 0.0f, 0.0f));
#else
    const int i = y * get_global_size(0) + x;
    const uchar4 p = frame[i];
    intensity[i] = 0.299f * (float)p.x + 0.587f * (float)p.y + 0.114f * (float)p.z;
#endif
}
