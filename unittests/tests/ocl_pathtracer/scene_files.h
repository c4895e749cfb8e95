/*
 * Builds every file as a string of raw bytes in a map keyed by file name, so that a test can
 * change or drop one before anything reaches the disk. The constructor fills the map from the
 * scene record and the caller's random generator, and ends in setStaticCorners, which makes the
 * four files that depend on where the static corners lie. A test can call setStaticCorners again
 * with corners of its own; the other files then stay as they were. write() comes last and puts the
 * map's current state on disk.
 */
#pragma once
// The calculator tests' scene data files: the 25 files of a small scene,
// consistent with a scene record, written below a temporary read path.
// Static triangles are random; the dynamic part's source corners are
// random and its world corners zero until the mesh update writes them. The
// static kd-tree is one leaf holding every static triangle, in a box around
// them; one material without textures; each texture and sky face is a 1 x 1
// white texture.

#include <qcltest/plugin_test_support.h>

#include <ocl_pathtracer/raytrace_calculator.h>

#include <qx/cl_modules/rt_types.h>
#include <qx/math/vector4.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pttest {

using qx::math::Vector4;

// Copies the elements as they lie in memory, so T must be trivially copyable and have the layout
// that the file needs.
template <typename T> std::string bytesOf(const std::vector<T>& values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty())
        std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

// The element at index of a file's bytes.
template <typename T> T elementOf(const std::string& bytes, size_t index)
{
    // Copying into a local value avoids reading through a pointer that may not be aligned for T.
    // There is no range check: the caller must keep (index + 1) * sizeof(T) within the string.
    T value;
    std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
    return value;
}

inline Vector4 randomPoint(std::mt19937& random, float range, float w)
{
    std::uniform_real_distribution<float> pick(-range, range);
    // Drawn in separate declarators to fix the order x, y, z. As arguments of one call, the draws
    // could come in any order and the same seed could give other points.
    const float x = pick(random), y = pick(random), z = pick(random);
    return Vector4(x, y, z, w);
}

inline Vector4 randomUnit(std::mt19937& random, float w)
{
    // Drawn with w 0 so that w cannot add to the length; the caller's w is put in only after the
    // division.
    Vector4 v = randomPoint(random, 1.0f, 0.0f);
    const float length = v.length();
    return Vector4(v.x / length, v.y / length, v.z / length, w);
}

using qx::rt::KdBox;
using qx::rt::KdNode;
using qx::rt::kKdLeaf;
using qx::rt::kNoTexture;
using qx::rt::Material;

class SceneFiles {
public:
    // The names in the order the calculator loads them.
    static const std::vector<std::string>& names()
    {
        // This order differs from that of the files map, which sorts by name, so a test that cares
        // about loading order must go by this list.
        static const std::vector<std::string> all = {
            "dynamicVerts.dat",     "dynamicNorms.dat",  "dynamicTangs.dat",      "tris.dat",
            "points.dat",           "normals.dat",       "tangents.dat",          "uvs.dat",
            "matIds.dat",           "materials.dat",     "textureDiffuseMap.dat", "textureMaskMap.dat",
            "textureNormalMap.dat", "skybox_x_pos.dat",  "skybox_x_neg.dat",      "skybox_y_pos.dat",
            "skybox_y_neg.dat",     "skybox_z_pos.dat",  "skybox_z_neg.dat",      "kdaabb.dat",
            "kdnodepool.dat",       "kdtriregistry.dat", "kdnodetriid.dat",       "kdnodeAABBpp.dat",
            "kdnoderope.dat"};
        return all;
    }

