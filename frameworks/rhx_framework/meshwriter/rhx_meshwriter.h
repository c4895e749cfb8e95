#pragma once
// Writes mesh and Bezier mesh files in the layout the engine reads (see
// rhx_meshfile.h): the bytes of a record.
// The record must be consistent (every per-vertex list as long as the
// positions, joint positions inside jointNames); the writer does not check
// what the reader would refuse, so tests can write refused files too.
// Tools and tests link this library; the plug-ins do not.

#include <rhx/rhx_meshfile.h>

#include <vector>

namespace RHX {

std::vector<unsigned char> SerializeMeshFile(const MeshFileRecord& record);
std::vector<unsigned char> SerializeBezierMeshFile(const BezierFileRecord& record);

} // namespace RHX
