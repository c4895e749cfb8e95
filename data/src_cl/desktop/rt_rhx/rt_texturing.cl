// Texture reads of the ray-tracing kernels (after rt_types.cl): textures
// are found through their header texel, coordinates wrap and the nearest
// texel is taken.

// The texel index along one axis of size texels for coordinate c.
int wrapTexel(float c, uint size)
{
    float f = c - floor(c);
    if (!(f >= 0.0f)) // not a number
        f = 0.0f;
    return clamp((int)(f * (float)size), 0, (int)size - 1);
}

// (width, height) of the texture whose header texel is at position texture.
uint2 textureSize(__global const uint* map, uint texture)
{
    const uint header = map[texture];
    return (uint2)(header & 0xffffu, header >> 16);
}

// The texel at uv of the texture with its header at position texture; an
// empty texture reads as white.
uint textureTexel(__global const uint* map, uint texture, float2 uv)
{
    const uint2 size = textureSize(map, texture);
    if (size.x == 0u || size.y == 0u)
        return 0xffffffffu;
    const int x = wrapTexel(uv.x, size.x);
    const int y = wrapTexel(uv.y, size.y);
    return map[texture + 1u + (uint)y * size.x + (uint)x];
}

// r, g, b, a in [0, 1].
float4 unpackTexel(uint texel)
{
    return (float4)((float)(texel & 0xffu), (float)((texel >> 8) & 0xffu), (float)((texel >> 16) & 0xffu),
                    (float)(texel >> 24)) *
           (1.0f / 255.0f);
}

// The texture coordinates at barycentric (u, v) of triangle's corners.
float2 triangleTexCoord(__global const TexCoord* uvs, int triangle, float u, float v)
{
    const uint corner = 3u * (uint)triangle;
    return uvs[corner] * (1.0f - u - v) + uvs[corner + 1u] * u + uvs[corner + 2u] * v;
}

// True when the material's mask lets a ray through at the triangle's
// barycentric (u, v): its texel there has an alpha below MASK_ALPHA_OPAQUE.
// A material without a mask is opaque.
bool maskLetsThrough(__global const TexCoord* uvs, __global const uint* matIds,
                     __global const Material* materials, __global const uint* maskMap, int triangle, float u,
                     float v)
{
    const uint mask = materials[matIds[triangle]].maskMap;
    if (mask == NO_TEXTURE)
        return false;
    const uint texel = textureTexel(maskMap, mask, triangleTexCoord(uvs, triangle, u, v));
    return (texel >> 24) < MASK_ALPHA_OPAQUE;
}

// The sky texel seen in direction d (not zero), from the face d points at
// most (faces as rt_types.cl lays them out).
uint skyTexel(float3 d, __global const uint* xPos, __global const uint* xNeg, __global const uint* yPos,
              __global const uint* yNeg, __global const uint* zPos, __global const uint* zNeg)
{
    const float3 a = fabs(d);
    __global const uint* face;
    float s, t, major;
    if (a.x >= a.y && a.x >= a.z) {
        major = a.x;
        face = d.x > 0.0f ? xPos : xNeg;
        s = d.x > 0.0f ? -d.z : d.z;
        t = -d.y;
    } else if (a.y >= a.z) {
        major = a.y;
        face = d.y > 0.0f ? yPos : yNeg;
        s = d.x;
        t = d.y > 0.0f ? d.z : -d.z;
    } else {
        major = a.z;
        face = d.z > 0.0f ? zPos : zNeg;
        s = d.z > 0.0f ? d.x : -d.x;
        t = -d.y;
    }
    return textureTexel(face, 0u, (float2)(0.5f * (s / major + 1.0f), 0.5f * (t / major + 1.0f)));
}
