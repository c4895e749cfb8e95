/*
 * Builds, updates, searches and deletes a tree of scene nodes linked by raw pointers. A parent
 * deletes its children with itself, and a node whose owner is an actor is also entered with that
 * actor until its destructor runs. Animate works downwards from a given node and stores a world
 * matrix and a visibility in each one. The collecting methods read those stored matrices, so their
 * results are as fresh as the last Animate call. Deletion and Animate keep their own stacks, so a
 * deep tree does not deepen the call stack.
 */
#include <rhx/rhx_node.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_keytree.h>
#include "world/rhx_track.h"

#include <algorithm>

namespace RHX {

namespace {

// An owner may be another kind of Object, so the type is tested before the cast. With null or
// another type the constructor and destructor skip the actor's bookkeeping.
Actor* OwnerActor(Object* owner)
{
    return owner && owner->GetType() == ACTOR ? static_cast<Actor*>(owner) : nullptr;
}

} // namespace

// One position shared by the flickering lights, returned by reference so that a draw can move it
// on and a caller can set it.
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
    if (Actor* actor = OwnerActor(m_owner))
        actor->RemoveNode(this);
    if (m_children.empty())
        return;
    // The subtree is deleted in pre-order; each node leaves the tree first,
    // so no destructor reaches a child and the depth costs no stack.
    std::vector<Node*> pending(m_children.rbegin(), m_children.rend());
    m_children.clear();
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        n->m_parent = nullptr;
        // Reversed because the list is read from its back: with children A and B, A and all below
        // it are deleted before B.
        pending.insert(pending.end(), n->m_children.rbegin(), n->m_children.rend());
        // Emptied before the delete, so that the nested destructor takes the early return and does
        // not delete the same children again.
        n->m_children.clear();
        delete n;
    }
}

namespace {

// The update of one node from its parent's world matrix and visibility.
void AnimateOne(Node* node, bool previous, std::int32_t time, const Matrix4x4& parentMatrix,
                bool parentVisible)
{
    Matrix4x4 m = node->m_localMatrix;
    Vector3D s = node->m_scale;
    // Before the track's first key the node's own scale holds; after the last key the track still
    // decides.
    if (node->m_scaleTrack && node->m_scaleTrack->RangeCheck(time) != -1)
        s = node->m_scaleTrack->GetScale(time);
    m.Scale(s);

    const float t = static_cast<float>(time) / 1000.0f;
    float base = 0.0f;
    if (node->m_visibilityTrack) {
        Vector4D value;
        _key_node::Evaluate(value, node->m_visibilityTrack, t, base, false);
        node->m_visible = value.x > 0.9f;
    } else {
        node->m_visible = parentVisible;
        // A light without a visibility track draws a new number each update and is dark when it is
        // below 0.25. The parent test further down still overrides a lit result.
        if (node->m_type == LIGHT && static_cast<const Light*>(node)->m_flicker)
            node->m_visible = !(TableRandom(Node::FlickerPosition()) < 0.25f);
    }
    if (node->m_alphaTrack) {
        Vector4D value;
        _key_node::Evaluate(value, node->m_alphaTrack, t, base, false);
        node->m_alpha = value.x;
    }
    // Both tracks are needed. Their matrix replaces m as a whole, so neither the local matrix nor
    // the scale applied above reaches the result.
    if (node->m_positionTrack && node->m_orientationTrack) {
        Vector4D p;
        _key_node::Evaluate(p, node->m_positionTrack, t, base, false);
        Vector4D q;
        _key_node::Evaluate(q, node->m_orientationTrack, t, base, false);
        float degrees = 0.0f;
        Vector3D axis;
        // The track yields x, y, z, w, while the constructor takes w first.
        Quaternion(q.w, q.x, q.y, q.z).ToAngleAxis(degrees, axis);
        Matrix4x4 r;
        r.Translate(Vector3D(p.x, p.y, p.z));
        r.Rotate(-degrees, axis, false);
        m = r;
    }

    if (!parentVisible)
        node->m_visible = false;
    (previous ? node->m_prevWorldMatrix : node->m_worldMatrix) = m * parentMatrix;
}

// The nodes whose children are being updated, each with its next child: a
// fixed array for the first kMaxNodeDepth levels, the heap below them.
class AnimatePath {
public:
    struct Entry {
        Node* node;
        std::size_t next;
    };
    bool Empty() const { return m_size == 0; }
    // The reference may point into m_deeper, so a later Push can invalidate it.
    Entry& Top() { return m_size <= kMaxNodeDepth ? m_levels[m_size - 1] : m_deeper.back(); }
    void Push(Node* node)
    {
        if (m_size < kMaxNodeDepth)
            m_levels[m_size] = Entry{node, 0};
        else
            m_deeper.push_back(Entry{node, 0});
        ++m_size;
    }
    void Pop()
    {
        // Tested before the decrement: m_deeper holds exactly the entries beyond the first
        // kMaxNodeDepth, and Push and Top split at the same size.
        if (m_size > kMaxNodeDepth)
            m_deeper.pop_back();
        --m_size;
    }

private:
    Entry m_levels[kMaxNodeDepth];
    std::vector<Entry> m_deeper;
    std::size_t m_size = 0;
};

} // namespace

