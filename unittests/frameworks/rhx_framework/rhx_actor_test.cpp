// Actors and lights: the lists the nodes file themselves in, the box rules
// of the actor, and light defaults.

#include <rhx/rhx_actor.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_mesh.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts destroyed CountedNode objects only; a Mesh or Light leaves it unchanged. It outlives a
// test, so the test that uses it resets it first.
int g_destroyed = 0;

class CountedNode : public RHX::Node {
public:
    using RHX::Node::Node;
    ~CountedNode() override { ++g_destroyed; }
};

RHX::Matrix4x4 At(float x, float y, float z)
{
    RHX::Matrix4x4 m;
    m.Translate(RHX::Vector3D(x, y, z));
    return m;
}

} // namespace

// A node enters its actor's list for its type on construction, at whatever depth, and leaves it on
// destruction. Deleting a node takes its subtree along.
TEST(RhxActor, NodesFileThemselvesByType)
{
    g_destroyed = 0;
    {
        RHX::Actor actor("actor", true);
        actor.m_root = new CountedNode("root", RHX::NODE, nullptr, &actor);
        auto* mesh = new RHX::Mesh("mesh", actor.m_root, &actor);
        auto* light = new RHX::Light("light", mesh, &actor);
        auto* emitter = new CountedNode("e", RHX::EMITTER, actor.m_root, &actor);
        auto* emitter2 = new CountedNode("e2", RHX::EMITTER2, emitter, &actor);
        new CountedNode("joint", RHX::NODE, light, &actor);
        EXPECT_EQ(std::vector<RHX::Node*>{mesh}, actor.m_meshes);
        EXPECT_EQ(std::vector<RHX::Node*>{light}, actor.m_lights);
        EXPECT_EQ((std::vector<RHX::Node*>{emitter, emitter2}), actor.m_emitters);

        // RemoveChild detaches without deleting, so the delete that follows is the caller's job.
        mesh->RemoveChild(light);
        delete light; // and its joint
        EXPECT_TRUE(actor.m_lights.empty());
        // The joint alone counts, since Light is not a CountedNode.
        EXPECT_EQ(1, g_destroyed);
        actor.m_root->RemoveChild(emitter);
        delete emitter;
        EXPECT_TRUE(actor.m_emitters.empty());
        // The joint, then emitter and the emitter2 below it.
        EXPECT_EQ(3, g_destroyed);
        EXPECT_EQ(std::vector<RHX::Node*>{mesh}, actor.m_meshes);
    }
    // The root is the fourth; mesh is not counted.
    EXPECT_EQ(4, g_destroyed); // the actor deleted its tree
}

