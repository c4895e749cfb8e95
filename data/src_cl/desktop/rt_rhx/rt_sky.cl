// The sky of the path tracer (after rt_types.cl, rt_utility.cl and
// rt_texturing.cl): an analytic sky lit by the light's direction, its
// sampling tables, the sky rays of each bounce and the light they gather.
//
// Settings (RenderParams, six floats):
//   [0] the sun's lobe exponent: the sun adds pow(cos g, [0]) around the
//       light direction (g the angle to it), a disc about one degree wide
//       for 8000;
//   [1] the sun's irradiance on a surface facing it, in the units of the
//       sky's radiance; the lobe's height is chosen so that the lobe gives
//       exactly that irradiance;
//   [2] the sky's radiance at the zenith;
//   [3] how fast the sky whitens towards the horizon: the blend weight of
//       white is (1 - cos theta) to that power.
// Light (LightParams): vector 2 is the direction towards the light.
//
// Sky map: W x H texels over the directions, texel (x, y) around
// phi = 2 pi (x + 0.5) / W and theta = pi (y + 0.5) / H, theta measured from
// +y (up), direction (sin theta cos phi, cos theta, sin theta sin phi). A
// texel holds the sampling weight of its directions: the luminance of the
// sky there (sun included) times sin theta.
//
// Tables, with f the map, W and H its size:
//   skyConditionalCdf: per row y, W + 1 values, c[0] = 0 and
//     c[x + 1] = c[x] + f(x, y) / W, divided by the row total (a row of
//     zeros gets the uniform table x / W), so every row ends at 1;
//   skyRowIntegrals: the row totals sum_x f(x, y) / W;
//   skyMarginalCdf: H + 1 values over the row totals in the same way;
//   skyMarginalFunc: the rows' density, row total / mean of the row totals
//     (1 everywhere when all totals are 0).
// A direction drawn by them has the density
//   marginalFunc[y] * f(x, y) / rowIntegral[y] / (2 pi^2 sin theta)
// over the sphere.

#define PI_F 3.14159265358979f

typedef struct {
    float sunExponent;
    float sunIrradiance;
    float zenithRadiance;
    float horizonWhitening;
    float unused[2];
} SkySettings;

float3 lightDirection(__global const float4* light)
{
    return normalize(light[2].xyz);
}

// The radiance of the sky towards d (unit), with or without the sun.
float3 skyRadiance(__global const SkySettings* settings, float3 towardsLight, float3 d, int withSun)
{
    const float3 zenith = settings->zenithRadiance * (float3)(0.30f, 0.50f, 1.00f);
    const float3 white = settings->zenithRadiance * (float3)(0.85f, 0.85f, 0.85f);
    float3 radiance;
    if (d.y >= 0.0f)
        radiance = mix(zenith, white, pow(1.0f - d.y, settings->horizonWhitening));
    else
        radiance = settings->zenithRadiance * (float3)(0.16f, 0.14f, 0.12f);
    if (withSun) {
        const float c = dot(d, towardsLight);
        if (c > 0.0f) {
            const float peak = settings->sunIrradiance * (settings->sunExponent + 1.0f) / (2.0f * PI_F);
            radiance += peak * pow(c, settings->sunExponent) * (float3)(1.0f, 0.95f, 0.85f);
        }
    }
    return radiance;
}

// The sun's radiance colour scaled to its irradiance on a facing surface.
float3 sunIrradiance(__global const SkySettings* settings)
{
    return settings->sunIrradiance * (float3)(1.0f, 0.95f, 0.85f);
}

float skyLuminance(float3 c)
{
    return dot(c, (float3)(0.2126f, 0.7152f, 0.0722f));
}

float3 skyDirection(float u, float v)
{
    const float phi = 2.0f * PI_F * u, theta = PI_F * v;
    const float s = sin(theta);
    return (float3)(s * cos(phi), cos(theta), s * sin(phi));
}

// (W, H).
__kernel void generateSkyMap(__global const SkySettings* settings, __global const float4* light,
                             __global float* skyMap)
{
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    const int w = (int)get_global_size(0), h = (int)get_global_size(1);
    const float v = ((float)y + 0.5f) / (float)h;
    const float3 d = skyDirection(((float)x + 0.5f) / (float)w, v);
    skyMap[y * w + x] = skyLuminance(skyRadiance(settings, lightDirection(light), d, 1)) * sin(PI_F * v);
}

