#pragma once
// Mesh and Bezier mesh files as records, and their transfer into a geometry.
//
// Mesh file (little-endian, no header, no padding): vertex count n (u32),
// index count m (u32), m u16 indices, then n entries each of positions,
// normals and tangents (3 x f32) and texture set 0 (2 x f32), a skinned word
// (u32, 0 = static); a static file ends with n entries of texture set 1, a
// skinned one with, per vertex, its influence count k (u32) and k influences
// of joint-name length L (u32), L name bytes and a weight (f32).
// Bezier mesh file: n, m, m u16 indices and n control points (3 x f32).
//
// Files are outside data, so the parsers are pure and check everything
// before they use it: counts against the bytes left, at most
// kMaxMeshFileVertices vertices, every index below n, at most 4 influences a
// vertex, joint names inside the data, at most kMaxMeshFileJoints distinct
// joint names. Bytes after the end are ignored. A refused file gives no
// record and a reason. Joint names are kept once each, in order of first use, and
// the influences refer to them by position, so a file reads the same every
// time.

#include <rhx/rhx_math.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Mesh3;
class Node;

// 16-bit indices reach 65536 vertices.
const std::uint32_t kMaxMeshFileVertices = 65536;
// A joint index is one byte.
const std::uint32_t kMaxMeshFileJoints = 256;
const std::uint32_t kMaxInfluencesPerVertex = 4;

struct MeshFileRecord {
    std::vector<std::uint16_t> indices;
    std::vector<Vector3D> positions;
    std::vector<Vector3D> normals;
    std::vector<Vector3D> tangents;
    std::vector<Vector2D> texcoords0;
    std::vector<Vector2D> texcoords1; // static files only
    bool skinned = false;
    // Skinned files: per vertex the influence count and four slots of joint
    // position (into jointNames) and weight; unused slots hold 0 and 0.
    std::vector<std::uint8_t> influenceCounts;
    std::vector<std::uint8_t> influenceJoints;
    std::vector<Vector4D> weights;
    std::vector<std::string> jointNames; // distinct, in order of first use

    std::size_t VertexCount() const { return positions.size(); }
};

struct BezierFileRecord {
    std::vector<std::uint16_t> indices;
    std::vector<Vector3D> controlPoints;
};

bool ParseMeshFile(const unsigned char* data, std::size_t size, MeshFileRecord& out, std::string& error);
bool ParseBezierMeshFile(const unsigned char* data, std::size_t size, BezierFileRecord& out,
                         std::string& error);

// Fills a new geometry from a mesh record. The joints of a skinned record are
// looked up by name below root (Node::FindNode); the joint list holds each
// node once in order of first use, a name found nowhere adding one null
// joint. Refused, with the geometry untouched: a skinned record without a
// root, or one that needs more joints than jointLimit.
bool FillGeometry(const MeshFileRecord& record, Node* root, std::uint32_t jointLimit, Mesh3& geometry,
                  std::string& error);
// Positions and both index lists from the control points and indices; the
// primitive size becomes 16 (control points per patch).
void FillGeometry(const BezierFileRecord& record, Mesh3& geometry);

} // namespace RHX