// The rows fix two rules. A plain node is merged when farther than 1 from the origin: (0.6, 0.6,
// 0.6) is in, at about 1.04. A mesh at distance 2 stays out unless it has a track, is named like
// meshBB1, or sits in an actor named like cave1, wall_decal or a_track; the Cave row shows that
// case matters. A nearer plain node gets in under a_track but not under cave1.
TEST(RhxActor, BoxRules)
{
    struct Case {
        const char* actor;
        RHX::ObjectType type;
        const char* node;
        bool tracked;
        RHX::Vector3D at;
        bool merged;
    } const cases[] = {
        {"a", RHX::NODE, "joint", false, {2, 0, 0}, true},
        {"a", RHX::NODE, "joint", false, {1, 0, 0}, false}, // distance exactly 1
        {"a", RHX::NODE, "joint", false, {0.6f, 0.6f, 0.6f}, true},
        {"a", RHX::MESH, "mesh", false, {2, 0, 0}, false},
        {"a", RHX::MESH, "meshBB1", false, {2, 0, 0}, true},
        {"a", RHX::MESH, "mesh", true, {2, 0, 0}, true},
        {"cave1", RHX::MESH, "mesh", false, {2, 0, 0}, true},
        {"wall_decal", RHX::MESH, "mesh", false, {2, 0, 0}, true},
        {"a_track", RHX::MESH, "mesh", false, {2, 0, 0}, true},
        {"a_track", RHX::NODE, "joint", false, {0.5f, 0, 0}, true},
        {"cave1", RHX::NODE, "joint", false, {0.5f, 0, 0}, false},
        {"Cave", RHX::MESH, "mesh", false, {2, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.actor << " " << c.node << " " << c.at.x);
        RHX::Actor actor(c.actor, true);
        // The root sits at the origin and is never merged outside "track".
        actor.m_root = new RHX::Node("root", RHX::NODE, nullptr, &actor);
        RHX::Node* n = c.type == RHX::MESH ? new RHX::Mesh(c.node, actor.m_root, &actor)
                                           : new RHX::Node(c.node, c.type, actor.m_root, &actor);
        n->m_localMatrix = At(c.at.x, c.at.y, c.at.z);
        if (c.tracked)
            n->CreateScaleFlicker(1, 1, 0.0f);
        // Animate has to run after the local matrices are set and before the box is taken, because
        // it carries those matrices down the tree.
        RHX::AnimationFrame frame(RHX::Matrix4x4(), 0);
        RHX::Node::Animate(actor.m_root, false, frame);
        actor.CalculateAABB();
        if (!c.merged) {
            EXPECT_TRUE(actor.m_box.IsEmpty());
            continue;
        }
        ASSERT_FALSE(actor.m_box.IsEmpty());
        RHX::Vector3D h, centre;
        actor.m_box.GetHalfExtentAndCenter(h, centre);
        if (std::string(c.actor).find("track") != std::string::npos)
            continue; // the root is merged too
        // Only one point was merged, so the centre is the node itself and the half extent is pure
        // padding.
        EXPECT_FLOAT_EQ(c.at.x, centre.x);
        EXPECT_NEAR(0.12f, h.x, 1e-6f); // (0 + 0.1) * 1.2
        EXPECT_NEAR(0.12f, h.z, 1e-6f);
    }
}

TEST(RhxActor, BoxOfSeveralLevelsAndWithoutRoot)
{
    RHX::Actor lonely("lonely", false);
    lonely.CalculateAABB();
    EXPECT_TRUE(lonely.m_box.IsEmpty());

    RHX::Actor actor("a_track", true);
    actor.m_root = new RHX::Node("root", RHX::NODE, nullptr, &actor);
    auto* mid = new RHX::Node("mid", RHX::NODE, actor.m_root, &actor);
    mid->m_localMatrix = At(0, 3, 0);
    auto* leaf = new RHX::Node("leaf", RHX::NODE, mid, &actor);
    leaf->m_localMatrix = At(0, 0, -4);
    RHX::AnimationFrame frame(RHX::Matrix4x4(), 0);
    RHX::Node::Animate(actor.m_root, false, frame);
    // A minimum of 0 and a scale of 1 take out the padding, so the limits can be compared exactly.
    actor.m_boxMinimum = RHX::Vector3D(0, 0, 0);
    actor.m_boxScale = RHX::Vector3D(1, 1, 1);
    actor.CalculateAABB();
    // The merged points are (0, 0, 0), (0, 3, 0) and (0, 3, -4), the leaf being placed relative to
    // mid.
    EXPECT_EQ(0.0f, actor.m_box.GetMinimum().y);
    EXPECT_EQ(3.0f, actor.m_box.GetMaximum().y);
    EXPECT_EQ(-4.0f, actor.m_box.GetMinimum().z);
    EXPECT_EQ(0.0f, actor.m_box.GetMaximum().z);
}

TEST(RhxLight, Defaults)
{
    RHX::Actor actor("a", true);
    // The light lives on the stack without a parent, yet still files itself with the actor.
    // Declared after the actor, it is destroyed first, while the list it must leave still exists.
    RHX::Light light("pCone1", nullptr, &actor);
    EXPECT_EQ(RHX::LIGHT, light.GetType());
    EXPECT_EQ(1.0f, light.m_intensity);
    EXPECT_EQ(-1.0f, light.m_radius);
    EXPECT_EQ(1.0f, light.m_colour.y);
    EXPECT_EQ(RHX::Light::LIGHT_TYPE_OMNI, light.m_lightType);
    // Pins the number behind the enumerator, so a renumbering fails here.
    EXPECT_EQ(130, light.m_lightType);
    EXPECT_EQ(180.0f, light.m_fov);
    EXPECT_FALSE(light.m_castShadow || light.m_glow || light.m_lensFlare || light.m_flicker || light.m_cone);
    EXPECT_EQ(nullptr, light.m_intensityTrack);
    EXPECT_EQ("pCone1", light.m_nameCopy);
    EXPECT_EQ(&actor, light.m_owner);
    EXPECT_EQ(std::vector<RHX::Node*>{&light}, actor.m_lights);
}
