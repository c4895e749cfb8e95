/*
 * Fits one skinned mesh node to a joint budget, either by hanging it into the actor's tree or by
 * replacing it with one node per geometry piece. For a replacement, CopySettings runs on every new
 * node, MoveTracksAndChildren on the first alone, and the old node is deleted last.
 */
#include "world/rhx_actor_meshes.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_mesh3.h>

#include <utility>

namespace RHX {

namespace {

// Name, parent, tracks, children and geometry are not copied here; the caller or
// MoveTracksAndChildren sets them. A new per-node setting has to be added here to survive a split.
void CopySettings(const Mesh& from, Mesh& to)
{
    to.m_localMatrix = from.m_localMatrix;
    to.m_baseMatrix = from.m_baseMatrix;
    to.m_worldMatrix = from.m_worldMatrix;
    to.m_prevWorldMatrix = from.m_prevWorldMatrix;
    to.m_scale = from.m_scale;
    to.m_visible = from.m_visible;
    to.m_alpha = from.m_alpha;
    to.m_flags = from.m_flags;
    to.m_material = from.m_material;
    to.m_materials[0] = from.m_materials[0];
    to.m_materials[1] = from.m_materials[1];
    to.m_fileName = from.m_fileName;
    to.m_colour = from.m_colour;
    to.m_envMapIndex = from.m_envMapIndex;
}

// Tracks are swapped, not copied, so that each keeps a single holder when the old node is deleted.
void MoveTracksAndChildren(Mesh& from, Mesh& to)
{
    std::swap(from.m_scaleTrack, to.m_scaleTrack);
    std::swap(from.m_positionTrack, to.m_positionTrack);
    std::swap(from.m_orientationTrack, to.m_orientationTrack);
    std::swap(from.m_visibilityTrack, to.m_visibilityTrack);
    std::swap(from.m_alphaTrack, to.m_alphaTrack);
    for (Node* child : from.m_children) {
        child->m_parent = &to;
        to.m_children.push_back(child);
    }
    // Cleared so that the old node no longer refers to children that now belong to the new one.
    from.m_children.clear();
}

} // namespace

void FitSkinnedMeshToBudget(Mesh* node, Node* parent, Actor& actor, std::uint32_t budget,
                            MeshFactory& factory, std::vector<Mesh3*>& geometries)
{
    Mesh3* geometry = node->m_mesh;
    if (!geometry || geometry->m_jointIndices.empty())
        return;
    if (budget >= static_cast<std::uint32_t>(Mesh3::kMaxJoints)) {
        // A node that already has a parent keeps its name and place.
        if (!node->m_parent && actor.m_root) {
            node->m_name = "added skinned mesh";
            node->m_parent = actor.m_root;
            actor.m_root->m_children.push_back(node);
        }
        return;
    }
    std::vector<Mesh3*> pieces;
    geometry->SplitByJointLimit(factory, pieces, budget);
    // The parent must let go of the node before it is deleted below, or its child list would keep
    // a dangling pointer.
    if (node->m_parent)
        node->m_parent->RemoveChild(node);
    Node* home = parent ? parent : actor.m_root;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Mesh3* piece = pieces[i];
        geometries.push_back(piece);
        Mesh* copy = new Mesh(piece->m_name + "_node", home, &actor);
        CopySettings(*node, *copy);
        copy->m_mesh = piece;
        copy->m_meshes[0] = piece;
        // Giving the tracks and children to one piece keeps them from being held twice.
        if (i == 0)
            MoveTracksAndChildren(*node, *copy);
    }
    delete node;
}

} // namespace RHX