    SceneFiles(const RaytraceSceneData& scene, std::mt19937& random)
    {
        const uint32_t total = scene.firstDynamicTriangle + scene.dynamicTriangleCount;
        std::vector<Vector4> verts, norms, tangs;
        for (uint32_t c = 0; c < scene.dynamicTriangleCount * 3; ++c) {
            verts.push_back(randomPoint(random, 5.0f, 1.0f));
            norms.push_back(randomUnit(random, 0.0f));
            // Even corners get w -1 and odd ones +1, so both signs occur among the dynamic
            // tangents. The static tangents all have +1.
            tangs.push_back(randomUnit(random, c % 2 ? 1.0f : -1.0f));
        }
        files["dynamicVerts.dat"] = bytesOf(verts);
        files["dynamicNorms.dat"] = bytesOf(norms);
        files["dynamicTangs.dat"] = bytesOf(tangs);

        const Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
        // Sized for all triangles and zeroed, so the dynamic entries after the static ones stay
        // zero. corners starts empty and receives static corners only.
        std::vector<Vector4> normals(total * 3, zero), tangents(total * 3, zero), corners;
        for (uint32_t t = 0; t < scene.firstDynamicTriangle; ++t) {
            const Vector4 centre = randomPoint(random, 20.0f, 1.0f);
            for (int k = 0; k < 3; ++k) {
                // The centre lies within 20 of the origin on each axis and the offset within 2,
                // which keeps the triangles small and every coordinate within 22.
                corners.push_back(centre + randomPoint(random, 2.0f, 0.0f));
                normals[t * 3 + k] = randomUnit(random, 0.0f);
                tangents[t * 3 + k] = randomUnit(random, 1.0f);
            }
        }
        files["normals.dat"] = bytesOf(normals);
        files["tangents.dat"] = bytesOf(tangents);
        // Two floats per corner: a scene of 2 triangles gets 2 * 3 * 2 = 12 floats, or 48 bytes.
        files["uvs.dat"] = bytesOf(std::vector<float>(total * 3 * 2, 0.5f));
        files["matIds.dat"] = bytesOf(std::vector<uint32_t>(total, 0));
        files["materials.dat"] =
            bytesOf(std::vector<Material>{{Vector4(1, 1, 1, 1), Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 0),
                                           kNoTexture, kNoTexture, kNoTexture, 0}});
        // A header that gives the size, then the single texel: two 32-bit values, 8 bytes in all.
        const std::string white = bytesOf(
            std::vector<uint32_t>{qx::rt::textureHeader(1, 1), qx::rt::packTexel(255, 255, 255, 255)});
        for (const char* texture : {"textureDiffuseMap.dat", "textureMaskMap.dat", "textureNormalMap.dat",
                                    "skybox_x_pos.dat", "skybox_x_neg.dat", "skybox_y_pos.dat",
                                    "skybox_y_neg.dat", "skybox_z_pos.dat", "skybox_z_neg.dat"})
            files[texture] = white;
        // The root is itself the leaf. Its data is the number of triangles in it, and the bare
        // leaf mark makes it leaf 0, whose ids start at the registry's entry 0 and run through the
        // static triangles in order.
        files["kdnodepool.dat"] = bytesOf(std::vector<KdNode>{{scene.firstDynamicTriangle, kKdLeaf}});
        files["kdtriregistry.dat"] = bytesOf(std::vector<uint32_t>{0});
        std::vector<uint32_t> ids;
        for (uint32_t t = 0; t < scene.firstDynamicTriangle; ++t)
            ids.push_back(t);
        files["kdnodetriid.dat"] = bytesOf(ids);
        // Six ropes for the one leaf, each -1, which is no node's index.
        files["kdnoderope.dat"] = bytesOf(std::vector<int32_t>(6, -1));
        // Must be set before the call below, which sizes its arrays from total_. With total_ still
        // 0, the corners would be written past the end of an empty array.
        total_ = total;
        setStaticCorners(corners);
    }

    // Three corners per static triangle: their triangle records and world
    // corners (the dynamic ones zero), and the tree's box around them.
    void setStaticCorners(const std::vector<Vector4>& corners)
    {
        const Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
        std::vector<Vector4> points(total_ * 3, zero);
        std::vector<qx::rt::Triangle> tris(total_, qx::rt::Triangle{zero, zero, zero});
        // Starts inside out so that the first corner replaces both ends on every axis. The two
        // ones are the counts for a tree of one node and one leaf. With no corners, the box stays
        // inside out.
        KdBox box{{1e30f, 1e30f, 1e30f}, 1, {-1e30f, -1e30f, -1e30f}, 1};
        for (size_t c = 0; c < corners.size(); ++c) {
            points[c] = corners[c];
            for (int a = 0; a < 3; ++a) {
                box.lo[a] = std::min(box.lo[a], corners[c][a]);
                box.hi[a] = std::max(box.hi[a], corners[c][a]);
            }
        }
        for (size_t t = 0; t < corners.size() / 3; ++t) {
            const Vector4* p = &corners[t * 3];
            // Stores the first corner and the two edges leaving it. Corners (1,0,0), (3,0,0) and
            // (1,2,0) give the edges (2,0,0) and (0,2,0).
            tris[t] = qx::rt::Triangle{p[0], p[1] - p[0], p[2] - p[0]};
        }
        files["tris.dat"] = bytesOf(tris);
        files["points.dat"] = bytesOf(points);
        files["kdaabb.dat"] = bytesOf(std::vector<KdBox>{box});
        // The same box again as six plain floats, low corner first and without the counts: 24
        // bytes instead of 32.
        files["kdnodeAABBpp.dat"] =
            bytesOf(std::vector<float>{box.lo[0], box.lo[1], box.lo[2], box.hi[0], box.hi[1], box.hi[2]});
    }

    // Writes every file below root's scene data folder, except the missing
    // ones.
    void write(const std::string& root) const
    {
        const std::filesystem::path folder =
            std::filesystem::path(root) / RaytraceRHXCalculator::kSceneDataFolder;
        std::filesystem::create_directories(folder);
        for (const auto& file : files) {
            // A skipped file is not deleted, so a copy left by an earlier write to the same root
            // stays there.
            if (missing.count(file.first))
                continue;
            // Binary mode keeps the bytes from being changed by newline translation on platforms
            // that do that.
            std::ofstream out(folder / file.first, std::ios::binary | std::ios::trunc);
            out.write(file.second.data(), std::streamsize(file.second.size()));
        }
    }

    // Open to tests, which can replace or cut the bytes of a file before write().
    std::map<std::string, std::string> files;
    std::set<std::string> missing;

private:
    uint32_t total_ = 0;
};

} // namespace pttest
