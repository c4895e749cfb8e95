// Key trees and key-frame sequences: evaluation at and beyond the ends, the
// file layout pinned byte by byte, round trips through files written by the
// engine, and damaged files (every truncation, deep nesting).

#include "rhx_test_support.h"

#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_os.h>
#include "world/rhx_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets the fields a test chooses; duration, inverse duration and end value are derived later from
// the neighbouring key by PrepareKeyData, so a key made here is not ready for evaluation by
// itself.
RHX::_key_data Key(float time, int kind, RHX::Vector4D start)
{
    RHX::_key_data k;
    k.time = time;
    k.kind = kind;
    k.start = start;
    return k;
}

// A balanced tree over keys prepared as the engine prepares them.
std::unique_ptr<RHX::_key_node> Tree(std::vector<RHX::_key_data> keys)
{
    // Must come before Build, because evaluation needs the links to the next key. The vector was
    // taken by value, so the caller's keys stay unprepared and can be reused.
    RHX::PrepareKeyData(keys);
    RHX::_key_node* root = nullptr;
    RHX::_key_node::Build(root, keys.data(), 0, static_cast<int>(keys.size()));
    return std::unique_ptr<RHX::_key_node>(root);
}

// Evaluates at an absolute time: base starts at 0 on each call and its final value is dropped, and
// looping is off. Tests of looping call Evaluate directly so that they can keep base between
// calls.
float Eval(RHX::Vector4D& out, const RHX::_key_node* root, float t)
{
    float base = 0.0f;
    return RHX::_key_node::Evaluate(out, root, t, base, false);
}

// Compares by component, so a failure names the one that differs. A tolerance of 0 demands equal
// values.
void ExpectVector(const RHX::Vector4D& expected, const RHX::Vector4D& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

void WriteFile(const rhxtest::EngineFolders& folders, const std::string& name,
               const std::vector<unsigned char>& b)
{
    // The iterator pair carries the length, so zero bytes in the data do not cut the file short.
    folders.dir().write("data/" + name, std::string(b.begin(), b.end()));
}

// Builds an expected file image by appending raw values in the machine's own byte order, with no
// padding between them.
struct Bytes {
    std::vector<unsigned char> v;
    void F(float f) { Put(&f, 4); }
    void I(std::int32_t i) { Put(&i, 4); }
    void B(unsigned char c) { v.push_back(c); }
    void Put(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        v.insert(v.end(), b, b + n);
    }
};

} // namespace