// (H): one row's cumulative table and total.
__kernel void conditionalDensity(int width, __global const float* skyMap, __global float* conditionalCdf,
                                 __global float* rowIntegrals)
{
    const int y = (int)get_global_id(0);
    __global const float* row = skyMap + y * width;
    __global float* cdf = conditionalCdf + y * (width + 1);
    cdf[0] = 0.0f;
    for (int x = 0; x < width; ++x)
        cdf[x + 1] = cdf[x] + row[x] / (float)width;
    const float total = cdf[width];
    rowIntegrals[y] = total;
    for (int x = 1; x <= width; ++x)
        cdf[x] = total > 0.0f ? cdf[x] / total : (float)x / (float)width;
    cdf[width] = 1.0f;
}

// (1): the table over the rows and the rows' density.
__kernel void marginalDensity(int height, __global const float* rowIntegrals, __global float* marginalCdf,
                              __global float* marginalFunc)
{
    if (get_global_id(0) != 0)
        return;
    marginalCdf[0] = 0.0f;
    for (int y = 0; y < height; ++y)
        marginalCdf[y + 1] = marginalCdf[y] + rowIntegrals[y] / (float)height;
    const float total = marginalCdf[height];
    for (int y = 1; y <= height; ++y)
        marginalCdf[y] = total > 0.0f ? marginalCdf[y] / total : (float)y / (float)height;
    marginalCdf[height] = 1.0f;
    for (int y = 0; y < height; ++y)
        marginalFunc[y] = total > 0.0f ? rowIntegrals[y] / total : 1.0f;
}

// The last index i in [0, count) with cdf[i] <= u (cdf has count + 1
// values from 0 to 1).
int findInterval(__global const float* cdf, int count, float u)
{
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (cdf[mid] <= u)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// (w, h): no sky light yet; sky (and shadow) rays for the pixels whose
// current path vertex lies on a surface (hit data w 1).
__kernel void clearSkyColor(__global const float4* hitData, __global float4* skyColour, __global int* skyRayFlags)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    skyColour[i] = (float4)(0.0f);
    skyRayFlags[i] = hitData[i * 5].w == 1.0f ? RAY_ACTIVE : RAY_NONE;
}

// Rays leave a surface this far along its normal.
#define SURFACE_OFFSET 1e-3f

// (w, h): for each flagged pixel one sky direction drawn from the tables
// (random numbers: the row, then the column) and the shadow ray towards the
// light. sampleWeights gets cos / density of the sky ray (0 when it points
// below the surface); the flag stays, so the shadow ray is cast either way.
__kernel void generateSkyRay(int skyWidth, int skyHeight, __global const float4* light,
                             __global const int* skyRayFlags, __global const float2* randomNumbers,
                             __global const float* skyMap, __global const float* conditionalCdf,
                             __global const float* rowIntegrals, __global const float* marginalCdf,
                             __global const float* marginalFunc, __global const float4* hitData,
                             __global const Ray* pathRays, __global Ray* shadowRays, __global Ray* skyRays,
                             __global float* sampleWeights)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    if (skyRayFlags[i] != RAY_ACTIVE) {
        sampleWeights[i] = 0.0f;
        return;
    }
    const float3 position = hitData[i * 5].xyz, normal = hitData[i * 5 + 1].xyz;
    const float3 origin = position + SURFACE_OFFSET * normal;
    const float2 r = randomNumbers[i];

    const int y = findInterval(marginalCdf, skyHeight, r.x);
    const float dy = marginalCdf[y + 1] - marginalCdf[y];
    const float fy = dy > 0.0f ? (r.x - marginalCdf[y]) / dy : 0.5f;
    __global const float* cdf = conditionalCdf + y * (skyWidth + 1);
    const int x = findInterval(cdf, skyWidth, r.y);
    const float dx = cdf[x + 1] - cdf[x];
    const float fx = dx > 0.0f ? (r.y - cdf[x]) / dx : 0.5f;
    const float u = ((float)x + clamp(fx, 0.0f, 1.0f)) / (float)skyWidth;
    const float v = ((float)y + clamp(fy, 0.0f, 1.0f)) / (float)skyHeight;
    const float3 d = skyDirection(u, v);

    const float rowTotal = rowIntegrals[y];
    const float density = rowTotal > 0.0f ? marginalFunc[y] * skyMap[y * skyWidth + x] / rowTotal : marginalFunc[y];
    const float sinTheta = sin(PI_F * v);
    const float solidAngleDensity = density / (2.0f * PI_F * PI_F * fmax(sinTheta, 1e-6f));
    const float cosine = dot(d, normal);
    sampleWeights[i] = cosine > 0.0f && solidAngleDensity > 0.0f ? cosine / solidAngleDensity : 0.0f;

    Ray sky;
    sky.origin = (float4)(origin, 1.0f);
    sky.direction = (float4)(d, 0.0f);
    skyRays[i] = sky;
    Ray shadow;
    shadow.origin = (float4)(origin, 1.0f);
    shadow.direction = (float4)(lightDirection(light), 0.0f);
    shadowRays[i] = shadow;
}

