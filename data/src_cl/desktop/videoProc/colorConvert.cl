// Colour conversions of RGBA images between RGB and HSV.
//
// HSV as floats: hue in degrees [0, 360), saturation and value in [0, 1].
// Stored in an image, hue is scaled to 0..255 (h / 360 * 256, wrapping) and
// saturation and value to 0..255; alpha is always kept. Every channel is
// rounded to the nearest level. Work items outside the output image do
// nothing; reads clamp to the edge.

__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

float3 rgbToHsv(float3 rgb)
{
    const float maxc = fmax(rgb.x, fmax(rgb.y, rgb.z));
    const float minc = fmin(rgb.x, fmin(rgb.y, rgb.z));
    const float d = maxc - minc;
    float h = 0.0f;
    if (d > 0.0f) {
        if (maxc == rgb.x)
            h = 60.0f * ((rgb.y - rgb.z) / d);
        else if (maxc == rgb.y)
            h = 60.0f * ((rgb.z - rgb.x) / d + 2.0f);
        else
            h = 60.0f * ((rgb.x - rgb.y) / d + 4.0f);
        if (h < 0.0f)
            h += 360.0f;
    }
    const float s = maxc > 0.0f ? d / maxc : 0.0f;
    return (float3)(h, s, maxc);
}

float3 hsvToRgb(float3 hsv)
{
    const float c = hsv.z * hsv.y;
    const float hp = hsv.x / 60.0f;
    const int sector = ((int)floor(hp)) % 6;
    const float x = c * (1.0f - fabs(hp - 2.0f * floor(hp / 2.0f) - 1.0f));
    const float m = hsv.z - c;
    float3 rgb;
    switch (sector) {
    case 0: rgb = (float3)(c, x, 0.0f); break;
    case 1: rgb = (float3)(x, c, 0.0f); break;
    case 2: rgb = (float3)(0.0f, c, x); break;
    case 3: rgb = (float3)(0.0f, x, c); break;
    case 4: rgb = (float3)(x, 0.0f, c); break;
    default: rgb = (float3)(c, 0.0f, x); break;
    }
    return rgb + (float3)(m, m, m);
}

__kernel void clRGBtoHSV(__read_only image2d_t in, __write_only image2d_t out)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const float4 p = convert_float4(read_imageui(in, kNearest, pos)) / 255.0f;
    const float3 hsv = rgbToHsv(p.xyz);
    const float hue = fmod(hsv.x / 360.0f * 256.0f, 256.0f);
    write_imageui(out, pos, convert_uint4_sat_rte((float4)(hue, hsv.y * 255.0f, hsv.z * 255.0f, p.w * 255.0f)));
}

__kernel void clHSVtoRGB(__read_only image2d_t in, __write_only image2d_t out)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const float4 p = convert_float4(read_imageui(in, kNearest, pos));
    const float3 rgb = hsvToRgb((float3)(p.x / 256.0f * 360.0f, p.y / 255.0f, p.z / 255.0f));
    write_imageui(out, pos, convert_uint4_sat_rte((float4)(rgb * 255.0f, p.w)));
}

// Turns the hue by hueDegrees and scales saturation and value (each then
// clamped to 0..1).
__kernel void modifyHUE(__read_only image2d_t in, __write_only image2d_t out, float hueDegrees,
                        float saturationScale, float valueScale)
{
    const int2 pos = (int2)(get_global_id(0), get_global_id(1));
    if (pos.x >= get_image_width(out) || pos.y >= get_image_height(out))
        return;
    const float4 p = convert_float4(read_imageui(in, kNearest, pos));
    float3 hsv = rgbToHsv(p.xyz / 255.0f);
    hsv.x = fmod(hsv.x + hueDegrees, 360.0f);
    if (hsv.x < 0.0f)
        hsv.x += 360.0f;
    hsv.y = clamp(hsv.y * saturationScale, 0.0f, 1.0f);
    hsv.z = clamp(hsv.z * valueScale, 0.0f, 1.0f);
    const float3 rgb = hsvToRgb(hsv);
    write_imageui(out, pos, convert_uint4_sat_rte((float4)(rgb * 255.0f, p.w)));
}
