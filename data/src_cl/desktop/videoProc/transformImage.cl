// Draws a source image rotated, scaled and moved into a destination image
// (needs quaternion.cl before it).
//
// The source's pixel (u, v) lands at corner + ((u sx, v sy) rotated by angle
// radians, x towards y). columnSpans[x] = {low, high} is the range of rows
// that the transformed source covers in destination column x, rowSpans[y]
// the range of columns in row y. A work item (x, y) writes its pixel only
// when low <= y < high in its column's span and low <= x < high in its
// row's span, and only inside the destination: the pixel's centre is mapped
// back into the source and takes the nearest source pixel (clamped to the
// source's edges). Every other pixel keeps its value.

__kernel void transformImage(float cornerX, float cornerY, float inverseScaleX, float inverseScaleY, float angle,
                             __global const float2* columnSpans, __global const float2* rowSpans,
                             __read_only image2d_t source, __write_only image2d_t destination)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= get_image_width(destination) || y >= get_image_height(destination))
        return;
    const float2 column = columnSpans[x];
    const float2 row = rowSpans[y];
    const float fx = (float)x, fy = (float)y;
    if (!(column.x <= fy && fy < column.y && row.x <= fx && fx < row.y))
        return;

    const float4 back = quaternionFromAxisAngle((float3)(0.0f, 0.0f, 1.0f), -angle);
    const float3 offset = quaternionRotate(back, (float3)(fx + 0.5f - cornerX, fy + 0.5f - cornerY, 0.0f));
    const int2 last = (int2)(get_image_width(source) - 1, get_image_height(source) - 1);
    const int2 texel = clamp(convert_int2_sat_rtn((float2)(offset.x * inverseScaleX, offset.y * inverseScaleY)),
                             (int2)(0), last);
    write_imageui(destination, (int2)(x, y), read_imageui(source, texel));
}