// Keys at 0 and 2 evaluated at time 1 give f = 1 / 2 = 0.5. A scalar blends x alone, (1 + 3) / 2 =
// 2; the vector kinds blend x, y and z and leave w at 1; a constant copies all four components of
// the start value. The unknown kind 7 leaves the output untouched but still returns the fraction.
TEST(RhxKeyTree, EvaluatesKindsInsideAKey)
{
    const RHX::Vector4D a(1, 2, 3, 4), b(3, 6, 9, 8);
    struct Case {
        int kind;
        RHX::Vector4D expected; // at f = 0.5 from out = (0, 0, 0, 1)
    } const cases[] = {
        {RHX::KEY_CONSTANT, a},
        {RHX::KEY_SCALAR, {2, 0, 0, 1}},
        {RHX::KEY_VECTOR, {2, 4, 6, 1}},
        {RHX::KEY_VECTOR_CONTROL, {2, 4, 6, 1}},
        {7, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto tree = Tree({Key(0, c.kind, a), Key(2, c.kind, b)});
        // Relies on the default value (0, 0, 0, 1): the components a kind does not write are
        // expected to keep it.
        RHX::Vector4D out;
        EXPECT_FLOAT_EQ(0.5f, Eval(out, tree.get(), 1.0f));
        ExpectVector(c.expected, out);
    }
}

TEST(RhxKeyTree, ClampsBeforeTheFirstKeyAndEndsAtTheLast)
{
    auto tree = Tree({Key(1, RHX::KEY_VECTOR, {1, 1, 1, 1}), Key(2, RHX::KEY_VECTOR, {5, 5, 5, 1})});
    RHX::Vector4D out;
    // The time lies 4 before the first key, yet the fraction is held at 0 and does not go
    // negative, which would extrapolate below the start value.
    EXPECT_EQ(0.0f, Eval(out, tree.get(), -3.0f));
    ExpectVector({1, 1, 1, 1}, out);
    // Past the end key: its start value; without loop the fraction is 0.
    EXPECT_EQ(0.0f, Eval(out, tree.get(), 10.0f));
    ExpectVector({5, 5, 5, 1}, out);
}

// A time equal to the split belongs to the right side, so a key takes effect exactly at its own
// time. NaN fails every ordered comparison, and ending at key 0 shows that the left side is the
// fallback.
TEST(RhxKeyTree, SplitTimeDescendsRight)
{
    auto tree =
        Tree({Key(0, RHX::KEY_CONSTANT, {}), Key(1, RHX::KEY_CONSTANT, {}), Key(2, RHX::KEY_CONSTANT, {})});
    // Three keys: key 1 is the root's split.
    ASSERT_FLOAT_EQ(1.0f, tree->split);
    EXPECT_EQ(1.0f, RHX::_key_node::FindLeaf(tree.get(), 1.0f)->key->time);
    EXPECT_EQ(0.0f, RHX::_key_node::FindLeaf(tree.get(), 0.999f)->key->time);
    EXPECT_EQ(0.0f, RHX::_key_node::FindLeaf(tree.get(), std::nanf(""))->key->time);
}

// Restarting takes two calls. The first, at time 3 past the end key at 2, still delivers the end
// value 9, returns -1 as the signal and stores 3 in base. The second measures time from base, 3 -
// 3 = 0, and so lands on the first key. The caller must therefore keep base between calls.
TEST(RhxKeyTree, EndKeyWithLoopRestartsTheTrack)
{
    auto tree = Tree({Key(0, RHX::KEY_VECTOR, {1, 0, 0, 1}), Key(2, RHX::KEY_VECTOR, {9, 0, 0, 1})});
    RHX::Vector4D out;
    float base = 0.0f;
    EXPECT_EQ(-1.0f, RHX::_key_node::Evaluate(out, tree.get(), 3.0f, base, true));
    EXPECT_EQ(9.0f, out.x);
    EXPECT_EQ(3.0f, base);
    EXPECT_EQ(0.0f, RHX::_key_node::Evaluate(out, tree.get(), 3.0f, base, true));
    EXPECT_EQ(1.0f, out.x);
}

// The sign of the dot product picks the arc, and a nearly parallel pair skips the trigonometry.
// The last part checks that a tree with quaternion keys gives the same halfway rotation as a
// direct call.
TEST(RhxKeyTree, QuaternionsTakeTheShortArcAndBlendLinearlyWhenClose)
{
    const float h = std::sqrt(0.5f);
    RHX::Vector4D out;
    // b is the identity's negation turned by 90 degrees about y: a is negated.
    RHX::SlerpKeyValues({0, 0, 0, 1}, {0, -h, 0, -h}, 0.5f, out);
    // The dot product is -h, so a becomes (0, 0, 0, -1). The remaining angle between the two
    // four-component vectors is 45 degrees, and half of it is pi / 8.
    const float s = std::sin(3.14159265f / 8), c = std::cos(3.14159265f / 8);
    ExpectVector({0, -s, 0, -c}, out, 1e-5f);

    // The dot product is 0.99995, close enough to 1 for the linear path. The zero tolerance also
    // pins that the blend is not normalised afterwards.
    const RHX::Vector4D a(0, 0, 0, 1), b(0, 0.01f, 0, 0.99995f);
    RHX::SlerpKeyValues(a, b, 0.25f, out);
    ExpectVector(a * 0.75f + b * 0.25f, out, 0.0f);

    auto tree = Tree({Key(0, RHX::KEY_QUATERNION, {0, 0, 0, 1}), Key(1, RHX::KEY_QUATERNION, {0, h, 0, h})});
    Eval(out, tree.get(), 0.5f);
    ExpectVector({0, s, 0, c}, out, 1e-5f);
}

// Each key but the last takes its end value and control2 from its successor: duration is 0.5 - 0
// and its inverse 2. The last key has no successor, so its kind becomes KEY_END and both duration
// and inverse are 0, which avoids dividing by zero.
TEST(RhxKeyTree, PrepareKeyDataLinksNeighbours)
{
    std::vector<RHX::_key_data> keys = {Key(0, RHX::KEY_VECTOR, {1, 0, 0, 1}),
                                        Key(0.5f, RHX::KEY_VECTOR, {2, 0, 0, 1})};
    keys[1].control2 = 7.0f;
    RHX::PrepareKeyData(keys);
    EXPECT_EQ(0.5f, keys[0].duration);
    EXPECT_EQ(2.0f, keys[0].inverseDuration);
    EXPECT_EQ(RHX::Vector4D(2, 0, 0, 1), keys[0].end);
    EXPECT_EQ(7.0f, keys[0].control2);
    EXPECT_EQ(RHX::KEY_END, keys[1].kind);
    EXPECT_EQ(0.0f, keys[1].duration);
    EXPECT_EQ(0.0f, keys[1].inverseDuration);
}

// The expected bytes are written out by hand with literal kinds and not through the serializer, so
// a changed field order or a renumbered kind fails here even if saving and loading still agree
// with each other.
TEST(RhxKeyTree, FileLayoutIsPinned)
{
    rhxtest::EngineFolders folders;
    RHX::_key_data k0 = Key(0.25f, RHX::KEY_VECTOR_CONTROL, {1, 2, 3, 4});
    k0.control1 = 11.0f;
    k0.control2 = 12.0f;
    RHX::_key_data k1 = Key(0.75f, RHX::KEY_VECTOR_CONTROL, {5, 6, 7, 8});
    k1.control1 = 13.0f;
    k1.control2 = 14.0f;
    auto tree = Tree({k0, k1});
    {
        RHX::File out("animations/pinned", 1, 0);
        out.Open();
        RHX::_key_node::Save(tree.get(), out);
        out.Close();
    }

    Bytes e;
    // Nodes are stored parent first, then left, then right. The byte after the split tells the
    // node type: 0 for an inner node, 1 for a leaf.
    e.F(0.75f); // root split
    e.B(0);
    // First leaf: start, kind, inverse duration, end, control 2, control 1,
    // time, duration.
    e.F(0.0f);
    e.B(1);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
        e.F(f);
    // The number stored for KEY_VECTOR_CONTROL, the kind given to k0.
    e.I(5);
    e.F(2.0f);
    for (float f : {5.0f, 6.0f, 7.0f, 8.0f})
        e.F(f);
    // This is k1's control2; preparation replaced k0's own 12 with it. Control1 below stays k0's
    // own 11.
    e.F(14.0f);
    e.F(11.0f);
    e.F(0.25f);
    e.F(0.5f);
    // Second leaf: the end key.
    e.F(0.0f);
    e.B(1);
    for (float f : {5.0f, 6.0f, 7.0f, 8.0f})
        e.F(f);
    // The kind is that of an end key, although k1 was made as KEY_VECTOR_CONTROL.
    e.I(1);
    e.F(0.0f);
    // No key follows, so the end value keeps the vector's default (0, 0, 0, 1).
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f})
        e.F(f);
    e.F(14.0f);
    e.F(13.0f);
    e.F(0.75f);
    e.F(0.0f);
    // An inner node takes 4 + 1 = 5 bytes and a leaf 61, so the file has 5 + 2 * 61 = 127. This
    // ties the size constants to the layout above.
    ASSERT_EQ(static_cast<std::size_t>(RHX::kKeyTreeInnerBytes + 2 * RHX::kKeyTreeLeafBytes), e.v.size());

    RHX::AssetFile in("animations/pinned");
    // The length has to match before the memcmp, which would otherwise read past a shorter buffer.
    ASSERT_EQ(static_cast<std::int32_t>(e.v.size()), in.Length());
    EXPECT_EQ(0, std::memcmp(e.v.data(), in.GetBuffer(), e.v.size()));
}

