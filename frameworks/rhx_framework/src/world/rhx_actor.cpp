/*
 * Keeps an actor's nodes sorted by type, derives its bounding box and frees what the actor and its
 * lights own. ListFor picks the list for both AddNode and RemoveNode; those lists only refer to
 * nodes, while the destructor deletes the tree through m_root. CalculateAABB reads world matrices,
 * so these must be current before it is called.
 */
#include <rhx/rhx_actor.h>

#include <rhx/rhx_keytree.h>

#include <algorithm>

namespace RHX {

Actor::Actor(const std::string& name, bool flag) : Object(ACTOR, name), m_flag(flag) {}

Actor::~Actor()
{
    delete m_shaderTrack;
    m_shaderTrack = nullptr;
    delete m_root;
}

std::vector<Node*>* Actor::ListFor(const Node* node)
{
    switch (node->GetType()) {
    case MESH:
        return &m_meshes;
    case LIGHT:
        return &m_lights;
    case EMITTER:
    case EMITTER2:
        return &m_emitters;
    default:
        return nullptr;
    }
}

void Actor::AddNode(Node* node)
{
    if (std::vector<Node*>* list = ListFor(node))
        list->push_back(node);
}

// Takes out the first entry only and does not delete the node; one added twice stays listed once.
void Actor::RemoveNode(Node* node)
{
    std::vector<Node*>* list = ListFor(node);
    if (!list)
        return;
    auto it = std::find(list->begin(), list->end(), node);
    if (it != list->end())
        list->erase(it);
}

// Walks the tree level by level and merges node positions, not mesh extents. Without a root the
// former box is kept.
void Actor::CalculateAABB()
{
    if (!m_root)
        return;
    m_box.Reset();
    const bool wideName =
        m_name.find("cave") != std::string::npos || m_name.find("decal") != std::string::npos;
    const bool trackName = m_name.find("track") != std::string::npos;
    std::vector<Node*> level{m_root};
    std::vector<Node*> next;
    while (!level.empty()) {
        for (Node* n : level) {
            const Vector3D p(n->m_worldMatrix[12], n->m_worldMatrix[13], n->m_worldMatrix[14]);
            // Nodes within one unit of the world origin are left out: (0.6, 0, 0.6) gives 0.72 and
            // is skipped, unless the actor's name contains "track".
            if (p.x * p.x + p.y * p.y + p.z * p.z > 1.0f) {
                const bool tracked =
                    n->m_positionTrack || n->m_scaleTrack || n->GetName().find("BB") != std::string::npos;
                // Nodes that are not meshes always count here; a mesh needs a position or scale
                // track, "BB" in its name, or an actor named as cave or decal.
                if (n->GetType() != MESH || tracked || wideName)
                    m_box.Merge(p);
            }
            if (trackName)
                m_box.Merge(p);
            next.insert(next.end(), n->m_children.begin(), n->m_children.end());
        }
        level.swap(next);
        next.clear();
    }
    if (!m_box.IsEmpty())
        AABB::Expand(m_box, m_boxMinimum, m_boxScale);
}

// The centre stays fixed while each half extent is first enlarged, then scaled: 2 with minimum 1
// and scale 1.5 becomes 4.5.
void AABB::Expand(AABB& box, const Vector3D& m, const Vector3D& s)
{
    Vector3D h, c;
    box.GetHalfExtentAndCenter(h, c);
    h = h + m;
    h = Vector3D(h.x * s.x, h.y * s.y, h.z * s.z);
    box.SetHalfExtentAndCenter(h, c);
}

Light::Light(const std::string& name, Node* parent, Object* owner)
    : Node(name, LIGHT, parent, owner), m_nameCopy(name)
{
}

Light::~Light()
{
    delete m_intensityTrack;
}

} // namespace RHX
