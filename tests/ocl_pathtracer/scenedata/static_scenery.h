#pragma once
// Generated static scenery around the benchmark's room: a hilly ground ring
// of height-field cells with a hole for the room, rocks, and trees with
// bark trunks and crossed foliage cards whose mask texture lets rays
// through between the leaves. Also its materials and textures and the sky
// faces. Everything comes from a fixed integer sequence: the same count
// gives the same triangles on every run.

#include <ocl_pathtracer/scenedata/scene_data_files.h>

#include <cstdint>

namespace rtscene {

// Where the scenery lies (y up): a square of half size outerRadius around
// (centreX, centreZ) with no ground cell and no object within innerRadius,
// the ground at about groundY.
struct SceneryLayout {
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float innerRadius = 30.0f;
    float outerRadius = 200.0f;
    float groundY = 0.0f;
};

// The scenery's four materials (ground, rock, bark, foliage with a mask)
// and their textures, appended to surfaces; returns the first's index.
uint32_t addSceneryMaterials(Surfaces& surfaces);

// Six sky faces of size x size texels: a gradient from the horizon to the
// zenith, darker below the horizon.
void setSkyFaces(Surfaces& surfaces, uint32_t size);

// Exactly triangleCount triangles, about a third of them ground, the rest
// rocks and trees; material ids from firstMaterial as addSceneryMaterials
// numbers them.
Geometry generateScenery(uint32_t triangleCount, uint32_t firstMaterial, const SceneryLayout& layout = {});

// A whole small data set: staticCount scenery triangles, then dynamics,
// with the scenery's surfaces (dynamics' material ids name them: 0 ground,
// 1 rock, 2 bark, 3 foliage) and 16 x 16 sky faces.
SceneArrays bakeScenerySet(uint32_t staticCount, const Geometry& dynamics, const SceneryLayout& layout = {});

} // namespace rtscene
