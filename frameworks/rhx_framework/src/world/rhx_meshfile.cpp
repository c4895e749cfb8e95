/*
 * Reads two binary mesh layouts into plain records and copies a record into a Mesh3. Both layouts
 * start with a vertex count, an index count and 16-bit indices, checked by ParseHead; vertex data
 * follows, and the general layout ends with either a second texture set or named joint influences.
 * A failed parse leaves an empty record and a message. FillGeometry runs after a successful parse
 * and relies on the sizes and index ranges established there; for skinned meshes it also turns
 * joint names into nodes.
 */
#include <rhx/rhx_meshfile.h>

#include "base/rhx_bytes.h"
#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_node.h>

#include <unordered_map>

namespace RHX {

namespace {

bool TakeVector3(ByteReader& in, Vector3D& v)
{
    return in.Float(v.x) && in.Float(v.y) && in.Float(v.z);
}

bool TakeVector2(ByteReader& in, Vector2D& v)
{
    return in.Float(v.x) && in.Float(v.y);
}

// The counts n and m and the m indices, each index below n; the bytes left
// must hold at least fixedPerVertex bytes for every vertex.
bool ParseHead(ByteReader& in, std::size_t fixedPerVertex, std::vector<std::uint16_t>& indices,
               std::uint32_t& vertices, std::string& error)
{
    std::uint32_t count = 0;
    if (!in.Value(vertices) || !in.Value(count)) {
        error = "shorter than its two counts";
        return false;
    }
    // Comes before the arrays are sized, so a damaged count cannot cause a huge allocation.
    if (vertices > kMaxMeshFileVertices) {
        error = "vertex count " + std::to_string(vertices) + " above " + std::to_string(kMaxMeshFileVertices);
        return false;
    }
    // Dividing the bytes left avoids the 32-bit overflow that doubling count could cause. Passing
    // this test also means the Take below has enough bytes.
    if (count > in.Remaining() / 2) {
        error = "index count " + std::to_string(count) + " exceeds the file";
        return false;
    }
    indices.resize(count);
    in.Take(indices.data(), 2 * static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // With zero vertices, only an empty index list gets through.
        if (indices[i] >= vertices) {
            error = "index " + std::to_string(i) + " names vertex " + std::to_string(indices[i]) + " of " +
                    std::to_string(vertices);
            return false;
        }
    }
    // Must follow the reading of the indices, so that Remaining covers vertex data alone. At 44
    // bytes a vertex, 100 bytes left admit two vertices, not three.
    if (static_cast<std::size_t>(vertices) > in.Remaining() / fixedPerVertex) {
        error = "vertex count " + std::to_string(vertices) + " exceeds the file";
        return false;
    }
    return true;
}

// Gives each distinct joint name a number in order of first use and stores that number per
// influence. It takes the vertex count from positions, which must be filled first. On failure the
// record is left half filled, and ParseMeshFile resets it.
bool ParseInfluences(ByteReader& in, MeshFileRecord& out, std::string& error)
{
    const std::size_t n = out.positions.size();
    // Slots beyond a vertex's own influences keep joint 0 with weight 0, so they add nothing to a
    // blend.
    out.influenceCounts.assign(n, 0);
    out.influenceJoints.assign(4 * n, 0);
    out.weights.assign(n, Vector4D(0.0f, 0.0f, 0.0f, 0.0f));
    std::unordered_map<std::string, std::uint8_t> positions;
    std::string name;
    for (std::size_t v = 0; v < n; ++v) {
        std::uint32_t k = 0;
        if (!in.Value(k)) {
            error = "ends before the influences of vertex " + std::to_string(v);
            return false;
        }
        // The arrays hold four slots a vertex, so this limit must stay at 4 or below for the
        // writes that follow.
        if (k > kMaxInfluencesPerVertex) {
            error = "vertex " + std::to_string(v) + " has " + std::to_string(k) + " influences, more than " +
                    std::to_string(kMaxInfluencesPerVertex);
            return false;
        }
        out.influenceCounts[v] = static_cast<std::uint8_t>(k);
        // Treats x, y, z and w as four consecutive floats, so that weights[j] selects the slot.
        float* weights = &out.weights[v].x;
        for (std::uint32_t j = 0; j < k; ++j) {
            std::uint32_t length = 0;
            // The length is checked before the string grows to it.
            if (!in.Value(length) || length > in.Remaining()) {
                error = "joint name of vertex " + std::to_string(v) + " runs past the end";
                return false;
            }
            name.resize(length);
            in.Take(&name[0], length);
            if (!in.Float(weights[j])) {
                error = "ends inside the weight of vertex " + std::to_string(v);
                return false;
            }
            auto found = positions.find(name);
            if (found == positions.end()) {
                // Tested only for a new name, so a file may use exactly the limit and go on
                // repeating those names. The numbers are stored in 8 bits, so the limit cannot
                // exceed 256.
                if (out.jointNames.size() == kMaxMeshFileJoints) {
                    error = "more than " + std::to_string(kMaxMeshFileJoints) + " joint names";
                    return false;
                }
                // The names "a", "b", "a" get the numbers 0, 1, 0, and jointNames holds "a", "b".
                found = positions.emplace(name, static_cast<std::uint8_t>(out.jointNames.size())).first;
                out.jointNames.push_back(name);
            }
            out.influenceJoints[4 * v + j] = found->second;
        }
    }
    return true;
}

} // namespace

bool ParseMeshFile(const unsigned char* data, std::size_t size, MeshFileRecord& out, std::string& error)
{
    out = MeshFileRecord();
    ByteReader in(data, size);
    std::uint32_t n = 0;
    // Three vectors and one texture pair a vertex, at the least.
    if (!ParseHead(in, 44, out.indices, n, error)) {
        out = MeshFileRecord();
        return false;
    }
    std::vector<Vector3D>* lists[3] = {&out.positions, &out.normals, &out.tangents};
    // The reads here and for the first texture set need no check: ParseHead has already made sure
    // of 44 bytes for each vertex.
    for (std::vector<Vector3D>* list : lists) {
        list->resize(n);
        for (Vector3D& v : *list)
            TakeVector3(in, v);
    }
    out.texcoords0.resize(n);
    for (Vector2D& t : out.texcoords0)
        TakeVector2(in, t);
    // This word and what follows lie outside the bytes ParseHead counted, so each read from here
    // on is checked. Any value but zero selects the influences.
    std::uint32_t skinned = 0;
    bool ok = in.Value(skinned);
    if (!ok) {
        error = "ends before the skinned word";
    } else if (skinned == 0) {
        out.texcoords1.resize(n);
        for (Vector2D& t : out.texcoords1)
            ok = ok && TakeVector2(in, t);
        if (!ok)
            error = "ends inside the second texture set";
    } else {
        out.skinned = true;
        ok = ParseInfluences(in, out, error);
    }
    // Callers never see a partly read record; the message in error survives the reset.
    if (!ok)
        out = MeshFileRecord();
    return ok;
}

bool ParseBezierMeshFile(const unsigned char* data, std::size_t size, BezierFileRecord& out,
                         std::string& error)
{
    out = BezierFileRecord();
    ByteReader in(data, size);
    std::uint32_t n = 0;
    // Twelve bytes are the three floats of one control point, which is why the loop below ignores
    // the read results.
    if (!ParseHead(in, 12, out.indices, n, error)) {
        out = BezierFileRecord();
        return false;
    }
    out.controlPoints.resize(n);
    for (Vector3D& v : out.controlPoints)
        TakeVector3(in, v);
    return true;
}

bool FillGeometry(const MeshFileRecord& record, Node* root, std::uint32_t jointLimit, Mesh3& geometry,
                  std::string& error)
{
    // Everything is worked out in local lists first, so a failure returns with geometry untouched.
    std::vector<Node*> joints;
    std::vector<std::uint8_t> slots(record.influenceJoints.size(), 0);
    if (record.skinned) {
        if (!root) {
            error = "a skinned mesh outside an actor with a root node";
            return false;
        }
        // Joint position of each distinct name, in order of first use.
        std::vector<std::uint8_t> positionOf(record.jointNames.size(), 0);
        for (std::size_t i = 0; i < record.jointNames.size(); ++i) {
            Node* node = root->FindNode(record.jointNames[i]);
            std::size_t p = 0;
            // Different names may lead to the same node and then share one joint. If the first and
            // third of three names find the same node, positionOf becomes 0, 1, 0 and only two
            // joints are used.
            while (p < joints.size() && joints[p] != node)
                ++p;
            if (p == joints.size())
                joints.push_back(node);
            // Counts distinct nodes, not names. Slots are stored in 8 bits, so jointLimit must not
            // exceed 256.
            if (joints.size() > jointLimit) {
                error = "more than " + std::to_string(jointLimit) + " joints";
                return false;
            }
            positionOf[i] = static_cast<std::uint8_t>(p);
        }
        // Translates name numbers into joint slots, only for influences the file gave; the other
        // slots stay 0.
        for (std::size_t v = 0; v < record.influenceCounts.size(); ++v)
            for (std::size_t j = 0; j < record.influenceCounts[v]; ++j)
                slots[4 * v + j] = positionOf[record.influenceJoints[4 * v + j]];
    }
    const std::size_t n = record.VertexCount();
    geometry.m_indices[0] = record.indices;
    geometry.m_vertexVectors[0] = record.positions;
    geometry.m_vertexVectors[1] = record.normals;
    geometry.m_vertexVectors[2] = record.tangents;
    geometry.m_texcoords[0] = record.texcoords0;
    // A skinned file has no second texture set, so default pairs fill it and the list stays as
    // long as the positions.
    geometry.m_texcoords[1] = record.skinned ? std::vector<Vector2D>(n) : record.texcoords1;
    // In an unskinned record the weights and influences are empty, which leaves all the joint
    // lists of the mesh empty too.
    geometry.m_jointWeights = record.weights;
    geometry.m_jointIndices = slots;
    geometry.m_joints = joints;
    return true;
}

void FillGeometry(const BezierFileRecord& record, Mesh3& geometry)
{
    geometry.m_vertexVectors[0] = record.controlPoints;
    // Both index lists get the same order, and a primitive takes 16 indices instead of a
    // triangle's three. Lists not named here keep their contents.
    geometry.m_indices[0] = record.indices;
    geometry.m_indices[1] = record.indices;
    geometry.m_primitiveSize = 16;
}

} // namespace RHX
