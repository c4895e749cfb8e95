/*
 * Generates a small synthetic scene folder: text lists, materials, pictures, meshes and animation
 * tracks. The tables of room meshes, actors, materials and environment maps are built on first
 * call and kept, and WriteScene walks them to write the files. Motion is defined once, as
 * functions of the second; WriteScene samples them into track keys, and the camera and joint
 * functions compute poses from the same source, so a caller can compare an engine's result with
 * them. Names tie the tables together, so a renamed node, mesh or material has to change wherever
 * it is mentioned.
 */
#include "korrad_scene.h"

#include <ocl_pathtracer/scene/scene_file_names.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_image.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx_meshwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>

namespace korrad {

const char* const kSceneFolder = "media/desktop/rhx_benchmarkdata/data/";
// Used by crate_05 but absent from Materials(), so WriteScene writes no material file under this
// name.
const char* const kUnlistedMaterial = "mat_unlisted";

namespace {

using RHX::Matrix4x4;
using RHX::Vector2D;
using RHX::Vector3D;
using RHX::Vector4D;

const float kPi = 3.14159265358979f;
// Also the index of the last key in a sampled track: keys sit at every whole second from 0 up to
// and including this one.
const int kLastSecond = int(kDurationMs / 1000);

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// Reals as text: classic locale, nine significant digits, so that the
// engine reads back the very float written.
class Text {
public:
    Text() { out_.imbue(std::locale::classic()); }
    Text& operator<<(const std::string& s)
    {
        out_ << s;
        return *this;
    }
    Text& operator<<(const char* s)
    {
        out_ << s;
        return *this;
    }
    Text& operator<<(float v)
    {
        out_.precision(9);
        out_ << v;
        return *this;
    }
    // Other number types need a cast at the call: a double or a std::size_t converts equally well
    // to float and to int, which makes the call ambiguous.
    Text& operator<<(int v)
    {
        out_ << v;
        return *this;
    }
    Text& operator<<(const Vector3D& v) { return *this << v.x << " " << v.y << " " << v.z; }
    // Writes the sixteen elements in storage order with single spaces between and none at the
    // ends, so a position comes out as the 13th to 15th numbers.
    Text& operator<<(const Matrix4x4& m)
    {
        for (int k = 0; k < 16; ++k)
            *this << (k ? " " : "") << m[k];
        return *this;
    }
    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// Sets the position elements alone, so the result is a pure translation only as long as a new
// Matrix4x4 is the identity.
Matrix4x4 Translation(const Vector3D& p)
{
    Matrix4x4 m;
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
    return m;
}

// The node animation's matrix for a turn of degrees about +y (axis 1) or
// +z (axis 2) and a position: points turned by the negated angle, then
// moved (rows: the turned axes, then the position).
Matrix4x4 Turned(int axis, float degrees, const Vector3D& p)
{
    // For 90 degrees about axis 1, c is about 0 and s is 1, so the first row becomes (0, 0, 1) and
    // the third (-1, 0, 0). Any axis other than 1 is taken as +z.
    const float c = std::cos(Radians(degrees));
    const float s = std::sin(Radians(degrees));
    Matrix4x4 m = Translation(p);
    if (axis == 1) {
        m(0, 0) = c, m(0, 2) = s;
        m(2, 0) = -s, m(2, 2) = c;
    } else {
        m(0, 0) = c, m(0, 1) = -s;
        m(1, 0) = s, m(1, 1) = c;
    }
    return m;
}

// The quaternion (x, y, z, w) of a turn about +y or +z.
Vector4D TurnQuaternion(int axis, float degrees)
{
    // A quaternion holds half the angle: 90 degrees about +y gives about (0, 0.707, 0, 0.707). The
    // angle keeps its sign here while Turned negates it, so the two have to be changed together.
    const float h = Radians(degrees) / 2.0f;
    return axis == 1 ? Vector4D(0.0f, std::sin(h), 0.0f, std::cos(h))
                     : Vector4D(0.0f, 0.0f, std::sin(h), std::cos(h));
}

// A tracked node's motion: position and turn at a whole second.
struct Motion {
    // 1 for +y or 2 for +z, as Turned and TurnQuaternion take it.
    int axis;
    std::function<Vector3D(float)> position;
    std::function<float(float)> degrees;
};

// Ordered from parent to child. The position in this list is the joint number in the body's skin
// data, the phase of the joint's swing and the order in which JointWorldAt multiplies, so
// reordering changes all three.
const std::vector<std::string> kJoints = {"walker_root", "walker_hip", "walker_spine", "walker_neck",
                                          "walker_head"};
// Equals walker_root's position at second 0 in MotionOf; the body's vertices and JointBase are
// both built on it.
const Vector3D kWalkerStart(15.0f, 0.0f, 5.0f);
const Vector3D kJointOffset(0.0f, 0.5f, 0.0f);

// Gives the motion for a node name. A name that matches no test falls through to the motion of
// lift_arm, so a new tracked node needs its own branch here.
Motion MotionOf(const std::string& node)
{
    if (node == "walker_root")
        return {1, [](float s) { return Vector3D(15.0f + 0.1f * s, 0.0f, 5.0f); },
                [](float) { return 0.0f; }};
    // Each joint below the root keeps a fixed offset and swings by up to 12 degrees about +z, one
    // radian of phase after its parent. walker_hip has j = 1 and starts at 12 * sin(1), about 10.1
    // degrees. j is captured by value because the function outlives the loop.
    for (std::size_t j = 1; j < kJoints.size(); ++j) {
        if (node == kJoints[j])
            return {2, [](float) { return kJointOffset; },
                    [j](float s) { return 12.0f * std::sin(0.5f * s + float(j)); }};
    }
    if (node == "lift_root")
        return {1, [](float s) { return Vector3D(45.0f, 1.0f + std::sin(s / 3.0f), 5.0f); },
                [](float s) { return 6.5f * s; }};
    // lift_arm
    return {1, [](float) { return Vector3D(0.0f, 2.5f, 0.0f); },
            [](float s) { return 30.0f * std::sin(s / 2.0f); }};
}

Vector3D Lerp(const Vector3D& a, const Vector3D& b, float f)
{
    return a + (b - a) * f;
}

// One camera's path as functions of the second. CameraAt and WriteScene both read it, which keeps
// the computed poses in step with the written keys.
struct CameraKeys {
    std::function<Vector3D(float)> position;
    std::function<float(float)> yaw;
    std::function<float(float)> fov;
};

// Any number other than 0 gets the second path. At second 0 camera 0 stands at (2, 1.7, 5) with
// yaw -90 and fov 50, camera 1 at (58, 2.5, 3) with yaw 90 and fov 43.
CameraKeys CameraKeysOf(int camera)
{
    if (camera == 0)
        return {[](float s) { return Vector3D(2.0f + s, 1.7f, 5.0f + 1.5f * std::sin(s / 4.0f)); },
                [](float s) { return -90.0f + 20.0f * std::sin(s / 7.0f); },
                [](float s) { return 50.0f + 5.0f * std::sin(s / 9.0f); }};
    return {[](float s) { return Vector3D(58.0f - s, 2.5f, 3.0f + 0.05f * s); },
            [](float s) { return 90.0f + 15.0f * std::sin(s / 5.0f); },
            [](float s) { return 40.0f + 3.0f * std::cos(s / 6.0f); }};
}

// Seconds at which the index track switches, and the camera from then on.
const struct {
    // Entries must ascend, because ActiveCameraAt keeps the last one reached, and must not pass
    // kLastSecond, where WriteScene adds the closing key.
    int second;
    int camera;
} kCameraSwitches[] = {{0, 0}, {20, 1}, {40, 0}};

// ---- meshes ----

RHX::MeshFileRecord Empty()
{
    return RHX::MeshFileRecord();
}

// Keeps the vertex arrays the same length. A skinned record gets no second set of texture
// coordinates, so skinned must be set before the first vertex is added.
void AddVertex(RHX::MeshFileRecord& r, const Vector3D& p, const Vector3D& n, const Vector3D& t,
               const Vector2D& uv)
{
    r.positions.push_back(p);
    r.normals.push_back(n);
    r.tangents.push_back(t);
    r.texcoords0.push_back(uv);
    if (!r.skinned)
        r.texcoords1.push_back(Vector2D(uv.x * 0.5f, uv.y * 0.5f));
}

// Splits the quad along the diagonal from a to c: corners 0, 1, 2, 3 become the triangles 0, 1, 2
// and 0, 2, 3. The caller's corner order decides which way the triangles face.
void AddQuad(RHX::MeshFileRecord& r, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    r.indices.insert(r.indices.end(), {a, b, c, a, c, d});
}

// cells x cells quads over size x size in the x-z plane (y = height), or
// the x-y plane with upright set.
RHX::MeshFileRecord Grid(int cells, float size, float height, bool upright)
{
    // Grid(2, ...) yields 3 x 3 vertices and 8 triangles. cells must be at least 1, as it is a
    // divisor, and at most 255, where the 256 x 256 vertices just fit 16-bit indices.
    RHX::MeshFileRecord r = Empty();
    const Vector3D n = upright ? Vector3D(0, 0, 1) : Vector3D(0, 1, 0);
    for (int i = 0; i <= cells; ++i) {
        for (int k = 0; k <= cells; ++k) {
            const float u = float(k) / float(cells);
            const float v = float(i) / float(cells);
            const Vector3D p =
                upright ? Vector3D(u * size, v * size, height) : Vector3D(u * size, height, v * size);
            AddVertex(r, p, n, Vector3D(1, 0, 0), Vector2D(u, v));
        }
    }
    for (int i = 0; i < cells; ++i) {
        for (int k = 0; k < cells; ++k) {
            // Vertices were added row by row with cells + 1 in each, so row 1, column 0 of a
            // 2-cell grid is index 3.
            const auto at = [cells](int row, int column) {
                return std::uint16_t(row * (cells + 1) + column);
            };
            AddQuad(r, at(i, k), at(i + 1, k), at(i + 1, k + 1), at(i, k + 1));
        }
    }
    return r;
}

// An open prism of sides flat faces around +y from y = 0 to height.
RHX::MeshFileRecord Prism(int sides, float radius, float height)
{
    RHX::MeshFileRecord r = Empty();
    for (int f = 0; f < sides; ++f) {
        const float a0 = 2.0f * kPi * float(f) / float(sides);
        const float a1 = 2.0f * kPi * float(f + 1) / float(sides);
        // The angle midway between the two edges gives the flat face's true normal, and the
        // tangent runs from p0 towards p1, the way u grows.
        const float am = (a0 + a1) / 2.0f;
        const Vector3D n(std::cos(am), 0.0f, std::sin(am));
        const Vector3D t(-std::sin(am), 0.0f, std::cos(am));
        const Vector3D p0(radius * std::cos(a0), 0.0f, radius * std::sin(a0));
        const Vector3D p1(radius * std::cos(a1), 0.0f, radius * std::sin(a1));
        // Taken before the four vertices are added. Faces share no vertices, so that each keeps
        // its own normal; four sides give 16 vertices.
        const auto base = std::uint16_t(r.positions.size());
        AddVertex(r, p0, n, t, Vector2D(0, 0));
        AddVertex(r, p1, n, t, Vector2D(1, 0));
        AddVertex(r, p1 + Vector3D(0, height, 0), n, t, Vector2D(1, 1));
        AddVertex(r, p0 + Vector3D(0, height, 0), n, t, Vector2D(0, 1));
        // Bottom, top, top, bottom: in this order both triangles face outwards, the same way as n.
        AddQuad(r, base, std::uint16_t(base + 3), std::uint16_t(base + 2), std::uint16_t(base + 1));
    }
    return r;
}

// The walker's body in its bind pose: rings of 8 vertices at the joint
// heights and between, each ring bound to the joint at or below it and
// blended with the one below.
RHX::MeshFileRecord WalkerBody()
{
    RHX::MeshFileRecord r;
    // Comes before the vertices, since AddVertex looks at it.
    r.skinned = true;
    r.jointNames = kJoints;
    const int rings = 9, segments = 8;
    for (int k = 0; k < rings; ++k) {
        const float y = 0.25f * float(k);
        // Joints are 0.5 apart and rings 0.25, so two rings go to each joint; ring 8 at height 2
        // belongs to the last one.
        const int joint = std::min(int(kJoints.size()) - 1, k / 2);
        const int below = std::max(0, joint - 1);
        for (int s = 0; s < segments; ++s) {
            const float a = 2.0f * kPi * float(s) / float(segments);
            const Vector3D n(std::cos(a), 0.0f, std::sin(a));
            // Positions include kWalkerStart, so the bind pose is stored in world space. JointBase
            // undoes exactly that offset.
            AddVertex(r, kWalkerStart + Vector3D(0.0f, y, 0.0f) + n * 0.2f, n, Vector3D(-n.z, 0.0f, n.x),
                      Vector2D(float(s) / float(segments), y / 2.0f));
            // Only odd rings above the root's pair are blended. Ring 3 at height 0.75 lies between
            // joints 1 and 0 and takes 0.75 of the first and 0.25 of the second; ring 1 has no
            // joint below and stays with joint 0. The weights of a vertex add up to 1.
            const bool blended = joint != below && k % 2 == 1;
            r.influenceCounts.push_back(blended ? 2 : 1);
            r.influenceJoints.insert(r.influenceJoints.end(),
                                     {std::uint8_t(joint), std::uint8_t(blended ? below : 0), 0, 0});
            r.weights.push_back(blended ? Vector4D(0.75f, 0.25f, 0.0f, 0.0f)
                                        : Vector4D(1.0f, 0.0f, 0.0f, 0.0f));
        }
    }
    for (int k = 0; k + 1 < rings; ++k) {
        for (int s = 0; s < segments; ++s) {
            // The remainder closes the tube: for the last segment, seg 8 becomes column 0 of the
            // same ring.
            const auto at = [segments](int ring, int seg) {
                return std::uint16_t(ring * segments + seg % segments);
            };
            AddQuad(r, at(k, s), at(k + 1, s), at(k + 1, s + 1), at(k, s + 1));
        }
    }
    return r;
}

struct Geometry {
    // Path below meshes/, so the part before a slash becomes a subfolder.
    std::string name;
    std::function<RHX::MeshFileRecord()> make;
};

const std::vector<Geometry>& Geometries()
{
    // An entry under lod/ has the size of its plain namesake with fewer faces: the floor drops
    // from 72 triangles to 8. The names must agree with LodGeometries and with those used by rooms
    // and actors.
    static const std::vector<Geometry> list = {
        {"korrad_floor", [] { return Grid(6, 10.0f, 0.0f, false); }},
        {"lod/korrad_floor", [] { return Grid(2, 10.0f, 0.0f, false); }},
        {"korrad_pillar", [] { return Prism(8, 0.3f, 3.0f); }},
        {"lod/korrad_pillar", [] { return Prism(4, 0.3f, 3.0f); }},
        {"korrad_floor_decal01", [] { return Grid(1, 2.0f, 0.0f, false); }},
        {"korrad_vollight1_cone", [] { return Prism(6, 0.5f, 1.5f); }},
        {"korrad_crate", [] { return Prism(4, 0.7f, 1.0f); }},
        {"lod/korrad_crate", [] { return Prism(3, 0.7f, 1.0f); }},
        {"korrad_wall", [] { return Grid(2, 3.0f, 0.0f, true); }},
        {"korrad_sky_dome", [] { return Grid(4, 100.0f, 20.0f, false); }},
        {"korrad_sky_clouds", [] { return Grid(2, 100.0f, 25.0f, false); }},
        {"korrad_box", [] { return Prism(4, 0.5f, 1.0f); }},
        {"korrad_decal_quad", [] { return Grid(1, 1.0f, 0.0f, false); }},
        {"korrad_walker_body", WalkerBody},
    };
    return list;
}

// ---- pictures ----

std::uint32_t Hash(const std::string& s)
{
    // 32-bit FNV-1a; the multiplication is meant to wrap. The cast to an unsigned byte gives the
    // same hash whether char is signed or not.
    std::uint32_t h = 2166136261u;
    for (const char c : s)
        h = (h ^ std::uint8_t(c)) * 16777619u;
    return h;
}

// No entry of Materials() names these pictures, so WriteScene writes them separately.
const std::vector<std::string> kBuiltInPictures = {"common/steam_sprite.png", "common/smoke_mask.png",
                                                   "common/smoke_normal.png", "images_ETC1/world.png"};

// ---- writing ----

struct Writer {
    std::string root;
    // Holds the first failure only; later ones do not replace it. WriteScene ignores the single
    // results, carries on with the remaining files and reads this at the end.
    std::string error;

