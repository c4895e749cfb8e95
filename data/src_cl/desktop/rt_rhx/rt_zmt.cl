// Per-pixel surface data of the path tracer's casts and the 8-bit output
// (after rt_types.cl, rt_utility.cl and rt_texturing.cl). Every kernel runs
// one work item per pixel of a w x h frame, pixel (x, y) at y * w + x.
//
// Hit data, five float4 per pixel:
//   [0] position of the path vertex, w 1 on a surface, 0 where the ray hit
//       nothing (or was not cast);
//   [1] shading normal facing the incoming ray (bent by the material's
//       normal texture);
//   [2] albedo (rgb: the material's diffuse colour times its diffuse
//       texture), w the material index;
//   [3] direction of the incoming ray, w the hit distance;
//   [4] geometric normal facing the incoming ray.
// Primary surface, four float4 per pixel: [0] to [2] as in the hit data of
// the primary hit, [3] (distance, triangle, 0, 0).
//
// The unsigned limit given to the surface kernels is the far distance: a hit
// farther than it counts as the sky (the scene lies well inside 100 units).

// (w, h): no hit for the next cast; the frame colour cleared.
__kernel void clearBuffers(__global Hit* hits, __global float4* frameColour)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    clearHitAndColour(hits, frameColour, i);
}

// The diffuse reflectance of a material at a texture coordinate: its
// colour times its diffuse texture (texels taken as sRGB bytes, squared
// into linear values), in [0, 1].
float3 surfaceAlbedo(__global const Material* material, __global const uint* diffuseMap, float2 uv)
{
    float3 albedo = material->diffuse.xyz;
    if (material->diffuseMap != NO_TEXTURE) {
        const float3 texel = unpackTexel(textureTexel(diffuseMap, material->diffuseMap, uv)).xyz;
        albedo *= texel * texel;
    }
    return clamp(albedo, 0.0f, 1.0f);
}

// The shading normal bent by a material's normal texture (tangent-space
// normal in r, g, b; tangent's w the bitangent's sign).
float3 bentNormal(__global const Material* material, __global const uint* normalMap, float2 uv, float3 normal,
                  float4 tangent)
{
    if (material->normalMap == NO_TEXTURE)
        return normal;
    const float3 t = tangent.xyz - dot(tangent.xyz, normal) * normal;
    const float length2 = dot(t, t);
    if (!(length2 > 1e-12f))
        return normal;
    const float3 unitT = t * rsqrt(length2);
    const float3 unitB = cross(normal, unitT) * (tangent.w < 0.0f ? -1.0f : 1.0f);
    const float3 m = unpackTexel(textureTexel(normalMap, material->normalMap, uv)).xyz * 2.0f - 1.0f;
    const float3 bent = m.x * unitT + m.y * unitB + m.z * normal;
    const float bentLength2 = dot(bent, bent);
    return bentLength2 > 1e-12f ? bent * rsqrt(bentLength2) : normal;
}