TEST(RhxKeyTree, SaveAndLoadRoundTrip)
{
    rhxtest::EngineFolders folders;
    std::vector<RHX::_key_data> keys;
    for (int i = 0; i < 9; ++i)
        keys.push_back(
            Key(0.1f * i, i % 2 ? RHX::KEY_VECTOR : RHX::KEY_SCALAR, {float(i), float(i * i), -1, 1}));
    auto tree = Tree(keys);
    {
        RHX::File out("animations/walk", 1, 0);
        out.Open();
        // There is no explicit Close: the end of the block destroys the file object before the
        // same name is opened for reading.
        RHX::_key_node::Save(tree.get(), out);
    }
    RHX::AssetFile in("animations/walk");
    RHX::_key_node* loaded = nullptr;
    ASSERT_TRUE(RHX::_key_node::Load(loaded, in));
    // Load hands over a raw pointer that the caller must delete, so it gets an owner at once.
    std::unique_ptr<RHX::_key_node> owner(loaded);
    std::vector<unsigned char> a, b;
    RHX::SerializeKeyTree(tree.get(), a);
    RHX::SerializeKeyTree(loaded, b);
    // Comparing the serialized bytes also covers stored fields that do not show in an evaluation,
    // such as the controls.
    EXPECT_EQ(a, b);
    // The times start before the first key at 0 and run past the last at 0.8, so both ends are
    // compared as well as the inside.
    for (float t = -0.5f; t < 1.5f; t += 0.037f) {
        RHX::Vector4D x, y;
        EXPECT_EQ(Eval(x, tree.get(), t), Eval(y, loaded, t));
        EXPECT_EQ(x, y) << t;
    }
}