    bool Fail(const std::string& what)
    {
        if (error.empty())
            error = what;
        return false;
    }

    bool Bytes(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(root) / relative;
        std::error_code ec;
        // The error code is not looked at here: if the folder is absent, opening the file fails
        // and the test at the end reports it.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closed before the stream is tested, so that an error in flushing the last buffered bytes
        // counts as well.
        out.close();
        return out ? true : Fail("cannot write " + path.string());
    }

    bool Mesh(const std::string& name, const RHX::MeshFileRecord& record)
    {
        const std::vector<unsigned char> bytes = RHX::SerializeMeshFile(record);
        return Bytes("meshes/" + name, std::string(bytes.begin(), bytes.end()));
    }

    // A key tree through the engine's writer, into the engine's data path.
    bool Track(const std::string& name, std::vector<RHX::_key_data> keys)
    {
        // The tree is built from the prepared keys, so this step comes first. It works on the
        // by-value parameter and leaves the caller's keys alone.
        RHX::PrepareKeyData(keys);
        RHX::_key_node* tree = nullptr;
        RHX::_key_node::Build(tree, keys.data(), 0, int(keys.size()));
        bool ok = true;
        try {
            // No root in this name, unlike in Bytes and Picture: it depends on the folder
            // WriteScene sets up through its GlobalsScope.
            RHX::AssetFile file("animations/" + name, 1, 0);
            RHX::_key_node::Save(tree, file);
            // Closed inside the try block, so that an exception thrown on closing is reported too.
            // The tree is deleted after the block, on success and failure alike.
            file.Close();
        } catch (const std::exception& e) {
            ok = Fail("cannot write animations/" + name + ": " + e.what());
        }
        delete tree;
        return ok;
    }

