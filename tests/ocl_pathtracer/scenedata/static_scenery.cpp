/*
 * Builds a benchmark landscape from fixed seeds: triangles, four materials with their textures,
 * and sky faces. bakeScenerySet adds the materials first, because their starting index feeds the
 * triangles' material ids, then the sky, then the geometry. In the geometry, the ground takes
 * about a third of the budget and randomly placed rocks and trees the rest, pushed through one
 * Emitter that refuses triangles beyond the requested count. Random values come from a Sequence,
 * so the order and number of draws are part of the result: one draw more or less changes what
 * follows it.
 */
#include <ocl_pathtracer/scenedata/static_scenery.h>

#include <algorithm>
#include <cmath>

namespace rtscene {

using qx::math::Vector4;
using qx::rt::TexCoord;

namespace {

// splitmix64: the scenery's only source of variation.
class Sequence {
public:
    explicit Sequence(uint64_t seed) : state(seed) {}

    // Steps the state by an odd constant, so it passes through all 2^64 values before repeating,
    // then mixes a copy and returns its upper half. range keeps 24 of those bits, as many as a
    // float holds exactly.
    uint32_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }

    // In [lo, hi).
    float range(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) * (1.0f / 16777216.0f); }

private:
    uint64_t state;
};

Vector4 sub(const Vector4& a, const Vector4& b)
{
    return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f);
}

Vector4 unit(const Vector4& v, float w)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector gives +y instead of a division by zero, so a degenerate triangle still
    // gets a finite normal.
    return length > 0.0f ? Vector4(v.x / length, v.y / length, v.z / length, w)
                         : Vector4(0.0f, 1.0f, 0.0f, w);
}

// Adds triangles until the geometry holds limit of them.
class Emitter {
public:
    Emitter(Geometry& geometry, uint32_t limit) : geometry(geometry), limit(limit) {}

    bool full() const { return geometry.triangleCount() >= limit; }

    void triangle(const Vector4& a, const Vector4& b, const Vector4& c, TexCoord ta, TexCoord tb, TexCoord tc,
                  uint32_t material)
    {
        // Dropping the surplus here lets callers emit whole shapes and still end on the exact
        // count; the last rock or tree may be cut short.
        if (full())
            return;
        // The normal is (b - a) x (c - a), so corner order decides which side it faces: a =
        // (0,0,0), b = (1,0,1), c = (1,0,0) gives (0,1,0), and swapping b and c turns it down.
        const Vector4 e1 = sub(b, a), e2 = sub(c, a);
        const Vector4 normal = unit(
            Vector4(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0.0f),
            0.0f);
        const Vector4 tangent = unit(e1, 1.0f);
        for (const Vector4* p : {&a, &b, &c}) {
            geometry.points.push_back(Vector4(p->x, p->y, p->z, 1.0f));
            geometry.normals.push_back(normal);
            geometry.tangents.push_back(tangent);
        }
        geometry.uvs.insert(geometry.uvs.end(), {ta, tb, tc});
        geometry.matIds.push_back(material);
    }

    void quad(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d, uint32_t material)
    {
        triangle(a, b, c, {0, 1}, {1, 1}, {1, 0}, material);
        triangle(a, c, d, {0, 1}, {1, 0}, {0, 0}, material);
    }

private:
    Geometry& geometry;
    uint32_t limit;
};

// Depends on the position alone, so ground corners and object bases agree without a stored height
// map. The waves add at most 3 + 1.5 = 4.5 either way.
float groundHeight(const SceneryLayout& layout, float x, float z)
{
    return layout.groundY + 3.0f * std::sin(0.05f * x) * std::cos(0.04f * z) +
           1.5f * std::sin(0.13f * x + 0.7f) * std::sin(0.11f * z);
}

void ground(Emitter& emit, uint32_t budget, uint32_t material, const SceneryLayout& layout)
{
    const float r = layout.innerRadius / std::max(layout.outerRadius, 1e-3f);
    // The share of the square outside the hole, whose area is pi * inner^2 of (2 * outer)^2. The
    // floor of 0.05 keeps the cell count finite when the hole covers the square.
    const float outside = std::max(0.05f, 1.0f - 3.14159265f * r * r / 4.0f);
    // Solves cells^2 * outside = budget / 2, as a cell costs two triangles, then adds a spare row
    // and column. With a budget of 332 and the default radii, outside is about 0.982 and 166 /
    // 0.982 just under 169, so 13 + 1 = 14 cells a side.
    const int cells = int(std::ceil(std::sqrt(double(budget) / 2.0 / outside))) + 1;
    const float size = 2.0f * layout.outerRadius / float(cells);
    uint32_t emitted = 0;
    for (int row = 0; row < cells && emitted < budget; ++row)
        for (int column = 0; column < cells && emitted < budget; ++column) {
            const float x0 = layout.centreX - layout.outerRadius + size * float(column), x1 = x0 + size;
            const float z0 = layout.centreZ - layout.outerRadius + size * float(row), z1 = z0 + size;
            const float cx = 0.5f * (x0 + x1) - layout.centreX, cz = 0.5f * (z0 + z1) - layout.centreZ;
            // The centre decides for the whole cell, so the hole's edge follows the grid, not a
            // circle.
            if (cx * cx + cz * cz < layout.innerRadius * layout.innerRadius)
                continue;
            const Vector4 a(x0, groundHeight(layout, x0, z0), z0, 1),
                b(x1, groundHeight(layout, x1, z0), z0, 1);
            const Vector4 c(x1, groundHeight(layout, x1, z1), z1, 1),
                d(x0, groundHeight(layout, x0, z1), z1, 1);
            const float s = 0.125f;
            const TexCoord ta{x0 * s, z0 * s}, tb{x1 * s, z0 * s}, tc{x1 * s, z1 * s}, td{x0 * s, z1 * s};
            emit.triangle(a, c, b, ta, tc, tb, material);
            emit.triangle(a, d, c, ta, td, tc, material);
            emitted += 2;
        }
}

