// Skinned actor meshes fitted to the joint budgets, and the soot emitters an
// actor adds under its emitters. The emitter factory is the deliverable's:
// this suite supplies one, which makes wave-driven emitters while
// g_makeWaveEmitters is set.

#include "rhx_test_support.h"

#include <rhx/rhx_actor.h>
#include "world/rhx_actor_meshes.h"
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_mesh.h>
#include "world/rhx_wave_emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The factory below reads this on each call. Put it back to false after use, or soot emitters made
// later would be wave-driven too.
bool g_makeWaveEmitters = false;

using PlainFactory = rhxtest::PlainMeshFactory;

// A strip of quads whose vertex k is bound to joint k / 2: 2 * joints
// vertices and joints joints, all children of the actor's root.
void SkinnedStrip(RHX::Mesh3& g, RHX::Actor& actor, int joints)
{
    // Each joint has a column of two vertices: k = 5 lands at (2, 1, 0) with its whole weight on
    // joint 2. The index is stored in eight bits, so joints may not exceed 256.
    for (int k = 0; k < 2 * joints; ++k) {
        g.m_vertexVectors[0].emplace_back(float(k / 2), float(k % 2), 0.0f);
        g.m_jointWeights.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
        g.m_jointIndices.insert(g.m_jointIndices.end(), {static_cast<std::uint8_t>(k / 2), 0, 0, 0});
    }
    // The joints hang under actor.m_root, so the caller must set the root first. Their order
    // matches the indices above: m_joints[j] is joint j.
    for (int j = 0; j < joints; ++j)
        g.m_joints.push_back(new RHX::Node("joint" + std::to_string(j), RHX::NODE, actor.m_root, &actor));
    // One triangle per neighbouring pair of joints: q = 1 gives {2, 4, 3}, two corners on joint 1
    // and one on joint 2. The joints thus form an unbroken chain, with no gap at which to cut it.
    for (int q = 0; q + 1 < joints; ++q) {
        const auto a = static_cast<std::uint16_t>(2 * q);
        g.m_indices[0].insert(g.m_indices[0].end(),
                              {a, static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1)});
    }
}

} // namespace

RHX::AnimatedEmitter* RHX::AnimatedEmitter::Create(const std::string& name, int type, RHX::Node* parent,
                                                   RHX::Actor* owner)
{
    if (g_makeWaveEmitters)
        return new RHX::_emitter(name, type, parent, owner);
    return new RHX::AnimatedEmitter(name, type, parent, owner);
}

// Four joints fit a budget of 32, so neither mesh is cut. The skinned one, which has no parent, is
// renamed and appended to the root's children after the joints and the hat; the one without joints
// keeps its name.
TEST(RhxActorMeshes, FullBudgetHangsAParentlessSkinnedMeshUnderTheRoot)
{
    RHX::Actor actor("xActor_man", true);
    actor.m_root = new RHX::Node("root", RHX::NODE, nullptr, &actor);
    RHX::Mesh3 skinned("meshes/man"), plain("meshes/hat");
    SkinnedStrip(skinned, actor, 4);
    auto* body = new RHX::Mesh("body", nullptr, &actor);
    body->m_mesh = &skinned;
    auto* hat = new RHX::Mesh("hat", actor.m_root, &actor);
    hat->m_mesh = &plain;
    PlainFactory factory;
    std::vector<RHX::Mesh3*> geometries;

    RHX::FitSkinnedMeshToBudget(body, nullptr, actor, 32, factory, geometries);
    RHX::FitSkinnedMeshToBudget(hat, actor.m_root, actor, 32, factory, geometries);
    EXPECT_EQ("added skinned mesh", body->GetName());
    EXPECT_EQ(actor.m_root, body->m_parent);
    EXPECT_EQ(body, actor.m_root->m_children.back());
    EXPECT_EQ("hat", hat->GetName());
    EXPECT_TRUE(geometries.empty());
}

