// Per-pixel set-up of a cast for measuring the intersection kernels (after
// rt_types.cl, rt_utility.cl and rt_texturing.cl). Both run on a 2D range of
// width x height work items; pixel (x, y) is element y x width + x.

// No hit, and a black colour.
__kernel void clearBuffersDebug(__global Hit* hits, __global float4* colours)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    clearHitAndColour(hits, colours, i);
}

// One active primary ray per pixel from the camera record, and a fresh path.
__kernel void generatePrimaryRaysDebug(__global const CameraRecord* camera, __global int* flags,
                                       __global Ray* rays, __global PathState* states)
{
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    const int width = (int)get_global_size(0), height = (int)get_global_size(1);
    const int i = y * width + x;
    rays[i] = primaryRay(camera, x, y, width, height);
    flags[i] = RAY_ACTIVE;
    PathState state;
    state.throughput = (float4)(1.0f);
    state.radiance = (float4)(0.0f);
    state.pixel = (int4)(x, y, 0, 0);
    state.reserved = (float4)(0.0f);
    states[i] = state;
}