// Builds an octahedron of 8 triangles with each corner pushed in or out by its own factor. It
// takes seven draws, even if the emitter fills up midway.
void rock(Emitter& emit, Sequence& sequence, const Vector4& base, uint32_t material)
{
    const float radius = sequence.range(0.5f, 2.5f);
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    Vector4 v[6];
    for (int k = 0; k < 6; ++k) {
        const float f = radius * sequence.range(0.7f, 1.3f);
        v[k] = Vector4(base.x + dirs[k][0] * f, base.y + radius * 0.6f + dirs[k][1] * f * 0.7f,
                       base.z + dirs[k][2] * f, 1.0f);
    }
    // Corners are numbered +x, -x, +y, -y, +z, -z, and each face is listed so that its normal
    // points outward.
    const int faces[8][3] = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0},
                             {0, 4, 3}, {4, 1, 3}, {1, 5, 3}, {5, 0, 3}};
    for (const auto& f : faces)
        emit.triangle(v[f[0]], v[f[1]], v[f[2]], {0, 0}, {1, 0}, {0.5f, 1}, material);
}

void tree(Emitter& emit, Sequence& sequence, const Vector4& base, uint32_t bark, uint32_t foliage)
{
    const float height = sequence.range(4.0f, 8.0f), half = 0.3f, crown = sequence.range(1.5f, 2.5f);
    Vector4 lo[4], hi[4];
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (int k = 0; k < 4; ++k) {
        // Starts half a unit below the base to leave no gap on a slope: over 0.3 in both x and z
        // the height function changes by less than 0.2.
        lo[k] = Vector4(base.x + corners[k][0], base.y - 0.5f, base.z + corners[k][1], 1.0f);
        hi[k] = Vector4(base.x + corners[k][0], base.y + height, base.z + corners[k][1], 1.0f);
    }
    for (int k = 0; k < 4; ++k)
        emit.quad(lo[k], lo[(k + 1) % 4], hi[(k + 1) % 4], hi[k], bark);
    const float top = base.y + height + crown, bottom = base.y + height - crown;
    emit.quad(Vector4(base.x - crown, bottom, base.z, 1), Vector4(base.x + crown, bottom, base.z, 1),
              Vector4(base.x + crown, top, base.z, 1), Vector4(base.x - crown, top, base.z, 1), foliage);
    emit.quad(Vector4(base.x, bottom, base.z - crown, 1), Vector4(base.x, bottom, base.z + crown, 1),
              Vector4(base.x, top, base.z + crown, 1), Vector4(base.x, top, base.z - crown, 1), foliage);
}

std::vector<uint32_t> noiseTexels(Sequence& sequence, uint32_t size, int r, int g, int b, int spread)
{
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < size * size; ++i) {
        // Gives -spread to spread: 25 means 51 values, -25 to 25. One offset serves all three
        // channels, so the noise mainly changes brightness.
        const int n = int(sequence.next() % uint32_t(2 * spread + 1)) - spread;
        const auto c = [n](int v) { return uint8_t(std::min(255, std::max(0, v + n))); };
        texels.push_back(qx::rt::packTexel(c(r), c(g), c(b), 255));
    }
    return texels;
}

// Leaves: alpha 255 inside a few discs, 0 between them.
std::vector<uint32_t> leafMask(Sequence& sequence, uint32_t size)
{
    float discs[12][3];
    for (auto& d : discs) {
        d[0] = sequence.range(0.15f, 0.85f);
        d[1] = sequence.range(0.15f, 0.85f);
        d[2] = sequence.range(0.08f, 0.2f);
    }
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            bool leaf = false;
            for (const auto& d : discs)
                leaf = leaf || (u - d[0]) * (u - d[0]) + (v - d[1]) * (v - d[1]) < d[2] * d[2];
            texels.push_back(qx::rt::packTexel(255, 255, 255, leaf ? 255 : 0));
        }
    return texels;
}

} // namespace