// The surface data of pixel i from its nearest hit; returns whether the ray
// hit a surface within the far distance. The pixel's path ray is ended
// where it did not.
int surfaceData(int i, __global const Hit* hits, __global const Triangle* triangles, __global const float4* normals,
                __global const float4* tangents, __global const TexCoord* uvs, __global const Material* materials,
                __global const uint* matIds, __global const uint* diffuseMap, __global const uint* normalMap,
                __global int* flags, __global const Ray* rays, uint farDistance, __global float4* hitData)
{
    __global float4* out = hitData + i * 5;
    const Hit hit = hits[i];
    const Ray ray = rays[i];
    if (flags[i] != RAY_ACTIVE || hit.triangle == NO_TRIANGLE || hit.t > (float)farDistance) {
        flags[i] = RAY_NONE;
        out[0] = (float4)(0.0f);
        out[1] = (float4)(0.0f);
        out[2] = (float4)(0.0f);
        out[3] = (float4)(ray.direction.xyz, FLT_MAX);
        out[4] = (float4)(0.0f);
        return 0;
    }
    const int t = hit.triangle;
    const Triangle tri = triangles[t];
    float3 geometric = normalize(cross(tri.e1.xyz, tri.e2.xyz));
    const float b0 = 1.0f - hit.u - hit.v;
    float3 shading = b0 * normals[3 * t].xyz + hit.u * normals[3 * t + 1].xyz + hit.v * normals[3 * t + 2].xyz;
    const float length2 = dot(shading, shading);
    shading = length2 > 0.0f ? shading * rsqrt(length2) : geometric;
    if (dot(geometric, ray.direction.xyz) > 0.0f)
        geometric = -geometric;
    if (dot(shading, geometric) < 0.0f)
        shading = -shading;
    const uint material = matIds[t];
    __global const Material* m = materials + material;
    const float2 uv = triangleTexCoord(uvs, t, hit.u, hit.v);
    const float4 tangent = b0 * tangents[3 * t] + hit.u * tangents[3 * t + 1] + hit.v * tangents[3 * t + 2];
    shading = bentNormal(m, normalMap, uv, shading, (float4)(tangent.xyz, tangents[3 * t].w));
    if (dot(shading, geometric) <= 0.0f)
        shading = geometric;
    out[0] = (float4)(ray.origin.xyz + hit.t * ray.direction.xyz, 1.0f);
    out[1] = (float4)(shading, 0.0f);
    out[2] = (float4)(surfaceAlbedo(m, diffuseMap, uv), (float)material);
    out[3] = (float4)(ray.direction.xyz, hit.t);
    out[4] = (float4)(geometric, 0.0f);
    return 1;
}

// (w, h): the first bounce's surface data, kept as the primary surface.
__kernel void generateHitDataPrim(__global const Hit* hits, __global const Triangle* triangles,
                                  __global const float4* points, __global const float4* normals,
                                  __global const float4* tangents, __global const TexCoord* uvs,
                                  __global const Material* materials, __global const uint* matIds,
                                  __global const uint* diffuseMap, __global const uint* maskMap,
                                  __global const uint* normalMap, __global int* pathRayFlags,
                                  __global const Ray* pathRays, __global float4* primarySurface,
                                  uint farDistance, __global float4* hitData)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    surfaceData(i, hits, triangles, normals, tangents, uvs, materials, matIds, diffuseMap, normalMap, pathRayFlags,
                pathRays, farDistance, hitData);
    __global const float4* data = hitData + i * 5;
    __global float4* primary = primarySurface + i * 4;
    primary[0] = data[0];
    primary[1] = data[1];
    primary[2] = data[2];
    primary[3] = (float4)(data[3].w, (float)hits[i].triangle, 0.0f, 0.0f);
}

// (w, h): the surface data of a later bounce.
__kernel void generateHitData(__global const Hit* hits, __global const Triangle* triangles,
                              __global const float4* points, __global const float4* normals,
                              __global const float4* tangents, __global const TexCoord* uvs,
                              __global const Material* materials, __global const uint* matIds,
                              __global const uint* diffuseMap, __global const uint* maskMap,
                              __global const uint* normalMap, __global int* pathRayFlags,
                              __global const Ray* pathRays, uint farDistance, __global float4* hitData)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    surfaceData(i, hits, triangles, normals, tangents, uvs, materials, matIds, diffuseMap, normalMap, pathRayFlags,
                pathRays, farDistance, hitData);
}

// (w, h), after the shadow cast: 1 where the light is not blocked, 0 where
// it is.
__kernel void generateHitDataShadow(__global const Hit* hits, __global float* shadowMask)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    shadowMask[i] = hits[i].triangle == NO_TRIANGLE ? 1.0f : 0.0f;
}

// (w, h): the frame colour as 8-bit R, G, B, A (A 255), each channel
// clamped to [0, 1] and rounded; row 0 is the top row of the picture and
// comes first.
__kernel void convertToUChar(__global const float4* frameColour, __global uchar4* output)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    const float3 c = clamp(frameColour[i].xyz, 0.0f, 1.0f) * 255.0f + 0.5f;
    output[i] = (uchar4)((uchar)c.x, (uchar)c.y, (uchar)c.z, (uchar)255);
}
