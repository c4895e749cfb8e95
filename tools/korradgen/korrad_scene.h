#pragma once
// The korrad scene: a small version-1 scene that the ray-tracing test loads,
// described here and written into a scene folder by WriteScene. Every run
// writes the same bytes: the description is fixed, reals in text files are
// written in the classic locale with nine significant digits (so they read
// back as the same floats), key trees through the engine's key-tree writer
// and meshes through the mesh-file writer.
//
// The scene: rooms xRoom_01 to xRoom_06 in a row along +x (10 wide each),
// the portal xPortal1 in the wall between xRoom_02 and xRoom_03, two sky
// meshes, one occluder, room meshes whose geometry names hold "decal" and
// "vollight1"; a walking actor with a skinned column on five joints, a lift
// actor with rigid meshes, a glowing lamp and a steam emitter on tracks, and
// the decals actor; two cameras on tracks over 56 s with an index track that
// switches between them; materials with and without configuration, the
// missing-material fallback, small pictures, environment maps with cube
// links and face colours, and lower-detail meshes for some geometries.
//
// The scene file is the one the test loads first (qx::rt::kSceneFileName).
//
// The description also gives the tests what the engine must make of it:
// the camera path and the joint pose at a time.

#include <rhx/rhx_math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korrad {

// The scene folder below a prefix's root in the synchronised folder.
extern const char* const kSceneFolder; // "media/desktop/rhx_benchmarkdata/data/"
const std::uint32_t kDurationMs = 56000;

struct RoomMesh {
    std::string node;
    std::string room;
    std::string geometry;
    std::string material;
    RHX::Vector3D position; // the local matrix's translation; no rotation
};
// The rooms.txt lines in file order.
const std::vector<RoomMesh>& RoomMeshes();

struct ActorNode {
    std::string name;
    std::string parent;   // the actor's name for its root
    std::string kind;     // "_", "mesh", "skinned_mesh", "light", "emitter"
    std::string file;     // geometry, light or emitter name
    std::string material; // mesh kinds
    RHX::Vector3D offset; // the local matrix's translation
    bool tracked = false; // position and orientation tracks
};
struct ActorDef {
    std::string name;
    std::vector<ActorNode> nodes;
};
// The actors.txt actors in file order.
const std::vector<ActorDef>& Actors();

struct MaterialDef {
    std::string name;
    bool config = false; // a ".cfg" beside the material file
    bool occluder = false;
    std::string picture; // the colour texture in images_ETC1/
};
// The material files, missing_mat included.
const std::vector<MaterialDef>& Materials();
// A material that room meshes name and no file provides.
extern const char* const kUnlistedMaterial;
// Geometries that have a lower-detail mesh in meshes/lod/.
const std::vector<std::string>& LodGeometries();
// The environment maps (envmaps.txt order) with their positions.
struct EnvMap {
    std::string name;
    RHX::Vector3D position;
    RHX::Vector3D colours[6];
    std::string linkedNode; // the mesh node cubelinks.txt links to it
};
const std::vector<EnvMap>& EnvMaps();

// The camera path: keys every whole second from 0 to 56 s, linear between
// (positions, field of view and yaw angle).
struct CameraPose {
    RHX::Vector3D position;
    float yaw = 0.0f; // degrees about +y
    float fov = 0.0f; // degrees
};
const int kCameras = 2;
CameraPose CameraAt(int camera, std::uint32_t timeMs);
// The camera that the index track selects at timeMs.
int ActiveCameraAt(std::uint32_t timeMs);
// The camera matrix the engine builds from a pose: points turned by -yaw
// about +y, then moved to the position (rows: the turned axes, then the
// position).
RHX::Matrix4x4 CameraMatrix(const CameraPose& pose);

// The skinned actor's joints (names in chain order from the root) and their
// world and base (inverse bind) matrices at a whole second.
const std::vector<std::string>& SkinJoints();
RHX::Matrix4x4 JointWorldAt(const std::string& joint, std::uint32_t timeMs);
RHX::Matrix4x4 JointBase(const std::string& joint);

// Writes the scene into folder (created as needed; files already there are
// overwritten). False with a reason when a file cannot be written.
bool WriteScene(const std::string& folder, std::string& error);

} // namespace korrad
