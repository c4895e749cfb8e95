// Fuzz target of the engine's mesh and Bezier mesh file readers: whatever
// the bytes, each ends with a record or an error; a record it accepts has
// indices inside its vertices, at most four influences a vertex naming its
// own joint names, is written and read back unchanged, and fills a
// geometry whose joint bytes stay inside the joint list.

#include "fuzz_check.h"

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_meshfile.h>
#include "rhx_meshwriter.h"
#include <rhx/rhx_node.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using qclfuzz::check;

namespace {

// What the writer makes of a record reads back into the same bytes (the
// writer spells the skinned word 1, so a file's own bytes may differ there).
template <typename Record, typename Parse, typename Serialize>
void CheckWriteBack(const Record& record, Parse parse, Serialize serialize)
{
    const std::vector<unsigned char> written = serialize(record);
    Record again;
    std::string error;
    check(parse(written.data(), written.size(), again, error), "written record refused", error);
    check(serialize(again) == written, "write-back differs");
}

void MeshFile(const uint8_t* data, size_t size)
{
    RHX::MeshFileRecord record;
    std::string error;
    if (!RHX::ParseMeshFile(data, size, record, error)) {
        check(!error.empty(), "a refusal without a reason");
        check(record.positions.empty() && record.indices.empty(), "a refusal that keeps data");
        return;
    }
    const std::size_t n = record.VertexCount();
    check(n <= RHX::kMaxMeshFileVertices, "too many vertices");
    for (const std::uint16_t i : record.indices)
        check(i < n, "an index past the vertices");
    if (record.skinned) {
        check(record.influenceCounts.size() == n && record.influenceJoints.size() == 4 * n,
              "influence lists");
        for (std::size_t v = 0; v < n; ++v) {
            check(record.influenceCounts[v] <= 4, "more than four influences");
            for (std::size_t j = 0; j < 4; ++j)
                check(record.influenceJoints[4 * v + j] < std::max<std::size_t>(record.jointNames.size(), 1),
                      "an influence past the joint names");
        }
    }
    CheckWriteBack(record, RHX::ParseMeshFile, RHX::SerializeMeshFile);

    RHX::Node root("root", RHX::NODE, nullptr, nullptr);
    new RHX::Node("a", RHX::NODE, &root, nullptr);
    new RHX::Node("b", RHX::NODE, &root, nullptr);
    RHX::Mesh3 geometry("fuzz");
    if (!RHX::FillGeometry(record, &root, RHX::Mesh3::kMaxJoints, geometry, error))
        return;
    check(geometry.m_joints.size() <= RHX::Mesh3::kMaxJoints, "joint list over the limit");
    for (const std::uint8_t j : geometry.m_jointIndices)
        check(j < std::max<std::size_t>(geometry.m_joints.size(), 1), "a joint byte past the joint list");
}

void BezierFile(const uint8_t* data, size_t size)
{
    RHX::BezierFileRecord record;
    std::string error;
    if (!RHX::ParseBezierMeshFile(data, size, record, error)) {
        check(!error.empty(), "a refusal without a reason");
        return;
    }
    for (const std::uint16_t i : record.indices)
        check(i < record.controlPoints.size(), "an index past the control points");
    CheckWriteBack(record, RHX::ParseBezierMeshFile, RHX::SerializeBezierMeshFile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the reader.
    if (size == 0)
        return 0;
    if (data[0] & 1)
        BezierFile(data + 1, size - 1);
    else
        MeshFile(data + 1, size - 1);
    return 0;
}
