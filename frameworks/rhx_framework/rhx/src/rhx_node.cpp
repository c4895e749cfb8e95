/*
 * Builds a tree of nodes, each linked to its parent and, if its owner is an actor, registered
 * there too. Animate walks the tree from parent to child and writes world matrices, visibility and
 * alpha, with the frame carrying the parent's matrix and visibility down. The other walks read the
 * tree or the matrices Animate left behind. Deleting a node deletes its whole subtree.
 */
#include "rhx_node.h"

#include "rhx_actor.h"
#include "rhx_keytree.h"
#include "rhx_track.h"

#include <algorithm>

namespace RHX {

namespace {

Actor* OwnerActor(Object* owner)
{
    return owner && owner->GetType() == ACTOR ? static_cast<Actor*>(owner) : nullptr;
}

} // namespace

std::int32_t& Node::FlickerPosition()
{
    static std::int32_t position = 0;
    return position;
}

Node::Node(const std::string& name, ObjectType type, Node* parent, Object* owner)
    : Object(type, name), m_owner(owner)
{
    if (parent) {
        parent->m_children.push_back(this);
        m_parent = parent;
    }
    if (Actor* actor = OwnerActor(owner))
        actor->AddNode(this);
}

Node::~Node()
{
    delete m_positionTrack;
    delete m_orientationTrack;
    delete m_scaleTrack;
    delete m_visibilityTrack;
    delete m_alphaTrack;
    // The actor must still be alive here. The parent's list is not touched, so a node with a
    // parent has to go through RemoveChild before it is deleted, as the loop below does for the
    // children.
    if (Actor* actor = OwnerActor(m_owner))
        actor->RemoveNode(this);
    while (!m_children.empty()) {
        Node* child = m_children.front();
        RemoveChild(child);
        delete child;
    }
}

void Node::Animate(Node* node, bool previous, AnimationFrame& frame)
{
    Matrix4x4 m = node->m_localMatrix;
    Vector3D s = node->m_scale;
    // A scale track replaces m_scale rather than multiplying it, and only while the time is in its
    // range. It takes frame.time as it is; the tracks below take thousandths of it, so 1500
    // becomes 1.5.
    if (node->m_scaleTrack && node->m_scaleTrack->RangeCheck(frame.time) != -1)
        s = node->m_scaleTrack->GetScale(frame.time);
    m.Scale(s);

    const float t = static_cast<float>(frame.time) / 1000.0f;
    float base = 0.0f;
    if (node->m_visibilityTrack) {
        Vector4D value;
        _key_node::Evaluate(value, node->m_visibilityTrack, t, base, false);
        node->m_visible = value.x > 0.9f;
    } else {
        node->m_visible = frame.visible;
        // The flicker position is shared by all nodes, so the lights draw from one sequence; a
        // value below 0.25 hides the light for this call.
        if (node->m_type == LIGHT && static_cast<const Light*>(node)->m_flicker)
            node->m_visible = !(TableRandom(FlickerPosition()) < 0.25f);
    }
    if (node->m_alphaTrack) {
        Vector4D value;
        _key_node::Evaluate(value, node->m_alphaTrack, t, base, false);
        node->m_alpha = value.x;
    }
    // Only with both tracks present is the matrix rebuilt, and then it replaces m whole, local
    // matrix and scale included.
    if (node->m_positionTrack && node->m_orientationTrack) {
        Vector4D p;
        _key_node::Evaluate(p, node->m_positionTrack, t, base, false);
        Vector4D q;
        _key_node::Evaluate(q, node->m_orientationTrack, t, base, false);
        float degrees = 0.0f;
        Vector3D axis;
        Quaternion(q.w, q.x, q.y, q.z).ToAngleAxis(degrees, axis);
        Matrix4x4 r;
        r.Translate(Vector3D(p.x, p.y, p.z));
        r.Rotate(-degrees, axis, false);
        m = r;
    }

    // Siblings share this frame, so the parent's matrix and visibility must be put back after the
    // subtree is done.
    const Matrix4x4 savedMatrix = frame.matrix;
    const bool savedVisible = frame.visible;
    // A hidden parent overrides the node's own track or flicker, which hides the whole subtree.
    if (!frame.visible)
        node->m_visible = false;
    const Matrix4x4 w = m * frame.matrix;
    if (previous)
        node->m_prevWorldMatrix = w;
    else
        node->m_worldMatrix = w;
    frame.matrix = w;
    frame.visible = node->m_visible;
    for (Node* child : node->m_children)
        Animate(child, previous, frame);
    frame.matrix = savedMatrix;
    frame.visible = savedVisible;
}

// Leaves an existing scale track alone. Keys lie step apart from time 0, and x and z share one
// factor while y stays 1: with amount 0.2, a random value of 0.5 gives 0.5 * 0.2 + 0.8 = 0.9.
void Node::CreateScaleFlicker(std::uint32_t count, std::int32_t step, float amount)
{
    if (m_scaleTrack)
        return;
    auto* sequence = new KeyframeSequence;
    sequence->Allocate(static_cast<std::int32_t>(count), 3);
    std::int32_t position = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float r = TableRandom(position);
        const float s = r * amount + (1.0f - amount);
        const float value[3] = {s, 1.0f, s};
        sequence->SetKey(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i) * step, value);
    }
    m_scaleTrack = new AnimationTrack;
    m_scaleTrack->m_kind = AnimationTrack::SCALE;
    m_scaleTrack->m_sequence = sequence;
}

// Only unlinks: the caller must delete the child or attach it elsewhere. A node that is not in the
// list keeps its m_parent.
void Node::RemoveChild(Node* child)
{
    auto end = std::remove(m_children.begin(), m_children.end(), child);
    if (end != m_children.end()) {
        m_children.erase(end, m_children.end());
        child->m_parent = nullptr;
    }
}

// Depth first with the node itself before its children, so the first match in that order wins when
// names repeat.
Node* Node::FindNode(const std::string& name)
{
    if (m_name == name)
        return this;
    for (Node* child : m_children) {
        if (Node* found = child->FindNode(name))
            return found;
    }
    return nullptr;
}

void Node::CollectByType(std::vector<Node*>& list, ObjectType type)
{
    if (m_type == type)
        list.push_back(this);
    for (Node* child : m_children)
        child->CollectByType(list, type);
}

void Node::AppendWorldMatrix(std::vector<float>& out) const
{
    out.insert(out.end(), m_worldMatrix.m, m_worldMatrix.m + 16);
}

// Multiplies local matrices up to the root, node first, then parent, then grandparent. Tracks and
// m_scale play no part, so the result can differ from m_worldMatrix.
void Node::ComputeWorldFromLocals(Matrix4x4& out) const
{
    out = m_localMatrix;
    for (const Node* a = m_parent; a; a = a->m_parent)
        out = out * a->m_localMatrix;
}

// Appends the translation rows (elements 12 to 15) in pairs, parent then node; a root with two
// leaf children yields four entries. Animate must have filled the world matrices first.
void Node::CollectParentChildPositions(std::vector<Vector4D>& list) const
{
    if (m_parent) {
        const float* p = m_parent->m_worldMatrix.m;
        const float* n = m_worldMatrix.m;
        list.emplace_back(p[12], p[13], p[14], p[15]);
        list.emplace_back(n[12], n[13], n[14], n[15]);
    }
    for (const Node* child : m_children)
        child->CollectParentChildPositions(list);
}

} // namespace RHX
