// Scene-graph nodes: the per-frame update with its tracks, visibility rules
// and flickering lights, the frame record, searches, scale flicker, and the
// update's allocation-free promise.

#include "rhx_alloc_count.h"
#include "rhx_test_support.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_node.h>
#include "world/rhx_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks what one update of a node tree leaves in the nodes. A test builds a small tree, hangs
// constant or hand-filled tracks on it and runs AnimateRoot, which starts Node::Animate from a new
// frame record; it then reads world matrices, visibility and alpha from the nodes. Flickering
// lights also draw from a random position shared by all nodes, so those checks compare against its
// value at the start. Two tests read the allocation counter around the update, after all nodes and
// tracks have been built.
RHX::_key_node* Constant(RHX::Vector4D value)
{
    return rhxtest::ConstantTrack(value);
}

RHX::Matrix4x4 Translation(float x, float y, float z)
{
    RHX::Matrix4x4 m;
    m.Translate(RHX::Vector3D(x, y, z));
    return m;
}

void ExpectPoint(const RHX::Vector3D& expected, const RHX::Vector3D& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}

// Starts from a default matrix, so the root's world matrix is its own transform. With previous
// set, the result goes to m_prevWorldMatrix and m_worldMatrix is left alone.
void AnimateRoot(RHX::Node& root, std::int32_t time, bool previous = false)
{
    RHX::AnimationFrame frame(RHX::Matrix4x4(), time);
    RHX::Node::Animate(&root, previous, frame);
}

} // namespace

TEST(RhxNode, PositionAndOrientationTracksReplaceLocalMatrixOnlyTogether)
{
    // The quaternion (0, h, 0, h) stands for 90 degrees about y, as sine and cosine of the half
    // angle are both sqrt(0.5).
    const float h = std::sqrt(0.5f);
    struct Case {
        bool position, orientation;
        RHX::Vector3D image; // of the point (1, 0, 0)
    } const cases[] = {
        // Local matrix: scale 2 then a move by (5, 0, 0).
        {false, false, {7, 0, 0}},
        {true, false, {7, 0, 0}},
        {false, true, {7, 0, 0}},
        // Both: the turn by the negated angle (90 degrees about y: x goes to
        // +z), then the position; local matrix and scale are ignored.
        {true, true, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << c.orientation);
        RHX::Node node("n", RHX::NODE, nullptr, nullptr);
        node.m_localMatrix = Translation(5, 0, 0);
        node.m_scale = RHX::Vector3D(2, 2, 2);
        node.CreateScaleFlicker(10, 100, 0.5f);
        // Ten keys of three values, all 2, so time 250 between the keys at 200 and 300 also gives
        // 2. The expected 2 * 1 + 5 = 7 shows that the scale track replaces m_scale; multiplying
        // the two would give 9.
        node.m_scaleTrack->m_sequence->m_values.assign(30, 2.0f);
        if (c.position)
            node.m_positionTrack = Constant({1, 2, 3, 1});
        if (c.orientation)
            node.m_orientationTrack = Constant({0, h, 0, h});
        AnimateRoot(node, 250);
        // With both tracks, (1, 0, 0) turns into (0, 0, 1) and the position (1, 2, 3) is added,
        // which gives (1, 2, 4).
        ExpectPoint(c.image, node.m_worldMatrix.TransformPoint({1, 0, 0}));
    }
}

