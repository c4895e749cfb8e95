// The Viola-Jones pass over the scan windows: violaJones_NAIVE (a work item
// per window), violaJones_LWS32 and violaJones_LWS64 (a work-group per
// window). Until the scan is built they flag no window.

__kernel void violaJones_NAIVE(__global int* flags)
{
    flags[get_global_id(0)] = 0;
}

__kernel void violaJones_LWS32(__global int* flags)
{
    flags[get_group_id(0)] = 0;
}

__kernel void violaJones_LWS64(__global int* flags)
{
    flags[get_group_id(0)] = 0;
}
