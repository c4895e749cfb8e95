// Helpers of the mesh-update and debug programs (after rt_types.cl).

// p as a row vector times the row-order matrix m.
float4 transformRow(float4 p, Matrix m)
{
    return p.x * m.s0123 + p.y * m.s4567 + p.z * m.s89ab + p.w * m.scdef;
}

// A point (w 1) and a direction (w 0, its own w kept) moved by m.
float4 transformPoint(float4 p, Matrix m)
{
    float4 r = transformRow((float4)(p.xyz, 1.0f), m);
    r.w = 1.0f;
    return r;
}

float4 transformDirection(float4 d, Matrix m)
{
    float4 r = transformRow((float4)(d.xyz, 0.0f), m);
    r.w = d.w;
    return r;
}

// xyz normalised, w kept; a zero vector stays zero.
float4 normalizeKeepW(float4 v)
{
    const float length2 = dot(v.xyz, v.xyz);
    if (length2 > 0.0f)
        v.xyz *= rsqrt(length2);
    return v;
}

// The primary ray through the centre of pixel (x, y) of a width x height
// frame whose row 0 is at the top: the corner directions blended across and
// down, normalised.
Ray primaryRay(__global const CameraRecord* camera, int x, int y, int width, int height)
{
    const float fx = ((float)x + 0.5f) / (float)width;
    const float fy = ((float)y + 0.5f) / (float)height;
    const float4 top = mix(camera->corners[0], camera->corners[1], fx);
    const float4 bottom = mix(camera->corners[2], camera->corners[3], fx);
    Ray ray;
    ray.origin = (float4)(camera->eye.xyz, 1.0f);
    ray.direction = (float4)(normalize(mix(top, bottom, fy).xyz), 0.0f);
    return ray;
}
