/*
 * Joins static and dynamic geometry into the arrays of the scene files, shows them as bytes and
 * writes them to disk. appendTexture builds the texel maps that go into Surfaces; bakeSceneArrays
 * then checks the geometry, appends the statics before the dynamics, derives the triangle records
 * and builds the tree. fileBytes is the one place that maps a file number to its array, and both
 * indexedFiles and writeSceneFiles go through it. The views own nothing, so the arrays must stay
 * alive and unchanged while a view is in use.
 */
#include <ocl_pathtracer/scenedata/scene_data_files.h>

#include <qx/cl_modules/RTM_HostReference.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace rtscene {

using qx::math::Vector4;

uint32_t appendTexture(std::vector<uint32_t>& map, uint32_t width, uint32_t height,
                       const std::vector<uint32_t>& texels)
{
    // The header has 16 bits for each side. The product is taken in size_t, so it does not wrap at
    // 32 bits where size_t is wider.
    if (width > 0xffffu || height > 0xffffu || texels.size() != size_t(width) * height)
        throw std::invalid_argument("a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " with " + std::to_string(texels.size()) + " texels");
    // Taken before the header is pushed, so it is the header's own index. Adding 2 x 2 texels to a
    // map of 10 returns 10, puts the texels at 11 to 14 and leaves 15 in the map.
    const uint32_t position = uint32_t(map.size());
    map.push_back(qx::rt::textureHeader(width, height));
    map.insert(map.end(), texels.begin(), texels.end());
    return position;
}

namespace {

// Adds behind what is already there, so the order of the calls decides the triangle numbers.
void append(SceneArrays& arrays, const Geometry& geometry)
{
    arrays.points.insert(arrays.points.end(), geometry.points.begin(), geometry.points.end());
    arrays.normals.insert(arrays.normals.end(), geometry.normals.begin(), geometry.normals.end());
    arrays.tangents.insert(arrays.tangents.end(), geometry.tangents.begin(), geometry.tangents.end());
    arrays.uvs.insert(arrays.uvs.end(), geometry.uvs.begin(), geometry.uvs.end());
    arrays.matIds.insert(arrays.matIds.end(), geometry.matIds.begin(), geometry.matIds.end());
}

// The size is in bytes, not elements. The pointer is lost when the vector reallocates or is
// destroyed.
template <typename T> ByteView view(const std::vector<T>& values)
{
    return ByteView{values.data(), values.size() * sizeof(T)};
}

} // namespace

SceneArrays bakeSceneArrays(const Geometry& statics, const Geometry& dynamics, Surfaces surfaces)
{
    // triangleCount() counts material ids, so this ties the corner arrays to them. The loop over
    // triangles below reads three points per material id without a further test.
    for (const Geometry* geometry : {&statics, &dynamics}) {
        const size_t corners = geometry->triangleCount() * 3;
        if (geometry->points.size() != corners || geometry->normals.size() != corners ||
            geometry->tangents.size() != corners || geometry->uvs.size() != corners)
            throw std::invalid_argument("geometry without three corners per triangle");
    }
    SceneArrays arrays;
    arrays.staticTriangleCount = uint32_t(statics.triangleCount());
    // Statics must come first: the tree numbers its triangles from 0 over the statics alone, and
    // those numbers have to fit the joined arrays.
    append(arrays, statics);
    append(arrays, dynamics);
    // The dynamic corners are stored twice: here as the source, and in points, normals and
    // tangents behind the static ones.
    arrays.dynamicVerts = dynamics.points;
    arrays.dynamicNorms = dynamics.normals;
    arrays.dynamicTangs = dynamics.tangents;
    // Vector4's default constructor leaves its floats unset: the w words
    // that the records carry are zeroed here, so every run writes the same
    // bytes.
    qx::rt::Triangle blank;
    blank.p0 = blank.e1 = blank.e2 = qx::math::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Triangle t owns corners 3t to 3t + 2, so triangle 2 is made from points 6, 7 and 8.
    for (size_t t = 0; t < arrays.matIds.size(); ++t)
        arrays.triangles.push_back(qx::rtref::makeTriangle(arrays.points[3 * t], arrays.points[3 * t + 1],
                                                           arrays.points[3 * t + 2], blank));
    // surfaces came by value, so it can be moved from; a caller that moves its own in copies no
    // texel map.
    arrays.surfaces = std::move(surfaces);
    arrays.kd = buildKdTree(statics.points);
    return arrays;
}

// The pointer leads into a, so a temporary SceneArrays must not be passed if the view is kept.
ByteView fileBytes(const SceneArrays& a, SceneFile file)
{
    switch (file) {
    case kDynamicVertsFile:
        return view(a.dynamicVerts);
    case kDynamicNormsFile:
        return view(a.dynamicNorms);
    case kDynamicTangsFile:
        return view(a.dynamicTangs);
    case kTrisFile:
        return view(a.triangles);
    case kPointsFile:
        return view(a.points);
    case kNormalsFile:
        return view(a.normals);
    case kTangentsFile:
        return view(a.tangents);
    case kUvsFile:
        return view(a.uvs);
    case kMatIdsFile:
        return view(a.matIds);
    case kMaterialsFile:
        return view(a.surfaces.materials);
    case kTextureDiffuseMapFile:
        return view(a.surfaces.diffuseMap);
    case kTextureMaskMapFile:
        return view(a.surfaces.maskMap);
    case kTextureNormalMapFile:
        return view(a.surfaces.normalMap);
    case kKdAABBFile:
        // The box is a single record rather than a vector, so its view is made by hand.
        return ByteView{&a.kd.box, sizeof a.kd.box};
    case kKdNodePoolFile:
        return view(a.kd.nodes);
    case kKdTriRegistryFile:
        return view(a.kd.registry);
    case kKdNodeTriIdFile:
        return view(a.kd.triIds);
    case kKdNodeAABBppFile:
        return view(a.kd.leafBounds);
    case kKdNodeRopeFile:
        return view(a.kd.ropes);
    default:
        // The five faces after the first have no enumerator of their own and arrive as
        // kSkyboxFirstFile + face. Any other number, kSceneFileCount included, throws.
        if (file >= kSkyboxFirstFile && file < kSkyboxFirstFile + 6)
            return view(a.surfaces.skybox[file - kSkyboxFirstFile]);
        throw std::out_of_range("no scene data file " + std::to_string(int(file)));
    }
}

IndexedFiles indexedFiles(const SceneArrays& arrays)
{
    IndexedFiles files;
    files.kdAABB = fileBytes(arrays, kKdAABBFile);
    files.kdNodePool = fileBytes(arrays, kKdNodePoolFile);
    files.kdTriRegistry = fileBytes(arrays, kKdTriRegistryFile);
    files.kdNodeTriId = fileBytes(arrays, kKdNodeTriIdFile);
    files.kdNodeAABBpp = fileBytes(arrays, kKdNodeAABBppFile);
    files.kdNodeRope = fileBytes(arrays, kKdNodeRopeFile);
    files.uvs = fileBytes(arrays, kUvsFile);
    files.matIds = fileBytes(arrays, kMatIdsFile);
    files.materials = fileBytes(arrays, kMaterialsFile);
    files.textureDiffuseMap = fileBytes(arrays, kTextureDiffuseMapFile);
    files.textureMaskMap = fileBytes(arrays, kTextureMaskMapFile);
    files.textureNormalMap = fileBytes(arrays, kTextureNormalMapFile);
    for (int face = 0; face < 6; ++face)
        files.skybox[face] = fileBytes(arrays, SceneFile(kSkyboxFirstFile + face));
    return files;
}

void writeSceneFiles(const std::string& folder, const SceneArrays& arrays)
{
    std::error_code error;
    // This overload reports through error instead of throwing, and the result is not read: if the
    // folder is missing, opening the first file fails and the throw below names that file.
    std::filesystem::create_directories(folder, error);
    for (int file = 0; file < kSceneFileCount; ++file) {
        const std::string path = folder + "/" + kSceneFiles[file].name, aside = path + ".part";
        const ByteView bytes = fileBytes(arrays, SceneFile(file));
        {
            // trunc drops what an earlier run may have left in the .part file.
            std::ofstream out(aside, std::ios::out | std::ios::binary | std::ios::trunc);
            out.write(static_cast<const char*>(bytes.data), std::streamsize(bytes.size));
            // Closing flushes the buffer, so a late write error shows in the stream's state only
            // after it. A failed open or write also ends in this one test.
            out.close();
            if (!out)
                throw std::runtime_error(std::string("Cannot write ") + kSceneFiles[file].name + " to " +
                                         aside);
        }
        // Reached only after a complete write, so a failed write leaves the file at path as it
        // was. Files earlier in the order have been renamed by then.
        if (std::rename(aside.c_str(), path.c_str()) != 0)
            throw std::runtime_error(std::string("Cannot write ") + kSceneFiles[file].name + " as " + path);
    }
}

} // namespace rtscene
