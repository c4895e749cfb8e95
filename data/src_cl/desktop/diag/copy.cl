// Diagnostic copy: output[i] = input[i] for every one of the count floats,
// whatever the global size. Work items stride through the buffers by the
// global size, moving four floats at a time, then the last count % 4 floats
// one by one.

__kernel void copy(__global const float* input, __global float* output, int count)
{
    const size_t stride = get_global_size(0);
    const size_t total = count > 0 ? (size_t)count : 0;
    const size_t vectors = total / 4;
    __global const float4* input4 = (__global const float4*)input;
    __global float4* output4 = (__global float4*)output;
    for (size_t i = get_global_id(0); i < vectors; i += stride)
        output4[i] = input4[i];
    for (size_t i = vectors * 4 + get_global_id(0); i < total; i += stride)
        output[i] = input[i];
}
