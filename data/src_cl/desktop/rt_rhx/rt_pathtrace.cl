// Path sampling, the bounce stacks, accumulation, compositing and tone
// mapping of the path tracer (after rt_types.cl, rt_utility.cl and
// rt_texturing.cl). Every kernel runs one work item per pixel of a w x h
// frame, pixel (x, y) at i = y * w + x; n = w * h.
//
// Layouts (the hit data is described with the surface kernels):
//   random state: uint4 per pixel, two multiply-with-carry generators
//     (value, carry) seeded by the host; random numbers: float2 in [0, 1);
//   path state: float4 throughput (rgb, w the bounce), float4 (x, y, 0, 0);
//   bounce stacks: level k of pixel i at k * n + i. Stack A holds the light
//     leaving the path's vertex k towards the previous one (sky light and
//     emission), stack B the vertex's albedo times the
//     weight of the ray leaving it; B's w at level 0 is the number of levels
//     of a pixel whose primary ray hit a surface, 0 otherwise. Folding level
//     k adds B[k - 1] * A[k] to A[k - 1] and clears A[k];
//   accumulators: float4 colours. Per frame: A the unfiltered total, B the
//     light of the primary vertex (filter pass 0), C the light of deeper
//     vertices seen through it (filter pass 1), D the sky seen directly,
//     E the guide (primary albedo, w 1 on a surface). Carried over while
//     accumulating: A to D their sums over frames, E the unfiltered sums,
//     F the sun's unshadowed light; lightAccum the first bounce's direct
//     light (see computeSkyColor).
// Switches (RenderSwitches): [0] stack floor flag, [3] bounce count,
// [4] samples per frame, [7] view (0 the filtered picture, 1 unfiltered).

#define SWITCH_BOUNCES 3
#define SWITCH_SAMPLES 4
#define SWITCH_VIEW 7

#define PT_PI 3.14159265358979f
#define PT_SURFACE_OFFSET 1e-3f
#define MWC_MULTIPLIER 4294883355u