// Twenty-four joints against a budget of 16 force a split into at least two pieces. The pieces
// take the old node's place under its parent, and what that node carried (flags, matrix, position
// track, child) must turn up on them.
TEST(RhxActorMeshes, SmallBudgetSplitsTheMeshIntoNodesOfAtMost16Joints)
{
    rhxtest::EngineFolders folders; // the pieces write their detail caches
    RHX::Actor actor("xActor_crowd", true);
    actor.m_root = new RHX::Node("root", RHX::NODE, nullptr, &actor);
    RHX::Mesh3 skinned("meshes/crowd");
    SkinnedStrip(skinned, actor, 24);
    auto* parent = new RHX::Node("hips", RHX::NODE, actor.m_root, &actor);
    auto* crowd = new RHX::Mesh("crowd", parent, &actor);
    crowd->m_mesh = &skinned;
    crowd->m_flags = 2;
    crowd->m_localMatrix.Translate(RHX::Vector3D(1, 2, 3));
    crowd->m_positionTrack = rhxtest::ConstantTrack(RHX::Vector4D(1, 2, 3, 1));
    auto* child = new RHX::Node("badge", RHX::NODE, crowd, &actor);
    PlainFactory factory;
    std::vector<RHX::Mesh3*> geometries;

    RHX::FitSkinnedMeshToBudget(crowd, parent, actor, 16, factory, geometries);
    ASSERT_GE(geometries.size(), 2u);
    // The loop below indexes both lists with i, so a mismatch has to stop the test. Equal sizes
    // also show that crowd is gone from its parent.
    ASSERT_EQ(geometries.size(), parent->m_children.size());
    ASSERT_EQ(geometries.size(), actor.m_meshes.size()); // the split node left the list
    for (std::size_t i = 0; i < geometries.size(); ++i) {
        auto* node = static_cast<RHX::Mesh*>(parent->m_children[i]);
        EXPECT_EQ(geometries[i]->m_name + "_node", node->GetName());
        EXPECT_EQ(geometries[i], node->m_mesh);
        EXPECT_LE(geometries[i]->m_joints.size(), 16u);
        EXPECT_EQ(2u, node->m_flags);
        // Element 13 is the y translation, 2 from Translate(1, 2, 3).
        EXPECT_EQ(2.0f, node->m_localMatrix[13]);
    }
    auto* first = static_cast<RHX::Mesh*>(parent->m_children[0]);
    EXPECT_NE(nullptr, first->m_positionTrack);
    // The child moves to the first piece, with its parent pointer updated, rather than going away
    // with the split node.
    EXPECT_EQ((std::vector<RHX::Node*>{child}), first->m_children);
    EXPECT_EQ(first, child->m_parent);
    // The new geometries belong to the caller, the nodes to the actor's tree.
    for (RHX::Mesh3* g : geometries)
        delete g;
}

TEST(RhxActorSoot, EverySecondKindEmitterGetsASootEmitter)
{
    rhxtest::EngineFolders folders;
    RHX::Actor actor("xActor_chimney", true);
    actor.m_root = new RHX::Node("root", RHX::NODE, nullptr, &actor);
    auto* smoke = new RHX::AnimatedEmitter("smoke", RHX::EMITTER2, actor.m_root, &actor);
    auto* fire = new RHX::AnimatedEmitter("fire", RHX::EMITTER2, actor.m_root, &actor);
    auto* old = new RHX::AnimatedEmitter("old", RHX::EMITTER, actor.m_root, &actor);
    fire->m_rateTrackName = "fire_rate";
    // The track in memory says 0.25 and the file says 0.75, so the value evaluated below shows
    // which of the two the soot emitter got.
    fire->SetRateTrack(rhxtest::ConstantTrack(RHX::Vector4D(0.25f, 0, 0, 1)));
    std::vector<unsigned char> bytes;
    std::unique_ptr<RHX::_key_node> onDisk(rhxtest::ConstantTrack(RHX::Vector4D(0.75f, 0, 0, 1)));
    RHX::SerializeKeyTree(onDisk.get(), bytes);
    // InitSootEmitters looks here for the track: its folder argument, then animations/, then the
    // emitter's m_rateTrackName.
    folders.dir().write("data/scene/animations/fire_rate", std::string(bytes.begin(), bytes.end()));

    g_makeWaveEmitters = true;
    actor.InitSootEmitters("scene/");
    g_makeWaveEmitters = false;

    ASSERT_EQ(1u, smoke->m_children.size());
    ASSERT_EQ(1u, fire->m_children.size());
    EXPECT_TRUE(old->m_children.empty());
    auto* sootOfSmoke = dynamic_cast<RHX::_emitter*>(smoke->m_children[0]);
    auto* sootOfFire = dynamic_cast<RHX::_emitter*>(fire->m_children[0]);
    ASSERT_NE(nullptr, sootOfSmoke);
    ASSERT_NE(nullptr, sootOfFire);
    EXPECT_EQ("soot", sootOfFire->GetName());
    EXPECT_EQ(RHX::EMITTER2, sootOfFire->GetType());
    EXPECT_EQ(1, sootOfFire->m_soot);
    EXPECT_FALSE(sootOfSmoke->HasRateTrack());
    ASSERT_TRUE(sootOfFire->HasRateTrack());
    RHX::Vector4D value;
    float base = 0.0f;
    RHX::_key_node::Evaluate(value, sootOfFire->GetRateTrack(), 0.0f, base, false);
    EXPECT_EQ(0.75f, value.x);
    // Three made by the test plus two soot emitters; old, of type EMITTER, added none.
    EXPECT_EQ(5u, actor.m_emitters.size());

    // A plain emitter from the factory keeps its settings; a rate track that
    // is not on disk reaches the caller.
    RHX::Actor other("xActor_well", true);
    // The root itself is an EMITTER2 here, so it must get a soot emitter just as a descendant
    // would. No file named gone is written.
    other.m_root = new RHX::AnimatedEmitter("steam", RHX::EMITTER2, nullptr, &other);
    static_cast<RHX::AnimatedEmitter*>(other.m_root)->m_rateTrackName = "gone";
    static_cast<RHX::AnimatedEmitter*>(other.m_root)->SetRateTrack(rhxtest::ConstantTrack(RHX::Vector4D()));
    EXPECT_THROW(other.InitSootEmitters("scene/"), RHX::FileNotExistsException);
    // The soot emitter is attached before its track is read, so it stays in the tree after the
    // throw.
    ASSERT_EQ(1u, other.m_root->m_children.size());
    EXPECT_EQ(nullptr, dynamic_cast<RHX::_emitter*>(other.m_root->m_children[0]));
}