// Depth first: a child with children of its own is pushed and finished before its next sibling is
// updated. With previous set, both the matrices read and those written are m_prevWorldMatrix, but
// m_visible and m_alpha are overwritten in either mode.
void Node::Animate(Node* node, bool previous, AnimationFrame& frame)
{
    // A child's inputs are its parent's results: the world matrix that the
    // parent just stored and the parent's visibility.
    AnimateOne(node, previous, frame.time, frame.matrix, frame.visible);
    AnimatePath path;
    if (!node->m_children.empty())
        path.Push(node);
    while (!path.Empty()) {
        AnimatePath::Entry& top = path.Top();
        if (top.next == top.node->m_children.size()) {
            path.Pop();
            continue;
        }
        Node* parent = top.node;
        // The index moves on before the push below, after which top may no longer be valid.
        Node* child = parent->m_children[top.next++];
        AnimateOne(child, previous, frame.time, previous ? parent->m_prevWorldMatrix : parent->m_worldMatrix,
                   parent->m_visible);
        if (!child->m_children.empty())
            path.Push(child);
    }
}

// Builds a track that varies x and z alike and leaves y at 1, with one key each step milliseconds.
// A node that already has a scale track keeps it. The count must be at least 1, since the range
// check reads key 0.
void Node::CreateScaleFlicker(std::uint32_t count, std::int32_t step, float amount)
{
    if (m_scaleTrack)
        return;
    auto* sequence = new KeyframeSequence;
    sequence->Allocate(static_cast<std::int32_t>(count), 3);
    std::int32_t position = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float r = TableRandom(position);
        // With amount 0.3 a draw of 0.5 gives 0.5 * 0.3 + 0.7 = 0.85.
        const float s = r * amount + (1.0f - amount);
        const float value[3] = {s, 1.0f, s};
        sequence->SetKey(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i) * step, value);
    }
    m_scaleTrack = new AnimationTrack;
    m_scaleTrack->m_kind = AnimationTrack::SCALE;
    // The track takes over the sequence and deletes it in its destructor.
    m_scaleTrack->m_sequence = sequence;
}

// Detaches without deleting, so the caller then owns the child. A node that is not in the list
// keeps its parent pointer.
void Node::RemoveChild(Node* child)
{
    auto end = std::remove(m_children.begin(), m_children.end(), child);
    if (end != m_children.end()) {
        m_children.erase(end, m_children.end());
        child->m_parent = nullptr;
    }
}

Node* Node::FindNode(const std::string& name)
{
    Node* found = nullptr;
    VisitPreOrder(this, [&](Node* n) {
        if (n->m_name == name)
            found = n;
        // False after a match ends the walk, so the first node in pre-order wins when names
        // repeat.
        return !found;
    });
    return found;
}

std::size_t Node::Depth() const
{
    std::size_t depth = 0;
    for (const Node* a = m_parent; a; a = a->m_parent)
        ++depth;
    return depth;
}

void Node::CollectByType(std::vector<Node*>& list, ObjectType type)
{
    VisitPreOrder(this, [&](Node* n) {
        if (n->m_type == type)
            list.push_back(n);
        return true;
    });
}

void Node::AppendWorldMatrix(std::vector<float>& out) const
{
    out.insert(out.end(), m_worldMatrix.m, m_worldMatrix.m + 16);
}

// Multiplies local matrices up to the root and ignores tracks and m_scale, so it needs no earlier
// Animate call and can differ from m_worldMatrix.
void Node::ComputeWorldFromLocals(Matrix4x4& out) const
{
    out = m_localMatrix;
    for (const Node* a = m_parent; a; a = a->m_parent)
        out = out * a->m_localMatrix;
}

// Adds two entries per node, the parent's position and then its own; a root adds none. The stored
// world matrices must be up to date.
void Node::CollectParentChildPositions(std::vector<Vector4D>& list) const
{
    VisitPreOrder(this, [&](const Node* n) {
        if (n->m_parent) {
            const float* p = n->m_parent->m_worldMatrix.m;
            const float* w = n->m_worldMatrix.m;
            list.emplace_back(p[12], p[13], p[14], p[15]);
            list.emplace_back(w[12], w[13], w[14], w[15]);
        }
        return true;
    });
}

} // namespace RHX