int pixelIndex(void)
{
    return (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
}

int pixelCount(void)
{
    return (int)(get_global_size(0) * get_global_size(1));
}

uint mwcNext(uint* value, uint* carry)
{
    const uint result = *value ^ *carry;
    const uint high = mul_hi(*value, MWC_MULTIPLIER);
    *value = *value * MWC_MULTIPLIER + *carry;
    *carry = high + (*value < *carry ? 1u : 0u);
    return result;
}

// (w, h): two new numbers in [0, 1) for each flagged pixel.
__kernel void generateRandomNumber(__global const int* flags, __global uint4* randomState,
                                   __global float2* randomNumbers)
{
    const int i = pixelIndex();
    if (flags[i] == RAY_NONE)
        return;
    const uint4 s = randomState[i];
    uint x0 = s.x, c0 = s.y, x1 = s.z, c1 = s.w;
    const uint a = mwcNext(&x0, &c0);
    const uint b = mwcNext(&x1, &c1);
    randomState[i] = (uint4)(x0, c0, x1, c1);
    randomNumbers[i] = (float2)((float)(a >> 8), (float)(b >> 8)) * (1.0f / 16777216.0f);
}

// (w, h): the accumulators carried over frames, with every pixel flagged
// for tracing.
__kernel void clearAccumColorsIterative(__global float4* iterA, __global float4* iterB, __global float4* iterC,
                                        __global float4* iterD, __global int* pathRayFlags,
                                        __global int* pixelFlags, __global float4* lightAccum,
                                        __global float4* iterE, __global float4* iterF)
{
    const int i = pixelIndex();
    const float4 zero = (float4)(0.0f);
    iterA[i] = zero;
    iterB[i] = zero;
    iterC[i] = zero;
    iterD[i] = zero;
    iterE[i] = zero;
    iterF[i] = zero;
    lightAccum[i] = zero;
    pathRayFlags[i] = RAY_ACTIVE;
    pixelFlags[i] = 1;
}

// (w, h): the accumulators of one frame.
__kernel void clearAccumColors(__global float4* frameA, __global float4* frameB, __global float4* frameC,
                               __global float4* frameD, __global float4* frameE)
{
    const int i = pixelIndex();
    const float4 zero = (float4)(0.0f);
    frameA[i] = zero;
    frameB[i] = zero;
    frameC[i] = zero;
    frameD[i] = zero;
    frameE[i] = zero;
}

// (w, h): a primary ray through a random point of each pixel (row 0 at the
// top); the path starts with throughput 1.
__kernel void generatePrimaryRays(__global const int* switches, __global const float* renderParams,
                                  __global const CameraRecord* camera, __global const float2* randomNumbers,
                                  __global int* pixelFlags, __global int* pathRayFlags, __global Ray* pathRays,
                                  __global float4* pathState, __global float4* primarySurface)
{
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    const int i = pixelIndex();
    const float2 jitter = randomNumbers[i];
    const float fx = ((float)x + jitter.x) / (float)get_global_size(0);
    const float fy = ((float)y + jitter.y) / (float)get_global_size(1);
    pathRays[i] = cameraRay(camera, fx, fy);
    pathRayFlags[i] = RAY_ACTIVE;
    pixelFlags[i] = 1;
    pathState[2 * i] = (float4)(1.0f, 1.0f, 1.0f, 0.0f);
    pathState[2 * i + 1] = (float4)((float)x, (float)y, 0.0f, 0.0f);
    for (int k = 0; k < 4; ++k)
        primarySurface[4 * i + k] = (float4)(0.0f);
}

// (w, h): the next ray of each path still on a surface, drawn with the
// cosine around the shading normal; its weight (diffuse reflection over
// the drawing density, albedo apart) is 1. A path whose ray left the sky or
// would enter the surface ends (flag cleared, weight 0).
__kernel void generateCosRay(__global const float2* randomNumbers, __global Ray* pathRays,
                             __global float4* pathState, __global const float4* hitData,
                             __global const Material* materials, __global float* sampleWeights,
                             __global int* pathRayFlags)
{
    const int i = pixelIndex();
    __global const float4* data = hitData + 5 * i;
    if (pathRayFlags[i] != RAY_ACTIVE || data[0].w != 1.0f) {
        pathRayFlags[i] = RAY_NONE;
        sampleWeights[i] = 0.0f;
        return;
    }
    const float3 normal = data[1].xyz, geometric = data[4].xyz;
    const float2 r = randomNumbers[i];
    const float radius = sqrt(r.x), phi = 2.0f * PT_PI * r.y;
    const float3 helper = fabs(normal.x) > 0.5f ? (float3)(0.0f, 1.0f, 0.0f) : (float3)(1.0f, 0.0f, 0.0f);
    const float3 tangent = normalize(cross(helper, normal));
    const float3 bitangent = cross(normal, tangent);
    const float3 d = normalize(radius * cos(phi) * tangent + radius * sin(phi) * bitangent +
                               sqrt(fmax(1.0f - r.x, 0.0f)) * normal);
    if (dot(d, geometric) <= 0.0f) {
        pathRayFlags[i] = RAY_NONE;
        sampleWeights[i] = 0.0f;
        return;
    }
    Ray ray;
    ray.origin = (float4)(data[0].xyz + PT_SURFACE_OFFSET * geometric, 1.0f);
    ray.direction = (float4)(d, 0.0f);
    pathRays[i] = ray;
    float4 state = pathState[2 * i];
    state = (float4)(state.xyz * data[2].xyz, state.w + 1.0f);
    pathState[2 * i] = state;
    sampleWeights[i] = 1.0f;
}

// (w, h): level `bounce` of both stacks (the vertex's sky light and the
// emission of its material); on the first bounce also the guide and the
// sun's unshadowed light (a share of 1 / samples per frame).
__kernel void writeStack(int bounce, int sample, __global const int* switches, __global const float4* hitData,
                         __global const Material* materials, __global const Ray* pathRays,
                         __global const float4* pathState, __global const float* sampleWeights,
                         __global const float4* skyColour, __global const float4* lightAccum,
                         __global const float4* light, __global float4* frameE, __global float4* iterE,
                         __global float4* iterF, __global float4* stackA, __global float4* stackB)
{
    const int i = pixelIndex(), level = bounce * pixelCount() + i;
    __global const float4* data = hitData + 5 * i;
    const int onSurface = data[0].w == 1.0f;
    const float3 albedo = data[2].xyz;
    float3 gathered = skyColour[i].xyz;
    if (onSurface)
        gathered += materials[(int)data[2].w].emission.xyz;
    stackA[level] = (float4)(gathered, 0.0f);
    float depth = 0.0f;
    if (bounce == 0 && onSurface)
        depth = (float)switches[SWITCH_BOUNCES];
    stackB[level] = onSurface ? (float4)(albedo * sampleWeights[i], depth) : (float4)(0.0f);
    if (bounce == 0) {
        frameE[i] = (float4)(albedo, onSurface ? 1.0f : 0.0f);
        if (onSurface)
            iterF[i] += (float4)(lightAccum[i].xyz / (float)max(switches[SWITCH_SAMPLES], 1), 0.0f);
    }
}

// (w, h): folds level `level` of the stacks into the level below.
__kernel void upStack(int level, __global float4* stackA, __global const float4* stackB)
{
    const int n = pixelCount(), i = pixelIndex();
    const int upper = level * n + i, lower = (level - 1) * n + i;
    stackA[lower] = (float4)(stackA[lower].xyz + stackB[lower].xyz * stackA[upper].xyz, 0.0f);
    stackA[upper] = (float4)(0.0f);
}

// (w, h): one sample's share of the frame accumulators: the primary
// vertex's light, the deeper light seen through it (level 1 of the stacks,
// which holds the deeper levels once folded), the sky seen directly.
__kernel void accumColors(int samplesPerFrame, __global const float4* lightAccum, __global const int* pathRayFlags,
                          __global const float4* stackA, __global const float4* stackB, __global float4* frameB,
                          __global float4* frameC, __global float4* frameD, __global float4* frameA,
                          __global float4* iterE)
{
    const int n = pixelCount(), i = pixelIndex();
    const float share = 1.0f / (float)max(samplesPerFrame, 1);
    const float4 base = stackB[i];
    const int depth = (int)base.w;
    const float3 direct = stackA[i].xyz;
    const float3 deeper = depth > 1 ? base.xyz * stackA[n + i].xyz : (float3)(0.0f);
    const float3 sky = depth > 0 ? (float3)(0.0f) : lightAccum[i].xyz;
    const float4 total = (float4)((direct + deeper + sky) * share, 0.0f);
    frameB[i] += (float4)(direct * share, 0.0f);
    frameC[i] += (float4)(deeper * share, 0.0f);
    frameD[i] += (float4)(sky * share, 0.0f);
    frameA[i] += total;
    iterE[i] += total;
}

// (w, h): adds this frame to the carried sums and writes their mean over
// accumulationIndex frames, with the sun where the shadow ray saw the
// light, into the frame colour (w 1). A pixel not flagged is black.
__kernel void composite(int accumulationIndex, __global const int* switches, __global const int* pixelFlags,
                        __global const float4* frameA, __global const float4* frameD, __global const float4* iterF,
                        __global const float4* filtered0, __global const float4* filtered1, __global float4* iterD,
                        __global float4* iterA, __global float4* iterB, __global float4* iterC,
                        __global float4* frameColour, __global const float* shadowMask)
{
    const int i = pixelIndex();
    const float4 sumA = iterA[i] + frameA[i];
    const float4 sumB = iterB[i] + (float4)(filtered0[i].xyz, 0.0f);
    const float4 sumC = iterC[i] + (float4)(filtered1[i].xyz, 0.0f);
    const float4 sumD = iterD[i] + frameD[i];
    iterA[i] = sumA;
    iterB[i] = sumB;
    iterC[i] = sumC;
    iterD[i] = sumD;
    if (pixelFlags[i] == 0) {
        frameColour[i] = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float frames = (float)max(accumulationIndex, 1);
    const float3 sun = iterF[i].xyz / frames * shadowMask[i];
    const float3 light = switches[SWITCH_VIEW] == 1 ? sumA.xyz : sumB.xyz + sumC.xyz + sumD.xyz;
    frameColour[i] = (float4)(light / frames + sun, 1.0f);
}

// (w, h): the frame colour mapped into [0, 1): luminance L scaled by
// 1 / (1 + L), then gamma 2.2.
__kernel void toneMapping(__global const float4* frameE, __global const int* switches,
                          __global const float4* lightAccum, __global uchar4* output, __global float4* frameColour)
{
    const int i = pixelIndex();
    const float3 c = fmax(frameColour[i].xyz, (float3)(0.0f));
    const float luminance = dot(c, (float3)(0.2126f, 0.7152f, 0.0722f));
    const float3 mapped = c / (1.0f + luminance);
    frameColour[i] = (float4)(pow(mapped, (float3)(1.0f / 2.2f)), 1.0f);
}
