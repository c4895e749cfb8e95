#pragma once
// The lines of a scene's rooms, actors and cube-links files as records, and
// the actor name rules. The readers are pure (text in, records out) and take
// any text: lines are cut at 4095 bytes (the rest reads as the next line),
// tokens are white-space separated, a token a line lacks reads as empty
// text or 0, reals are read with zo::atof and unsigned integers as strtoul
// reads them, both in the classic locale. A blank line (no token) is never
// a record.
//
// rooms.txt: node name, room name, geometry name, material name, 16 reals
// of the local matrix and, for scene versions 4 and later, the flag word.
//
// actors.txt: a line whose first byte is NUL (no characters) ends the file. An actor line has
// a first token that contains "xActor" and "_" as its second: actor name,
// "_", kind and, for versions 4 and later, a number. Every other line is a
// node line: name, parent name, kind ("_", "mesh", "skinned_mesh",
// "bezier_mesh", "light", "emitter" or another word), a file name for the
// mesh kinds, lights and emitters, a material name for the mesh kinds, then
// the local and the base matrix (16 reals each).
//
// cubelinks.txt: environment-map name, node name.

#include <rhx/rhx_math.h>
#include "base/rhx_line_bounds.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Actor;

// The fixed actor name of the sibling scene whose actor gets the box
// minimum (0.5, 0.5, 0.5).
extern const char* const kSiblingSceneActorName;

struct RoomLine {
    std::string node;
    std::string room;
    std::string geometry;
    std::string material;
    Matrix4x4 local;
    std::uint32_t flags = 0;
};

struct ActorFileLine {
    enum Kind : std::int32_t { kActor, kPlain, kMesh, kSkinnedMesh, kBezierMesh, kLight, kEmitter };
    bool actor = false; // an actor line
    std::string name;
    std::string parent;   // node lines
    Kind kind = kPlain;   // node lines; any unknown word is kPlain
    std::string file;     // mesh kinds, lights, emitters
    std::string material; // mesh kinds
    Matrix4x4 local;
    Matrix4x4 base;
    std::uint32_t number = 0; // actor lines, versions 4 and later
};

struct CubeLinkLine {
    std::string envMap;
    std::string node;
};

// Every line that holds a token; versionFour: the scene version is 4 or
// later. damaged, when given, counts the lines (numbered from 1) that hold
// a token but not the fields of a node (20, or 21 with the flag word) or a
// matrix number outside the float range.
std::vector<RoomLine> ParseRoomsFile(const std::string& text, bool versionFour, LineTally* damaged = nullptr);
std::vector<ActorFileLine> ParseActorsFile(const std::string& text, bool versionFour);
std::vector<CubeLinkLine> ParseCubeLinksFile(const std::string& text);

// Box minimum, box scale and flag from the actor's name, the rules tested
// in order: the sibling-scene name (minimum 0.5), "xActor_cave_shadow"
// (minimum (20, 4, 20), scale 1), "xActor_tracks_decals" and
// "xActor_korrad_decals" (minimum 200, flag false), "steam" and "dust" (flag
// false), "car" (scale 2).
void ApplyActorNameRules(Actor& actor);

} // namespace RHX
