#pragma once
// Actors and lights. An actor is a separately animated group of the scene:
// it owns one node tree under its root node and files the tree's mesh
// nodes, lights and emitters in three lists as the nodes are created (the
// node constructor and destructor call AddNode and RemoveNode). Its box is
// recomputed from the current world positions of its nodes.
//
// A light is a node of type LIGHT with the parameters of its light file.
// The flicker flag makes Node::Animate hide it at random unless it has a
// visibility track.

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_node.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

struct _key_node;

class Actor : public Object {
public:
    Actor(const std::string& name, bool flag);
    ~Actor() override; // frees the shader track, then deletes the tree

    // By the node's type code: MESH, LIGHT, EMITTER/EMITTER2; others ignored.
    void AddNode(Node* node);
    // Erases the first entry equal to node from the list of its type.
    void RemoveNode(Node* node);
    // Reset, then breadth-first over the tree: a node further than 1 from
    // the origin is merged unless it is a mesh node without a position or
    // scale track and without "BB" in its name in an actor whose name holds
    // neither "cave" nor "decal"; every node is merged in an actor whose
    // name holds "track". Then the box is expanded by the minimum and scale.
    // A box that merged nothing stays empty. Without a root: unchanged.
    void CalculateAABB();
    // Under every emitter of type EMITTER2 in the tree (collected first), a
    // new emitter "soot" of that type from AnimatedEmitter::Create, with the
    // soot preset when it is wave-driven and, when the emitter has a rate
    // track, the track read again from path + "animations/" + its name (a
    // missing file throws the file layer's exception).
    void InitSootEmitters(const char* path);

    Vector3D m_boxMinimum{0.1f, 0.1f, 0.1f};
    Vector3D m_boxScale{1.2f, 1.2f, 1.2f};
    AABB m_box;
    Node* m_root = nullptr;
    bool m_flag;
    _key_node* m_shaderTrack = nullptr;
    std::uint32_t m_number = 0;
    std::vector<Node*> m_meshes;
    std::vector<Node*> m_lights;
    std::vector<Node*> m_emitters;
    std::int32_t m_shaderIndex = 0;

private:
    std::vector<Node*>* ListFor(const Node* node);
};

class Light : public Node {
public:
    enum Type : std::int32_t { LIGHT_TYPE_PARALLEL = 129, LIGHT_TYPE_OMNI = 130, LIGHT_TYPE_SPOT = 131 };

    Light(const std::string& name, Node* parent, Object* owner);
    ~Light() override; // frees the intensity track

    // Defined by the deliverable that holds the scene loader.
    static Light* Create(const std::string& name, Node* parent, Actor* actor);

    float m_intensity = 1.0f;
    float m_radius = -1.0f;
    Vector3D m_colour{1.0f, 1.0f, 1.0f};
    std::int32_t m_lightType = LIGHT_TYPE_OMNI;
    float m_fov = 180.0f;
    bool m_castShadow = false;
    bool m_glow = false;
    bool m_lensFlare = false;
    bool m_flicker = false;
    bool m_cone = false;
    _key_node* m_intensityTrack = nullptr;
    std::string m_nameCopy;
};

} // namespace RHX