TEST(RhxKeyTree, DamagedFilesLoadNothing)
{
    rhxtest::EngineFolders folders;
    auto tree = Tree({Key(0, 3, {}), Key(1, 3, {}), Key(2, 3, {})});
    std::vector<unsigned char> whole;
    RHX::SerializeKeyTree(tree.get(), whole);
    // Cuts the file at each length from 0 up to one byte short. Whatever part could be parsed,
    // Load must report failure and leave the slot null.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        WriteFile(folders, "animations/cut", std::vector<unsigned char>(whole.begin(), whole.begin() + n));
        RHX::AssetFile in("animations/cut");
        RHX::_key_node* slot = nullptr;
        EXPECT_FALSE(RHX::_key_node::Load(slot, in));
        EXPECT_EQ(nullptr, slot);
    }

    // A chain of inner nodes down the left side, one leaf on every right.
    auto chain = [](int inner) {
        // Children follow their parent, left first, so the run of inner nodes goes ever deeper to
        // the left. The leaves after it are the bottom left one and then one right child for each
        // inner node, inner + 1 in all.
        Bytes b;
        for (int i = 0; i < inner; ++i) {
            b.F(1.0f);
            b.B(0);
        }
        std::vector<unsigned char> leaf(RHX::kKeyTreeLeafBytes, 0);
        // Offset 4 is the node type byte, just behind the four bytes of the split; 1 marks a leaf.
        leaf[4] = 1;
        // Past the depth bound the parser stops before any leaf.
        for (int i = 0; i <= inner && inner < 1000; ++i)
            b.v.insert(b.v.end(), leaf.begin(), leaf.end());
        return b.v;
    };
    struct Case {
        // The bottom leaf adds one level, so kMaxKeyTreeDepth - 1 inner nodes is the deepest tree
        // accepted. That case gets its leaves only while it stays below the 1000 in the loop
        // above; raising the depth constant past 1000 means raising that number too.
        int inner;
        bool loads;
    } const cases[] = {{RHX::kMaxKeyTreeDepth - 1, true}, {RHX::kMaxKeyTreeDepth, false}, {200000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        WriteFile(folders, "animations/deep", chain(c.inner));
        RHX::AssetFile in("animations/deep");
        RHX::_key_node* slot = nullptr;
        EXPECT_EQ(c.loads, RHX::_key_node::Load(slot, in));
        EXPECT_EQ(c.loads, slot != nullptr);
        // Null after a failed load, where delete does nothing.
        delete slot;
    }
}

namespace {

// An OS whose m_event is set from construction. While it is installed, Load returns true without
// reading the file or changing the slot.
class StoppingOS : public RHX::OSImpl {
public:
    StoppingOS() : RHX::OSImpl("stop", RHX::OSRoots()) { m_event = true; }
};

} // namespace

// Load replaces a non-null slot without freeing the old tree, so the old tree needs its own owner
// throughout. Four keys give inner nodes with child slots, which would show a warning repeated for
// each node.
TEST(RhxKeyTree, LoadIntoAFilledSlotWarnsOnceAndAStopReadsNothing)
{
    rhxtest::EngineFolders folders;
    auto tree = Tree({Key(0, 3, {}), Key(1, 3, {}), Key(2, 3, {}), Key(3, 3, {})});
    std::vector<unsigned char> bytes;
    RHX::SerializeKeyTree(tree.get(), bytes);
    WriteFile(folders, "animations/t", bytes);

    std::unique_ptr<RHX::_key_node> old = Tree({Key(0, 0, {})});
    RHX::_key_node* slot = old.get();
    {
        rhxtest::EngineOS os;
        RHX::AssetFile in("animations/t");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(RHX::_key_node::Load(slot, in));
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string warning =
            "WARNING! Animation node not null. Possible memory leak or uninitialized pointer!";
        // Searches for a second occurrence one character after the first. Without any warning,
        // npos + 1 wraps to 0 and this check still passes, so the next one is needed to prove that
        // the warning appeared.
        EXPECT_EQ(std::string::npos, log.find(warning, log.find(warning) + 1)) << log;
        EXPECT_NE(std::string::npos, log.find(warning)) << log;
    }
    std::unique_ptr<RHX::_key_node> loaded(slot);
    EXPECT_NE(old.get(), slot);

    // Installed only after the block above has ended the life of the other OS object. The file is
    // opened afresh so that its position starts at 0.
    const RHX::GlobalsScope stopping(std::make_unique<StoppingOS>());
    RHX::AssetFile in("animations/t");
    RHX::_key_node* untouched = old.get();
    EXPECT_TRUE(RHX::_key_node::Load(untouched, in));
    EXPECT_EQ(old.get(), untouched);
    EXPECT_EQ(0, in.Tell());
}