uint32_t addSceneryMaterials(Surfaces& surfaces)
{
    Sequence sequence(0x5ce9e7u);
    // Taken before the first push: generateScenery adds 0 to 3 to this index, so the order of the
    // four pushes must match it.
    const uint32_t first = uint32_t(surfaces.materials.size());
    const Vector4 rough(0.04f, 0.04f, 0.04f, 0.8f), dark(0, 0, 0, 0);
    const uint32_t none = qx::rt::kNoTexture;
    const uint32_t flatNormal =
        appendTexture(surfaces.normalMap, 1, 1, {qx::rt::packTexel(128, 128, 255, 255)});
    surfaces.materials.push_back(
        {Vector4(0.45f, 0.6f, 0.3f, 1), rough, dark,
         appendTexture(surfaces.diffuseMap, 32, 32, noiseTexels(sequence, 32, 90, 140, 60, 25)), none,
         flatNormal, 0});
    surfaces.materials.push_back(
        {Vector4(0.5f, 0.5f, 0.5f, 1), Vector4(0.04f, 0.04f, 0.04f, 0.6f), dark,
         appendTexture(surfaces.diffuseMap, 32, 32, noiseTexels(sequence, 32, 130, 125, 120, 40)), none, none,
         0});
    surfaces.materials.push_back(
        {Vector4(0.35f, 0.25f, 0.15f, 1), rough, dark,
         appendTexture(surfaces.diffuseMap, 16, 16, noiseTexels(sequence, 16, 100, 70, 40, 20)), none, none,
         0});
    // Braces evaluate left to right, so the noise is drawn before the leaf mask; as plain function
    // arguments the two would have no fixed order.
    surfaces.materials.push_back(
        {Vector4(0.3f, 0.55f, 0.2f, 1), rough, dark,
         appendTexture(surfaces.diffuseMap, 32, 32, noiseTexels(sequence, 32, 60, 120, 40, 30)),
         appendTexture(surfaces.maskMap, 32, 32, leafMask(sequence, 32)), none, 0});
    return first;
}

void setSkyFaces(Surfaces& surfaces, uint32_t size)
{
    for (int face = 0; face < 6; ++face) {
        std::vector<uint32_t> texels;
        for (uint32_t j = 0; j < size; ++j)
            for (uint32_t i = 0; i < size; ++i) {
                const float s = 2.0f * (float(i) + 0.5f) / float(size) - 1.0f;
                const float t = 2.0f * (float(j) + 0.5f) / float(size) - 1.0f;
                // In the order +x, -x, +y, -y, +z, -z. The four side faces negate t into y, so
                // their row 0 is the upper edge.
                const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                                {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
                const float* d = directions[face];
                const float up = d[1] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const auto mix = [up](float horizon, float zenith) {
                    return uint8_t(
                        std::lround(up >= 0.0f ? horizon + (zenith - horizon) * up : horizon * 0.3f));
                };
                texels.push_back(qx::rt::packTexel(mix(200, 60), mix(220, 110), mix(255, 200), 255));
            }
        // Emptied first so that a repeated call replaces the face instead of growing it.
        surfaces.skybox[face].clear();
        appendTexture(surfaces.skybox[face], size, size, texels);
    }
}

Geometry generateScenery(uint32_t triangleCount, uint32_t firstMaterial, const SceneryLayout& layout)
{
    Geometry geometry;
    Emitter emit(geometry, triangleCount);
    // Rounded down to an even number, since ground spends two triangles a cell: 1000 gives 333,
    // then 332.
    ground(emit, triangleCount / 3 / 2 * 2, firstMaterial, layout);
    Sequence sequence(0x9e0e5ce7u);
    // By default bases stay 32 from the centre, 2 beyond the hole. The cap at half of outerRadius
    // limits the rejected draws to pi / 16 of them, about a fifth, so the loop below cannot spin
    // for ever.
    const float ring = std::min(layout.innerRadius + 2.0f, 0.5f * layout.outerRadius);
    while (!emit.full()) {
        const float x = sequence.range(-layout.outerRadius, layout.outerRadius);
        const float z = sequence.range(-layout.outerRadius, layout.outerRadius);
        if (x * x + z * z < ring * ring)
            continue;
        const Vector4 base(layout.centreX + x, groundHeight(layout, layout.centreX + x, layout.centreZ + z),
                           layout.centreZ + z, 1.0f);
        if (sequence.next() % 5 < 3)
            rock(emit, sequence, base, firstMaterial + 1);
        else
            tree(emit, sequence, base, firstMaterial + 2, firstMaterial + 3);
    }
    return geometry;
}

SceneArrays bakeScenerySet(uint32_t staticCount, const Geometry& dynamics, const SceneryLayout& layout)
{
    // The surfaces start empty, so first is 0 and the dynamics' fixed ids 0 to 3 name these
    // materials.
    Surfaces surfaces;
    const uint32_t first = addSceneryMaterials(surfaces);
    setSkyFaces(surfaces, 16);
    return bakeSceneArrays(generateScenery(staticCount, first, layout), dynamics, std::move(surfaces));
}

} // namespace rtscene