// The sky box's texel towards d (unit), linear (sRGB bytes squared). Faces
// follow the cube-map convention: the major axis picks the face, and with
// m = |major component| the face's (s, t) are +x (-z, -y), -x (z, -y),
// +y (x, z), -y (x, -z), +z (x, -y), -z (-x, -y), u = (s / m + 1) / 2 and
// v = (t / m + 1) / 2.
float3 skyBoxColour(float3 d, __global const uint* xPos, __global const uint* xNeg, __global const uint* yPos,
                    __global const uint* yNeg, __global const uint* zPos, __global const uint* zNeg)
{
    const float3 a = fabs(d);
    __global const uint* face;
    float s, t, m;
    if (a.x >= a.y && a.x >= a.z) {
        face = d.x >= 0.0f ? xPos : xNeg;
        s = d.x >= 0.0f ? -d.z : d.z;
        t = -d.y;
        m = a.x;
    } else if (a.y >= a.z) {
        face = d.y >= 0.0f ? yPos : yNeg;
        s = d.x;
        t = d.y >= 0.0f ? d.z : -d.z;
        m = a.y;
    } else {
        face = d.z >= 0.0f ? zPos : zNeg;
        s = d.z >= 0.0f ? d.x : -d.x;
        t = -d.y;
        m = a.z;
    }
    if (!(m > 0.0f))
        return (float3)(1.0f);
    const float2 uv = (float2)(s / m + 1.0f, t / m + 1.0f) * 0.5f;
    const float3 texel = unpackTexel(textureTexel(face, 0u, uv)).xyz;
    return texel * texel;
}

// (w, h), after the sky-ray cast. A surface vertex whose sky ray reached
// the sky gathers albedo / pi * radiance * weight into skyColour; the sun
// counts there only from the second bounce on, since the first bounce takes
// it from the shadow ray. On the first bounce lightAccum gets the light that
// does not come through the sky sample: the sky itself where the primary
// ray hit nothing, else the sun's unshadowed contribution
// albedo / pi * irradiance * cos. The sky seen directly is tinted by the
// sky box (each face one texture of its own file); the lighting takes the
// analytic sky alone.
__kernel void computeSkyColor(int accumulationIndex, int bounce, int sample, __global const SkySettings* settings,
                              __global const Ray* skyRays, __global const float* sampleWeights,
                              __global const float4* hitData, __global const Hit* hits,
                              __global const float4* light, __global const Ray* pathRays,
                              __global const uint* skyXNeg, __global const uint* skyXPos,
                              __global const uint* skyYPos, __global const uint* skyYNeg,
                              __global const uint* skyZPos, __global const uint* skyZNeg,
                              __global float4* skyColour, __global float4* lightAccum)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    const float3 towardsLight = lightDirection(light);
    const float4 surface = hitData[i * 5];
    const float3 albedo = hitData[i * 5 + 2].xyz;
    if (surface.w == 1.0f) {
        const float weight = sampleWeights[i];
        float3 colour = (float3)(0.0f);
        if (weight > 0.0f && hits[i].triangle == NO_TRIANGLE)
            colour = albedo / PI_F * skyRadiance(settings, towardsLight, skyRays[i].direction.xyz, bounce > 0) * weight;
        skyColour[i] = (float4)(colour, 0.0f);
    }
    if (bounce == 0) {
        float3 direct;
        if (surface.w == 1.0f) {
            const float cosine = fmax(dot(hitData[i * 5 + 1].xyz, towardsLight), 0.0f);
            direct = albedo / PI_F * sunIrradiance(settings) * cosine;
        } else {
            const float3 d = pathRays[i].direction.xyz;
            direct = skyRadiance(settings, towardsLight, d, 1) *
                     skyBoxColour(d, skyXPos, skyXNeg, skyYPos, skyYNeg, skyZPos, skyZNeg);
        }
        lightAccum[i] = (float4)(direct, surface.w);
    }
}
