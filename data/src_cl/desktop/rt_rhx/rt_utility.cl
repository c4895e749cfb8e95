// Helpers of the mesh-update, debug and path-tracing programs (after
// rt_types.cl).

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

// The camera's ray through the point fx across and fy down the frame (both
// in [0, 1], row 0 at the top): the corner directions blended, normalised.
Ray cameraRay(__global const CameraRecord* camera, float fx, float fy)
{
    const float4 top = mix(camera->corners[0], camera->corners[1], fx);
    const float4 bottom = mix(camera->corners[2], camera->corners[3], fx);
    Ray ray;
    ray.origin = (float4)(camera->eye.xyz, 1.0f);
    ray.direction = (float4)(normalize(mix(top, bottom, fy).xyz), 0.0f);
    return ray;
}

// The primary ray through the centre of pixel (x, y) of a width x height
// frame whose row 0 is at the top.
Ray primaryRay(__global const CameraRecord* camera, int x, int y, int width, int height)
{
    return cameraRay(camera, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
}

// Pixel i: no hit for the next cast, and a black colour.
void clearHitAndColour(__global Hit* hits, __global float4* colours, int i)
{
    Hit none;
    none.t = FLT_MAX;
    none.triangle = NO_TRIANGLE;
    none.u = 0.0f;
    none.v = 0.0f;
    hits[i] = none;
    colours[i] = (float4)(0.0f);
}
