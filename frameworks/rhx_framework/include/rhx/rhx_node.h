#pragma once
// The scene graph. Every named thing of a scene is an Object; everything
// with a place in the scene is a Node. A node owns its children (deleting a
// node deletes its subtree) and its tracks; it points to its parent and to
// its owner (the actor of its tree, or null) without owning them.
//
// Matrices follow the math kit: a node's world matrix is its local matrix
// times its parent's world matrix. Node::Animate recomputes a subtree
// top-down for a time in milliseconds; it allocates nothing for a tree up to
// kMaxNodeDepth levels deep and hands the frame record back as it got it, so
// one record serves every root.
//
// Trees come from downloaded scene files: every walk over a subtree (the
// update, the searches, the destructor) keeps its own list of pending nodes
// instead of recursing, so a tree of any depth costs heap, never stack.
//
// A node created with an owner of type ACTOR files itself in that actor's
// lists by the type code given here, and leaves them when destroyed.
//
// No locks: one thread builds or animates a scene at a time. Animating
// flickering lights advances one module-wide sequence position.

#include <rhx/rhx_math.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

// The deepest node below its tree's root that the scene loader builds (the
// root is level 0); the shipped scenes' skeletons reach level 5. Node::Animate
// walks trees up to this depth without allocating.
constexpr std::size_t kMaxNodeDepth = 256;

enum ObjectType : std::int32_t {
    MESH = 0,
    ACTOR = 1,
    LIGHT = 2,
    MATERIAL = 3,
    NODE = 4,
    EMITTER = 5,
    EMITTER2 = 6,
    KEYFRAME_SEQUENCE = 7,
    ANIMATION_TRACK = 8,
    ROOM = 9
};

class Object {
public:
    Object(ObjectType type, const std::string& name) : m_type(type), m_name(name) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectType GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }

    const ObjectType m_type;
    std::string m_name;
};

struct _key_node;
class AnimationTrack;

struct AnimationFrame {
    AnimationFrame(const Matrix4x4& matrix_, std::int32_t time_) : matrix(matrix_), time(time_) {}
    Matrix4x4 matrix;    // the parent's world matrix
    std::int32_t time;   // milliseconds
    bool visible = true; // the parent's visibility
};

class Node : public Object {
public:
    Node(const std::string& name, ObjectType type, Node* parent, Object* owner);
    ~Node() override;

    // Updates node and its subtree for frame.time: the world matrices (or,
    // with previous set, the previous-frame world matrices), visibility and
    // alpha. frame holds on return what it held on entry.
    static void Animate(Node* node, bool previous, AnimationFrame& frame);

    // Gives the node a scale track of count keys, step milliseconds apart,
    // values (s, 1, s) with s = r * amount + 1 - amount for table random
    // numbers r drawn from position 0; nothing when it has one already.
    void CreateScaleFlicker(std::uint32_t count, std::int32_t step, float amount);
    // Drops every entry equal to child (clearing its parent); no delete.
    void RemoveChild(Node* child);
    // Pre-order from this node; the first exact match or null.
    Node* FindNode(const std::string& name);
    // Levels between this node and the root of its tree (0 for a root).
    std::size_t Depth() const;
    // Pre-order; appends the nodes whose type code is type.
    void CollectByType(std::vector<Node*>& list, ObjectType type);
    // The 16 floats of the world matrix in storage order.
    void AppendWorldMatrix(std::vector<float>& out) const;
    // Local matrix times every ancestor's local matrix, up to the root.
    void ComputeWorldFromLocals(Matrix4x4& out) const;
    // For this node (when it has a parent) and each descendant in pre-order:
    // row 3 of the parent's world matrix, then row 3 of the node's.
    void CollectParentChildPositions(std::vector<Vector4D>& list) const;

    // The module-wide position of the flicker sequence (0 at load).
    static std::int32_t& FlickerPosition();

    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    Matrix4x4 m_baseMatrix; // inverse bind pose for skinning joints
    Matrix4x4 m_localMatrix;
    Matrix4x4 m_worldMatrix;
    Matrix4x4 m_prevWorldMatrix;
    Vector3D m_scale{1.0f, 1.0f, 1.0f};
    bool m_visible = true;
    float m_alpha = 0.0f;
    AnimationTrack* m_scaleTrack = nullptr;
    _key_node* m_positionTrack = nullptr;
    _key_node* m_orientationTrack = nullptr;
    _key_node* m_visibilityTrack = nullptr;
    _key_node* m_alphaTrack = nullptr;
    Object* m_owner = nullptr;
};

// Calls visit(n) for node and every node below it in pre-order (a node, then
// each child's subtree in child order) until visit returns false; false
// when it stopped early.
// NodeType is Node or const Node.
template <typename NodeType, typename Visit> bool VisitPreOrder(NodeType* node, Visit visit)
{
    std::vector<NodeType*> pending{node};
    while (!pending.empty()) {
        NodeType* n = pending.back();
        pending.pop_back();
        if (!visit(n))
            return false;
        pending.insert(pending.end(), n->m_children.rbegin(), n->m_children.rend());
    }
    return true;
}

} // namespace RHX