TEST(RhxNode, VisibilityTrackThresholdAndHiddenParents)
{
    struct Case {
        float value;
        bool visible;
    } const cases[] = {{0.9f, false}, {0.9000001f, true}, {0.0f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        RHX::Node node("n", RHX::NODE, nullptr, nullptr);
        node.m_visibilityTrack = Constant({c.value, 0, 0, 1});
        AnimateRoot(node, 0);
        EXPECT_EQ(c.visible, node.m_visible) << c.value;
    }

    RHX::Node root("root", RHX::NODE, nullptr, nullptr);
    root.m_visibilityTrack = Constant({0, 0, 0, 1});
    auto* child = new RHX::Node("child", RHX::NODE, &root, nullptr);
    // The child's own track says visible, yet the hidden root wins. The grandchild has no track
    // and takes the state passed down.
    child->m_visibilityTrack = Constant({1, 0, 0, 1});
    auto* grandchild = new RHX::Node("grandchild", RHX::NODE, child, nullptr);
    AnimateRoot(root, 0);
    EXPECT_FALSE(child->m_visible);
    EXPECT_FALSE(grandchild->m_visible);
}

TEST(RhxNode, FlickeringLightsDrawFromOneSequenceUnlessTracked)
{
    RHX::Light flicker("flicker", nullptr, nullptr);
    flicker.m_flicker = true;
    RHX::Light tracked("tracked", nullptr, nullptr);
    tracked.m_flicker = true;
    tracked.m_visibilityTrack = Constant({1, 0, 0, 1});

    // A reference to the live shared position, so it moves as lights are updated; start and
    // expected are copies.
    std::int32_t& position = RHX::Node::FlickerPosition();
    const std::int32_t start = position;
    std::int32_t expected = start;
    int hidden = 0;
    for (int i = 0; i < 200; ++i) {
        AnimateRoot(tracked, i);
        EXPECT_TRUE(tracked.m_visible);
        // The tracked light has drawn nothing although its flicker flag is set. The position has
        // moved by i, one step for each earlier update of the other light.
        EXPECT_EQ(start + i, position);
        AnimateRoot(flicker, i);
        // TableRandom advances expected just as the update advances the shared position, so both
        // read the same entry. A draw below 0.25 hides the light for this update.
        EXPECT_EQ(!(RHX::TableRandom(expected) < 0.25f), flicker.m_visible);
        hidden += flicker.m_visible ? 0 : 1;
    }
    // Both outcomes must occur, or the comparison above would have tried a single branch.
    EXPECT_GT(hidden, 0);
    EXPECT_LT(hidden, 200);
}

TEST(RhxNode, AlphaTrackAndPreviousWorldMatrix)
{
    RHX::Node root("root", RHX::NODE, nullptr, nullptr);
    root.m_localMatrix = Translation(1, 0, 0);
    auto* child = new RHX::Node("child", RHX::NODE, &root, nullptr);
    child->m_localMatrix = Translation(0, 2, 0);
    child->m_alphaTrack = Constant({0.25f, 0, 0, 1});

    AnimateRoot(root, 0, true);
    ExpectPoint({1, 2, 0}, child->m_prevWorldMatrix.TransformPoint({}));
    // The pass for the previous frame has not touched the current world matrix, which still maps
    // the origin to itself.
    ExpectPoint({0, 0, 0}, child->m_worldMatrix.TransformPoint({}));
    EXPECT_EQ(0.25f, child->m_alpha);
    AnimateRoot(root, 0);
    ExpectPoint({1, 2, 0}, child->m_worldMatrix.TransformPoint({}));

    std::vector<float> out;
    child->AppendWorldMatrix(out);
    ASSERT_EQ(16u, out.size());
    // The translation fills elements 12 to 14, so 13 is y.
    EXPECT_EQ(2.0f, out[13]);
    RHX::Matrix4x4 locals;
    // Multiplies up through the parents' local matrices and needs no earlier update.
    child->ComputeWorldFromLocals(locals);
    ExpectPoint({1, 2, 0}, locals.TransformPoint({}));
    std::vector<RHX::Vector4D> positions;
    root.CollectParentChildPositions(positions);
    // One parent and child pair gives two positions; the root has no parent and adds no pair of
    // its own.
    ASSERT_EQ(2u, positions.size());
    EXPECT_EQ(RHX::Vector4D(1, 0, 0, 1), positions[0]);
    EXPECT_EQ(RHX::Vector4D(1, 2, 0, 1), positions[1]);
}

TEST(RhxNode, FrameRecordIsRestoredAndUpdateAllocatesNothing)
{
    RHX::Node root("root", RHX::NODE, nullptr, nullptr);
    auto* a = new RHX::Node("a", RHX::NODE, &root, nullptr);
    a->m_positionTrack = Constant({1, 2, 3, 1});
    a->m_orientationTrack = Constant({0, 0, 0, 1});
    auto* b = new RHX::Light("b", a, nullptr);
    b->m_flicker = true;
    new RHX::Node("c", RHX::NODE, b, nullptr);
    // All tracks are built before the counter is read, since building them allocates.
    root.CreateScaleFlicker(100, 5, 0.1f);

    RHX::AnimationFrame frame(Translation(4, 5, 6), 120);
    // A moved matrix and a false flag differ from the defaults, so a record that was reset instead
    // of restored would be noticed.
    frame.visible = false;
    const RHX::AnimationFrame before = frame;
    const std::size_t allocations = rhxtest::AllocationCount();
    RHX::Node::Animate(&root, false, frame);
    // The same record serves a second pass, which works because the first put back what it changed
    // on the way down.
    RHX::Node::Animate(&root, true, frame);
    EXPECT_EQ(allocations, rhxtest::AllocationCount());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(before.matrix[i], frame.matrix[i]);
    EXPECT_FALSE(frame.visible);
    EXPECT_EQ(120, frame.time);
}

TEST(RhxNode, DeepChainsAreWalkedWithoutRecursion)
{
    // Far deeper than a recursive walk's stack allows: every walk and the
    // destructor must keep their own list of pending nodes.
    const int depth = 100000;
    // Made with new, so the destructor runs on the whole chain inside the test.
    auto* root = new RHX::Node("n0", RHX::NODE, nullptr, nullptr);
    RHX::Node* last = root;
    for (int i = 1; i <= depth; ++i) {
        last = new RHX::Node("n" + std::to_string(i), RHX::NODE, last, nullptr);
        last->m_localMatrix = Translation(1, 0, 0);
    }
    AnimateRoot(*root, 0);
    // The root stays at the origin and each of the 100000 nodes below moves by 1 in x. Whole
    // numbers of this size are exact in a float, so no rounding builds up.
    ExpectPoint({float(depth), 0, 0}, last->m_worldMatrix.TransformPoint({}));
    // Depth counts the steps up to the root, which itself has depth 0.
    EXPECT_EQ(std::size_t(depth), last->Depth());
    EXPECT_EQ(last, root->FindNode("n" + std::to_string(depth)));
    EXPECT_EQ(nullptr, root->FindNode("absent"));
    std::vector<RHX::Node*> nodes;
    root->CollectByType(nodes, RHX::NODE);
    EXPECT_EQ(std::size_t(depth) + 1, nodes.size());
    std::vector<RHX::Vector4D> positions;
    root->CollectParentChildPositions(positions);
    EXPECT_EQ(2 * std::size_t(depth), positions.size());
    delete root;
}

TEST(RhxNode, UpdateOfATreeAtTheLoadersDepthLimitAllocatesNothing)
{
    RHX::Node root("n0", RHX::NODE, nullptr, nullptr);
    RHX::Node* last = &root;
    for (std::size_t i = 1; i <= RHX::kMaxNodeDepth; ++i)
        last = new RHX::Node("n", RHX::NODE, last, nullptr);
    // A second child of the root makes the walk keep a sibling pending as well as the deepest
    // chain.
    new RHX::Node("side", RHX::NODE, &root, nullptr);
    ASSERT_EQ(RHX::kMaxNodeDepth, last->Depth());
    const std::size_t allocations = rhxtest::AllocationCount();
    AnimateRoot(root, 0);
    EXPECT_EQ(allocations, rhxtest::AllocationCount());
}

TEST(RhxNode, TreeSearchesAndChildren)
{
    RHX::Node root("x", RHX::NODE, nullptr, nullptr);
    auto* a = new RHX::Node("a", RHX::NODE, &root, nullptr);
    auto* first = new RHX::Light("dup", a, nullptr);
    auto* second = new RHX::Node("dup", RHX::NODE, &root, nullptr);
    EXPECT_EQ(&root, root.FindNode("x"));
    // The search finishes a subtree before it goes to the next sibling, so the one below a comes
    // before the root's own child of that name.
    EXPECT_EQ(first, root.FindNode("dup"));
    EXPECT_EQ(second, second->FindNode("dup"));
    // Names are compared with case.
    EXPECT_EQ(nullptr, root.FindNode("DUP"));

    std::vector<RHX::Node*> nodes;
    root.CollectByType(nodes, RHX::NODE);
    // The start node is included, the order is parent before children, and the Light is left out
    // because its type differs.
    EXPECT_EQ((std::vector<RHX::Node*>{&root, a, second}), nodes);

    RHX::Node stranger("s", RHX::NODE, nullptr, nullptr);
    // Removing a node that is not a child changes nothing.
    root.RemoveChild(&stranger);
    EXPECT_EQ(2u, root.m_children.size());
    root.RemoveChild(a);
    EXPECT_EQ(std::vector<RHX::Node*>{second}, root.m_children);
    // A removed child is detached but not destroyed, so the caller has to delete it.
    EXPECT_EQ(nullptr, a->m_parent);
    delete a;
}

TEST(RhxNode, ScaleFlickerTrack)
{
    RHX::Node node("glow", RHX::NODE, nullptr, nullptr);
    node.CreateScaleFlicker(22600, 5, 0.1f);
    RHX::AnimationTrack* track = node.m_scaleTrack;
    ASSERT_NE(nullptr, track);
    EXPECT_EQ(RHX::AnimationTrack::SCALE, track->m_kind);
    ASSERT_EQ(22600, track->m_sequence->m_count);
    // Keys start at time 0 and are 5 apart: 22599 * 5 = 112995.
    EXPECT_EQ(112995, track->m_sequence->m_times.back());
    std::int32_t position = 0;
    for (int i = 0; i < 3; ++i) {
        // One draw per key, starting from entry 0 of the table: a draw of 0.5 with strength 0.1
        // gives 0.95. The value goes to x and z, while y stays 1.
        const float s = RHX::TableRandom(position) * 0.1f + 0.9f;
        EXPECT_EQ(s, track->m_sequence->m_values[3 * i]);
        EXPECT_EQ(1.0f, track->m_sequence->m_values[3 * i + 1]);
        EXPECT_EQ(s, track->m_sequence->m_values[3 * i + 2]);
    }
    // A node that already has a scale track keeps it, and the new arguments are ignored.
    node.CreateScaleFlicker(2, 1, 1.0f);
    EXPECT_EQ(track, node.m_scaleTrack);
    EXPECT_EQ(22600, node.m_scaleTrack->m_sequence->m_count);
}

TEST(RhxNode, ScaleTrackOutsideItsKeys)
{
    RHX::Node node("n", RHX::NODE, nullptr, nullptr);
    node.m_scale = RHX::Vector3D(3, 3, 3);
    node.m_scaleTrack = new RHX::AnimationTrack;
    node.m_scaleTrack->m_kind = RHX::AnimationTrack::SCALE;
    node.m_scaleTrack->m_sequence = new RHX::KeyframeSequence;
    // Two keys of three floats each.
    node.m_scaleTrack->m_sequence->Allocate(2, 3);
    const float k0[3] = {2, 2, 2}, k1[3] = {4, 4, 4};
    node.m_scaleTrack->m_sequence->SetKey(0, 100, k0);
    node.m_scaleTrack->m_sequence->SetKey(1, 200, k1);
    struct Case {
        std::int32_t t;
        float x;
    } const cases[] = {{99, 3}, {100, 2}, {150, 3}, {200, 4}, {5000, 4}};
    for (const Case& c : cases) {
        AnimateRoot(node, c.t);
        EXPECT_FLOAT_EQ(c.x, node.m_worldMatrix.TransformPoint({1, 0, 0}).x) << c.t;
    }
}