// The values are 0, 10, 20 and 30, so a value divided by 10 names its key. Outside the range both
// pointers give the same end key, with fraction 0 before the first key and 1 from the last key on.
TEST(RhxKeyframeSequence, KeysAtTheEndsAndSegmentSearch)
{
    RHX::KeyframeSequence seq;
    seq.Allocate(4, 1);
    for (int i = 0; i < 4; ++i) {
        const float v = 10.0f * i;
        seq.SetKey(i, 100 * i + 100, &v); // 100, 200, 300, 400 ms
    }
    const float *a = nullptr, *b = nullptr;
    float f = -1;
    seq.GetKeys(50, a, b, f);
    EXPECT_EQ(0.0f, *a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(0.0f, f);
    for (std::int32_t t : {400, 900}) {
        seq.GetKeys(t, a, b, f);
        EXPECT_EQ(30.0f, *a);
        EXPECT_EQ(a, b);
        EXPECT_EQ(1.0f, f);
    }
    // Forward, then backward: the search restarts and still finds the key.
    struct Step {
        // The order of these steps matters, since m_cursor carries over from one call to the next.
        // A time exactly on an inner key belongs to the segment that ends there: 300 gives segment
        // 1 with (300 - 200) / 100 = 1, not segment 2 with 0.
        std::int32_t t;
        std::int32_t segment;
        float f;
    } const steps[] = {{150, 0, 0.5f}, {350, 2, 0.5f}, {300, 1, 1.0f}, {125, 0, 0.25f}, {399, 2, 0.99f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        seq.GetKeys(s.t, a, b, f);
        EXPECT_EQ(s.segment, seq.m_cursor);
        EXPECT_EQ(10.0f * s.segment, *a);
        EXPECT_EQ(10.0f * (s.segment + 1), *b);
        EXPECT_FLOAT_EQ(s.f, f);
    }
    // Below the first key gives -1 and from the last key on gives 1; both end times are inclusive,
    // so 100 is already in range and 400 is already past it.
    EXPECT_EQ(-1, seq.RangeCheck(99));
    EXPECT_EQ(0, seq.RangeCheck(100));
    EXPECT_EQ(1, seq.RangeCheck(400));
}

// One set of keys is read as each kind in turn. A getter that does not match the kind returns a
// neutral value: position 0, scale 1, visible.
TEST(RhxAnimationTrack, KindsDecideTheResult)
{
    RHX::AnimationTrack track;
    track.m_sequence = new RHX::KeyframeSequence;
    track.m_sequence->Allocate(2, 4);
    const float k0[4] = {0, 0, 0, 1}, k1[4] = {2, 4, 6, 0.4f};
    track.m_sequence->SetKey(0, 0, k0);
    track.m_sequence->SetKey(1, 1000, k1);

    track.m_kind = RHX::AnimationTrack::SCALE;
    // Halfway between the keys the blend is (1, 2, 3).
    const RHX::Vector3D s = track.GetScale(500);
    EXPECT_FLOAT_EQ(1.0f, s.x);
    EXPECT_FLOAT_EQ(3.0f, s.z);
    EXPECT_EQ(0.0f, track.GetPosition(500).x);
    EXPECT_TRUE(track.GetVisibility(500));

    track.m_kind = RHX::AnimationTrack::POSITION;
    EXPECT_FLOAT_EQ(2.0f, track.GetPosition(500).y);
    EXPECT_EQ(1.0f, track.GetScale(500).y);

    track.m_kind = RHX::AnimationTrack::VISIBILITY;
    // Interpolating would give 2 * 0.999 = 1.998, which is not zero and would count as visible.
    EXPECT_FALSE(track.GetVisibility(999)); // the earlier key's 0, not interpolated
    EXPECT_TRUE(track.GetVisibility(1000));

    track.m_kind = RHX::AnimationTrack::ORIENTATION;
    // Taken exactly at the first key, so the second key, which is not of unit length, has no
    // influence.
    const RHX::Quaternion q = track.GetOrientation(0);
    EXPECT_EQ(1.0f, q.w);
    EXPECT_EQ(0.0f, q.x);
}
