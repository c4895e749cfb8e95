#pragma once
// Skinned mesh nodes of an actor fitted to the scene's joint budget.
//
// Budget 32 (kMaxJoints, the normal setting): a skinned mesh node without a
// parent is named "added skinned mesh" and becomes the last child of the
// actor's root node, so that the tree owns it.
//
// Budget 16: the geometry is cut into pieces of at most 16 joints each
// (Mesh3::SplitByJointLimit through the factory); every piece is appended to
// geometries (which own them) and placed in a new mesh node named after the
// piece + "_node", under the given parent (the actor's root when there is
// none) and the actor. A new node copies the split node's matrices, scale,
// visibility, alpha, flags, materials, file name, colour and environment-map
// index; the split node's tracks and children move to the first new node, so
// nothing is shared or lost. The split node is then deleted.

#include <cstdint>
#include <vector>

namespace RHX {

class Actor;
class Mesh;
class Mesh3;
class MeshFactory;
class Node;

// Does nothing for a node whose current geometry is not skinned. With
// budget 16 node is deleted: the caller must not use it afterwards.
void FitSkinnedMeshToBudget(Mesh* node, Node* parent, Actor& actor, std::uint32_t budget,
                            MeshFactory& factory, std::vector<Mesh3*>& geometries);

} // namespace RHX