    bool Picture(const std::string& relative)
    {
        // The colours come from the path alone, so each run writes the same texels. Red changes
        // from texel to texel, green from row to row and blue not at all; the casts wrap at 256.
        // Texel 5, in row 1, adds 85 to red and 29 to green.
        const std::uint32_t h = Hash(relative);
        std::uint8_t texels[4 * 4 * 3];
        for (int i = 0; i < 16; ++i) {
            texels[3 * i] = std::uint8_t((h >> 0) + 17 * i);
            texels[3 * i + 1] = std::uint8_t((h >> 8) + 29 * (i / 4));
            texels[3 * i + 2] = std::uint8_t(h >> 16);
        }
        const std::filesystem::path path = std::filesystem::path(root) / relative;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        return RHX::WritePNG(path.string().c_str(), 4, 4, texels, 5, false)
                   ? true
                   : Fail("cannot write " + path.string());
    }
};

std::vector<RHX::_key_data> Keys(int kind, const std::function<Vector4D(float)>& value)
{
    // One more key than kLastSecond, because second 0 has its own key. value is called only inside
    // this function, so callers may pass lambdas that capture locals by reference.
    std::vector<RHX::_key_data> keys(std::size_t(kLastSecond + 1));
    for (int s = 0; s <= kLastSecond; ++s) {
        keys[std::size_t(s)].kind = kind;
        keys[std::size_t(s)].time = float(s);
        keys[std::size_t(s)].start = value(float(s));
    }
    return keys;
}

Vector4D Point(const Vector3D& p)
{
    return Vector4D(p.x, p.y, p.z, 1.0f);
}

std::string ActorsText()
{
    Text t;
    for (const ActorDef& actor : Actors()) {
        t << actor.name << " _ _\n";
        for (const ActorNode& node : actor.nodes) {
            // The number of words before the two matrices depends on the kind: three for "_", four
            // for a light or emitter, which add the file, and five for meshes, which add the
            // material too.
            t << node.name << " " << node.parent << " " << node.kind;
            if (node.kind != "_")
                t << " " << node.file;
            if (node.kind == "mesh" || node.kind == "skinned_mesh")
                t << " " << node.material;
            Matrix4x4 base;
            // Only the walker's joints get a bind matrix from JointBase; for other nodes the
            // second matrix stays as constructed.
            const auto joint = std::find(kJoints.begin(), kJoints.end(), node.name);
            if (joint != kJoints.end())
                base = JointBase(node.name);
            t << " " << Translation(node.offset) << " " << base << "\n";
        }
    }
    return t.str();
}

} // namespace

const std::vector<RoomMesh>& RoomMeshes()
{
    static const std::vector<RoomMesh> list = [] {
        std::vector<RoomMesh> out;
        // Rooms follow each other along x, 10 apart, the width of a floor. For i = 3, floor_03
        // starts at x = 20 and pillar_03 stands mid-room at (25, 0, 5). The "0" prefix gives two
        // digits only up to room 9.
        for (int i = 1; i <= 6; ++i) {
            const std::string n = "0" + std::to_string(i);
            const float x = 10.0f * float(i - 1);
            out.push_back({"floor_" + n, "xRoom_" + n, "korrad_floor", "mat_floor", Vector3D(x, 0, 0)});
            out.push_back(
                {"pillar_" + n, "xRoom_" + n, "korrad_pillar", "mat_pillar", Vector3D(x + 5, 0, 5)});
        }
        // Raised by 0.01 so that it does not lie in the same plane as the floor.
        out.push_back(
            {"decal_mark_02", "xRoom_02", "korrad_floor_decal01", "mat_decal", Vector3D(12, 0.01f, 3)});
        out.push_back(
            {"lamp_cone_04", "xRoom_04", "korrad_vollight1_cone", "mat_vollight", Vector3D(35, 2, 5)});
        out.push_back({"crate_05", "xRoom_05", "korrad_crate", kUnlistedMaterial, Vector3D(43, 0, 7)});
        out.push_back({"occluder_03", "xRoom_03", "korrad_wall", "occluder_wall", Vector3D(25, 0, 5)});
        // A 100 x 100 grid moved by (-20, -45) is centred on x = 30, z = 5, the middle of the six
        // rooms.
        out.push_back({"sky_dome", "xSky_korrad", "korrad_sky_dome", "mat_sky", Vector3D(-20, 0, -45)});
        out.push_back({"sky_clouds", "xSky_korrad", "korrad_sky_clouds", "mat_sky", Vector3D(-20, 0, -45)});
        return out;
    }();
    return list;
}

const std::vector<ActorDef>& Actors()
{
    static const std::vector<ActorDef> list = [] {
        ActorDef walker{"xActor_korrad_walker", {}};
        // Starts as the actor and then moves to the joint just added, which makes the joints a
        // chain. Only the first joint, whose parent is the actor, gets the world position; the
        // others get the offset from their parent.
        std::string parent = walker.name;
        for (const std::string& joint : kJoints) {
            walker.nodes.push_back(
                {joint, parent, "_", "", "", parent == walker.name ? kWalkerStart : kJointOffset, true});
            parent = joint;
        }
        walker.nodes.push_back({"walker_body", "walker_root", "skinned_mesh", "korrad_walker_body",
                                "mat_walker", Vector3D(), false});
        // A node with the last value true gets position and orientation tracks. The offsets of
        // such nodes repeat MotionOf's position at second 0, here (45, 1, 5) and (0, 2.5, 0), and
        // should move with it.
        const ActorDef lift{
            "xActor_korrad_lift",
            {{"lift_root", "xActor_korrad_lift", "_", "", "", Vector3D(45, 1, 5), true},
             {"lift_cabin", "lift_root", "mesh", "korrad_box", "mat_metal", Vector3D(0, 1, 0), false},
             {"lift_arm", "lift_root", "mesh", "korrad_box", "mat_metal", Vector3D(0, 2.5f, 0), true},
             {"lift_lamp", "lift_root", "light", "korrad_lamp", "", Vector3D(0, 3, 0), false},
             {"lift_steam", "lift_root", "emitter", "korrad_steam", "", Vector3D(0.5f, 0.2f, 0), false}}};
        const ActorDef decals{"xActor_korrad_decals",
                              {{"decals_root", "xActor_korrad_decals", "_", "", "", Vector3D(), false},
                               {"decal_oil", "decals_root", "mesh", "korrad_decal_quad", "mat_decal",
                                Vector3D(33, 0.02f, 4), false}}};
        return std::vector<ActorDef>{walker, lift, decals};
    }();
    return list;
}

const std::vector<MaterialDef>& Materials()
{
    static const std::vector<MaterialDef> list = {
        {"mat_floor", true, false, "korrad_floor.png"},
        {"mat_pillar", false, false, "korrad_metal.png"},
        {"mat_decal", true, false, "korrad_decal.png"},
        {"mat_vollight", false, false, "korrad_glow.png"},
        {"mat_sky", false, false, "korrad_sky.png"},
        {"occluder_wall", true, true, "korrad_wall.png"},
        {"mat_metal", true, false, "korrad_metal.png"},
        {"mat_walker", true, false, "korrad_walker.png"},
        {"missing_mat", false, false, "korrad_missing.png"},
    };
    return list;
}

// Each name needs a matching lod/ entry in Geometries().
const std::vector<std::string>& LodGeometries()
{
    static const std::vector<std::string> list = {"korrad_floor", "korrad_pillar", "korrad_crate"};
    return list;
}

const std::vector<EnvMap>& EnvMaps()
{
    static const std::vector<EnvMap> list = [] {
        std::vector<EnvMap> out;
        const struct {
            const char* name;
            Vector3D position;
            const char* node;
        } maps[] = {{"envmap_room02", Vector3D(15, 1.5f, 5), "floor_02"},
                    {"envmap_room04", Vector3D(35, 1.5f, 5), "pillar_04"},
                    {"envmap_room06", Vector3D(55, 1.5f, 5), "lift_cabin"}};
        for (const auto& m : maps) {
            EnvMap e{m.name, m.position, {}, m.node};
            for (int face = 0; face < 6; ++face) {
                // out.size() is still the index of the map being built, so the maps get 0.1, 0.2
                // and 0.3. Face 3 of the second map becomes (0.2, 0.15, 0.8), a different colour
                // for each map and face.
                const float base = 0.1f * float(out.size() + 1);
                e.colours[face] = Vector3D(base, 0.05f * float(face), 1.0f - base);
            }
            out.push_back(e);
        }
        return out;
    }();
    return list;
}

// Interpolates linearly between the whole-second values that the tracks hold, rather than
// evaluating the curves at the exact time. Camera 0 at 2500 ms lies halfway between seconds 2 and
// 3, at x = 4.5. Times past the end are clamped, and s1 stops at the last key.
CameraPose CameraAt(int camera, std::uint32_t timeMs)
{
    const CameraKeys keys = CameraKeysOf(camera);
    const std::uint32_t t = std::min(timeMs, kDurationMs);
    const int s0 = int(t / 1000);
    const int s1 = std::min(s0 + 1, kLastSecond);
    const float f = float(t % 1000) / 1000.0f;
    CameraPose pose;
    pose.position = Lerp(keys.position(float(s0)), keys.position(float(s1)), f);
    pose.yaw = keys.yaw(float(s0)) + (keys.yaw(float(s1)) - keys.yaw(float(s0))) * f;
    pose.fov = keys.fov(float(s0)) + (keys.fov(float(s1)) - keys.fov(float(s0))) * f;
    return pose;
}

int ActiveCameraAt(std::uint32_t timeMs)
{
    int camera = 0;
    for (const auto& change : kCameraSwitches) {
        // The last switch already reached wins: 19999 ms still gives camera 0, 20000 gives camera
        // 1 and 40000 gives camera 0 again.
        if (timeMs >= std::uint32_t(change.second) * 1000u)
            camera = change.camera;
    }
    return camera;
}

// Covers position and yaw only; the caller takes fov from the pose.
RHX::Matrix4x4 CameraMatrix(const CameraPose& pose)
{
    return Turned(1, pose.yaw, pose.position);
}

const std::vector<std::string>& SkinJoints()
{
    return kJoints;
}

RHX::Matrix4x4 JointWorldAt(const std::string& joint, std::uint32_t timeMs)
{
    // Integer division drops the milliseconds, so 2999 ms gives the pose of second 2. Unlike
    // CameraAt, nothing is interpolated.
    const float s = float(timeMs / 1000);
    Matrix4x4 world;
    for (const std::string& name : kJoints) {
        const Motion m = MotionOf(name);
        // The child's matrix goes on the left, so its own turn and offset apply before those of
        // its parents. An unknown name never meets the break and yields the last joint's matrix.
        world = Turned(m.axis, m.degrees(s), m.position(s)) * world;
        if (name == joint)
            break;
    }
    return world;
}

RHX::Matrix4x4 JointBase(const std::string& joint)
{
    // Adds up the offsets from the root to the joint, then negates the sum, which takes a
    // bind-pose vertex from world space into the joint's space. walker_spine lies two offsets up
    // at (15, 1, 5), giving a move by (-15, -1, -5). The bind pose has no turns.
    Vector3D bind = kWalkerStart;
    for (std::size_t j = 1; j < kJoints.size() && kJoints[j - 1] != joint; ++j)
        bind = bind + kJointOffset;
    return Translation(Vector3D() - bind);
}

bool WriteScene(const std::string& folder, std::string& error)
{
    Writer w{folder, ""};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A named object, so that it lasts until the function returns; the Track calls below rely on
    // it.
    const RHX::GlobalsScope folders(folder);

    // The play time is fixed text and does not follow kDurationMs by itself.
    w.Bytes(qx::rt::kSceneFileName, "<?xml version=\"1.0\"?>\n<ZMT_SCENE_SETTINGS>\n"
                                    "  <play_time>56000</play_time>\n"
                                    "  <animation_multiplier>1</animation_multiplier>\n"
                                    "  <background_color>0.1 0.12 0.15</background_color>\n"
                                    "  <light_dir>0.3 1 0.2</light_dir>\n"
                                    "  <light_color>1 0.95 0.9</light_color>\n"
                                    "  <camera_position>5 1.7 5</camera_position>\n"
                                    "  <fps_cam_fov>60</fps_cam_fov>\n"
                                    "</ZMT_SCENE_SETTINGS>\n");

    Text rooms;
    for (const RoomMesh& m : RoomMeshes())
        rooms << m.node << " " << m.room << " " << m.geometry << " " << m.material << " "
              << Translation(m.position) << "\n";
    w.Bytes("rooms.txt", rooms.str());

    Text portals;
    // A rectangle in the plane x = 20, where the floors of rooms 2 and 3 meet, with its corners
    // listed in order around the edge.
    const Vector3D corners[] = {{20, 0.5f, 3}, {20, 2.5f, 3}, {20, 2.5f, 7}, {20, 0.5f, 7}};
    for (std::size_t i = 0; i < 4; ++i)
        portals << "pt" << int(i) << " xPortal1 " << corners[i] << "\n";
    w.Bytes("portals.txt", portals.str());

    w.Bytes("actors.txt", ActorsText());

    // Three files with one line per map, each starting with the map's name. A colour line carries
    // 18 numbers, three for each of the six faces.
    Text envmaps, links, colours;
    for (const EnvMap& e : EnvMaps()) {
        envmaps << e.name << " " << Translation(e.position) << "\n";
        links << e.name << " " << e.linkedNode << "\n";
        colours << e.name;
        for (const Vector3D& c : e.colours)
            colours << " " << c;
        colours << "\n";
    }
    w.Bytes("envmaps.txt", envmaps.str());
    w.Bytes("cubelinks.txt", links.str());
    w.Bytes("cubemap_colors.txt", colours.str());

    for (const MaterialDef& m : Materials()) {
        Text text;
        text << "color " << m.picture << (m.name == "mat_floor" ? " 2 2 1 1\n" : " 1 1 1 1\n");
        if (m.name == "mat_floor")
            text << "normal korrad_floor_n.png 1 1 1 0 aniso\n";
        w.Bytes("materials/" + m.name, text.str());
        if (m.config) {
            Text config;
            config << "shader0 korrad_lit\ndiffuse_intensity 0.8\n";
            // The occluder flag has an effect only together with config, as it is written to the
            // .cfg file alone.
            if (m.occluder)
                config << "is_occluder 1\n";
            if (m.name == "mat_decal")
                config << "disp_opacity_mode alphablend\n";
            w.Bytes("materials/" + m.name + ".cfg", config.str());
        }
        // Two materials share korrad_metal.png; it is written twice with the same bytes.
        w.Picture("images_ETC1/" + m.picture);
    }
    w.Picture("images_ETC1/korrad_floor_n.png");
    for (const std::string& picture : kBuiltInPictures)
        w.Picture(picture);

    // The names of this file and the next are the ones that lift_lamp and lift_steam refer to in
    // Actors().
    w.Bytes("lights/korrad_lamp", "color 1 0.8 0.6\ntype omni\nintensity 2.5\nglow 1\n");
    w.Bytes("emitters/korrad_steam", "type steam\nrate 20\nrate_track korrad_steam_rate\n"
                                     "max_initial_lifetime 2\nmin_initial_lifetime 1\n"
                                     "max_initial_velocity 0.8\nmin_initial_velocity 0.4\n"
                                     "aperture_x 10\naperture_y 10\naccelerationY 0.3\ncolor 0.9 0.9 0.9\n");

    for (const Geometry& g : Geometries())
        w.Mesh(g.name, g.make());

    // Tracks: cameras, the index, tracked nodes, the steam rate.
    std::vector<RHX::_key_data> index;
    for (const auto& change : kCameraSwitches) {
        RHX::_key_data key;
        key.kind = RHX::KEY_CONSTANT;
        key.time = float(change.second);
        key.start = Vector4D(float(change.camera), 0, 0, 1);
        index.push_back(key);
    }
    // Repeats the last camera at the final second, so the index track ends where the others do:
    // keys at 0, 20, 40 and kLastSecond hold cameras 0, 1, 0 and 0.
    RHX::_key_data last = index.back();
    last.time = float(kLastSecond);
    index.push_back(last);
    w.Track("xCam_control_active_index_track", index);
    for (int camera = 0; camera < kCameras; ++camera) {
        const CameraKeys keys = CameraKeysOf(camera);
        const std::string cam = "cam" + std::to_string(camera);
        w.Track(cam + "_position_track",
                Keys(RHX::KEY_VECTOR, [&](float s) { return Point(keys.position(s)); }));
        w.Track(cam + "_orientation_track",
                Keys(RHX::KEY_QUATERNION, [&](float s) { return TurnQuaternion(1, keys.yaw(s)); }));
        w.Track(cam + "Shape_fov_track",
                Keys(RHX::KEY_SCALAR, [&](float s) { return Vector4D(keys.fov(s), 0, 0, 1); }));
    }
    for (const ActorDef& actor : Actors()) {
        for (const ActorNode& node : actor.nodes) {
            if (!node.tracked)
                continue;
            // Track files are named after the node without its actor, so tracked node names must
            // be unique across all actors.
            const Motion m = MotionOf(node.name);
            w.Track(node.name + "_position_track",
                    Keys(RHX::KEY_VECTOR, [&](float s) { return Point(m.position(s)); }));
            w.Track(node.name + "_orientation_track",
                    Keys(RHX::KEY_QUATERNION, [&](float s) { return TurnQuaternion(m.axis, m.degrees(s)); }));
        }
    }
    // The name must match rate_track in the emitter file above. The rate swings between 5 and 15,
    // starting at 10.
    w.Track("korrad_steam_rate",
            Keys(RHX::KEY_SCALAR, [](float s) { return Vector4D(10.0f + 5.0f * std::sin(s), 0, 0, 1); }));

    // Replaces whatever the caller had in error; an empty string means that every write succeeded.
    error = w.error;
    return error.empty();
}

} // namespace korrad
