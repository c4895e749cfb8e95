// The node graph of the video-processing test: update order, refused
// cycles, key-frame interpolation, attribute multiplication, the checked
// slot reads and who destroys what.

#include <ocl_videofilter/node.h>
#include "videofilter_graph_support.h"
#include <ocl_videofilter/script_session.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

// A node that writes its name into a shared log when processed.
class LoggingNode : public Node {
public:
    // The log is borrowed, so it has to outlive the node. The tests declare it before their nodes,
    // which are therefore destroyed first.
    LoggingNode(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    // Appends only its own name and never visits its inputs, so the order of names in the log is
    // the order in which update() walked the graph.
    void process() override { log_->push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// A node that counts its processes.
class CountingNode : public Node {
public:
    // The name handed to Node is what a scene error starts with: the bound test below expects a
    // text beginning "counting node:".
    explicit CountingNode(std::size_t* count) : Node("counting"), count_(count) {}
    void process() override { ++*count_; }

private:
    std::size_t* count_;
};

// Adds a count of living objects to an attribute class. Each constructor written here adds one and
// the destructor takes one away, so the count returns to its earlier value only if every object is
// destroyed exactly once. Assignment creates no object and leaves the count alone.
template <typename Base> struct Counted : Base {
    static int live;
    Counted() { ++live; }
    Counted(const Counted& other) : Base(other) { ++live; }
    // Forwards to the Base constructor that blends two values. It has to count too, because the
    // destructor subtracts for objects made this way as well.
    Counted(const Counted& a, const Counted& b, float t) : Base(a, b, t) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() override { --live; }
    static const char* kindName() { return "Counted"; }
};
// There is one counter for each Base, so Counted<FloatValue> and Counted<IntValue> do not disturb
// each other's numbers.
template <typename Base> int Counted<Base>::live = 0;

using FloatValue = ValueAttribute<float>;
using IntValue = ValueAttribute<int>;

} // namespace

TEST(VideofilterGraph, ConnectKeepsOneLinkInFirstConnectionOrder)
{
    std::vector<std::string> log;
    LoggingNode root("root", &log), a("A", &log), b("B", &log);
    EXPECT_TRUE(root.connect(&a));
    EXPECT_TRUE(root.connect(&b));
    // Connecting the same input again reports success but adds nothing: the inputs stay {a, b},
    // and A appears once in the log, still ahead of B.
    EXPECT_TRUE(root.connect(&a));
    EXPECT_EQ(root.inputs(), (std::vector<Node*>{&a, &b}));
    root.update();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "root"}));
}

TEST(VideofilterGraph, DiamondProcessesTheSharedInputOncePerPath)
{
    std::vector<std::string> log;
    LoggingNode root("root", &log), a("A", &log), b("B", &log), c("C", &log);
    root.connect(&a);
    root.connect(&b);
    a.connect(&c);
    b.connect(&c);
    root.update();
    // C is logged twice, once through A and once through B. The walk does not remember finished
    // nodes, and each input is processed right before the node that needs it.
    EXPECT_EQ(log, (std::vector<std::string>{"C", "A", "C", "B", "root"}));
}

TEST(VideofilterGraph, LinksThatCloseACycleAreRefused)
{
    std::vector<std::string> log;
    LoggingNode a("A", &log), b("B", &log), c("C", &log);
    // The shortest cycle is a node linked to itself. The two refusals further down close cycles
    // through two links (c to a) and through one (b to a).
    EXPECT_FALSE(a.connect(&a));
    ASSERT_TRUE(a.connect(&b));
    ASSERT_TRUE(b.connect(&c));
    EXPECT_FALSE(c.connect(&a));
    EXPECT_FALSE(b.connect(&a));
    // A refused link must leave the inputs as they were, otherwise the update at the end would go
    // round in circles.
    EXPECT_TRUE(c.inputs().empty());
    EXPECT_TRUE(b.connect(&c)); // already there
    a.update();
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(VideofilterGraph, LongChainUpdatesWithoutExhaustingTheStack)
{
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LoggingNode>> chain;
    for (int i = 0; i < 200000; ++i) {
        // Only node 0 has a name. It is the one updated and depends on all the others, so its name
        // must be the final log entry.
        chain.emplace_back(new LoggingNode(i == 0 ? "last" : "", &log));
        // Each node takes the next one created as its input, which makes a single path 200000
        // nodes deep. A walk that recursed once per node would need as many stack frames.
        if (i > 0)
            chain[i - 1]->connect(chain.back().get());
    }
    // Far more nodes than a scene may make: the walk itself is the subject.
    chain.front()->update(chain.size());
    ASSERT_EQ(log.size(), 200000u);
    EXPECT_EQ(log.back(), "last");
}

// A ladder of diamonds: each level doubles the paths to the nodes below it,
// so an update of a ladder of n levels processes 2^(n + 2) - 3 nodes. An
// update processes nodes up to its bound and is refused before one more.
TEST(VideofilterGraph, AnUpdateProcessesAtMostItsBoundOfNodes)
{
    std::size_t processed = 0;
    // Owns the nodes of all ladders until the test ends. Growing the vector moves the unique_ptrs
    // but not the nodes, so the raw pointers handed out stay valid.
    std::vector<std::unique_ptr<CountingNode>> nodes;
    const auto ladder = [&](int levels) {
        const auto node = [&] {
            nodes.emplace_back(new CountingNode(&processed));
            return nodes.back().get();
        };
        CountingNode* top = node();
        CountingNode* join = top;
        for (int level = 0; level < levels; ++level) {
            // One level hangs left and right under the current join and puts below under both.
            // below then becomes the next join, reached by twice as many paths. For two levels the
            // visits are 1 + (2 + 2) + (4 + 4) = 13.
            CountingNode *left = node(), *right = node(), *below = node();
            join->connect(left);
            join->connect(right);
            left->connect(below);
            right->connect(below);
            join = below;
        }
        return top;
    };
    // Two levels need 13 visits, so a bound of 13 passes and 12 is refused. With the default
    // bound, 12 levels (16381 visits) must pass and 13 levels (32765 visits) must not.
    const struct {
        int levels;
        std::size_t bound;
        bool refused;
    } cases[] = {
        {2, 13, false},
        {2, 12, true},
        {12, kMaxNodeUpdates, false},
        {13, kMaxNodeUpdates, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        CountingNode* top = ladder(c.levels);
        // All ladders share this counter, so it restarts for each case.
        processed = 0;
        try {
            top->update(c.bound);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ((std::size_t(1) << (c.levels + 2)) - 3, processed);
        } catch (const SceneError& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ("counting node: its update processes more than " + std::to_string(c.bound) +
                          " nodes (a node is processed once for every path to it)",
                      std::string(e.what()));
            // How far a refused update got is left open; it may only not have processed more nodes
            // than its bound.
            EXPECT_GE(c.bound, processed);
        }
    }
}

TEST(VideofilterGraph, InterpolationOfScalars)
{
    // Between two keys the value is linear: time 5 between 0:10 and 10:20 gives 15. Outside the
    // keys the nearest end value holds. Keys may be added in any order, so 7.5 falls halfway
    // between 5:0 and 10:20 and gives 10. Of two keys at one time the first added wins. A NaN as
    // the time or as the only key's time leaves the output untouched.
    const struct {
        std::vector<std::pair<float, float>> keys;
        float time;
        float expected; // the output starts at -100
    } floatCases[] = {
        {{{0, 10}, {10, 20}}, -1, 10},
        {{{0, 10}, {10, 20}}, 5, 15},
        {{{0, 10}, {10, 20}}, 10, 20},
        {{{0, 10}, {10, 20}}, 11, 20},
        {{{10, 20}, {0, 10}, {5, 0}}, 7.5f, 10},
        {{{0, 1}, {0, 5}}, 0, 1},
        {{{2, 7}}, 2, 7},
        {{{2, 7}}, -5, 7},
        {{{2, 7}}, 9, 7},
        {{{0, 10}, {10, 20}}, NAN, -100},
        {{{2, 7}}, NAN, -100},
        {{{NAN, 3}}, 0, -100},
    };
    for (const auto& c : floatCases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << ", first key " << c.keys[0].first);
        InterpolateNode<FloatValue> node;
        for (const auto& key : c.keys)
            node.addKey(key.first, FloatValue(key.second));
        FloatValue time(c.time), out(-100);
        node.setAttribute(0, &time);
        node.setAttribute(1, &out);
        node.process();
        EXPECT_EQ(out.value, c.expected);
    }

    // Integer results are cut towards zero, not rounded: -1.5 becomes -1, 1.5 becomes 1 and -2.7
    // becomes -2.
    const struct {
        int to;
        float time;
        int expected;
    } intCases[] = {{-3, 0.5f, -1}, {3, 0.5f, 1}, {3, 1.0f, 3}, {-3, 0.9f, -2}};
    for (const auto& c : intCases) {
        InterpolateNode<IntValue> node;
        node.addKey(0, IntValue(0));
        node.addKey(1, IntValue(c.to));
        FloatValue time(c.time);
        node.setAttribute(0, &time);
        // No output was put in slot 1, so process() has to create one itself before the result can
        // be read there.
        node.process();
        EXPECT_EQ(node.slotAs<IntValue>(1).value, c.expected) << c.to << " at " << c.time;
    }
}

TEST(VideofilterGraph, InterpolationOfTwoComponentVectors)
{
    // Time 1 is halfway between the integer keys at 0 and 2, giving 2 and 5. It is a quarter of
    // the way between the float keys at 0 and 4, giving 0 + 2 * 0.25 = 0.5 and 1 - 2 * 0.25 = 0.5.
    FloatValue time(1);
    InterpolateNode<VectorAttribute<2, int>> ints;
    ints.addKey(0, VectorAttribute<2, int>({0, 10}));
    ints.addKey(2, VectorAttribute<2, int>({4, 0}));
    ints.setAttribute(0, &time);
    ints.process();
    EXPECT_EQ((ints.slotAs<VectorAttribute<2, int>>(1).values), (std::array<int, 2>{2, 5}));

    InterpolateNode<VectorAttribute<2, float>> floats;
    floats.addKey(0, VectorAttribute<2, float>({0.0f, 1.0f}));
    floats.addKey(4, VectorAttribute<2, float>({2.0f, -1.0f}));
    floats.setAttribute(0, &time);
    floats.process();
    EXPECT_EQ((floats.slotAs<VectorAttribute<2, float>>(1).values), (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(VideofilterGraph, WithoutKeysTheOutputIsCreatedOnlyOnRequest)
{
    InterpolateNode<FloatValue> node;
    node.process(); // slot 0 is never read without keys
    // The qualified call bypasses the override, so it looks into the slot without causing an
    // output to be created.
    EXPECT_EQ(node.Node::getAttribute(1), nullptr);
    NodeAttribute* created = node.getAttribute(1);
    ASSERT_NE(dynamic_cast<FloatValue*>(created), nullptr);
    EXPECT_EQ(static_cast<FloatValue*>(created)->value, 0.0f);
    // A second request returns the attribute made by the first, which now sits in the slot, as the
    // qualified call confirms.
    EXPECT_EQ(node.getAttribute(1), created);
    EXPECT_EQ(node.Node::getAttribute(1), created);
    EXPECT_EQ(node.getAttribute(2), nullptr);
}

TEST(VideofilterGraph, MultiplicationOfValues)
{
    IntValue a(6), b(7), product;
    MultAttrib<IntValue> ints;
    ints.setAttribute(0, &a);
    ints.setAttribute(1, &b);
    ints.setAttribute(2, &product);
    ints.process();
    EXPECT_EQ(product.value, 42);
    // The true product is 2^32, whose low 32 bits are zero. The node is expected to wrap around to
    // 0, and the 42 of the first run must be overwritten.
    a.value = 65536;
    b.value = 65536;
    ints.process();
    EXPECT_EQ(product.value, 0);

    FloatValue x(0.5f), y(3.0f), z;
    MultAttrib<FloatValue> floats;
    floats.setAttribute(0, &x);
    floats.setAttribute(1, &y);
    floats.setAttribute(2, &z);
    floats.process();
    EXPECT_EQ(z.value, 1.5f);
}

TEST(VideofilterGraph, NewAttributesHoldZeros)
{
    EXPECT_EQ(IntValue().value, 0);
    EXPECT_EQ(FloatValue().value, 0.0f);
    EXPECT_EQ((VectorAttribute<3, int>().values), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ((VectorAttribute<3, float>().values), (std::array<float, 3>{0, 0, 0}));
}

TEST(VideofilterGraph, SlotsOfTheWrongKindRaiseASceneError)
{
    IntValue six(6), product;
    FloatValue half(0.5f);

    MultAttrib<IntValue> mult;
    mult.setAttribute(0, &six);
    mult.setAttribute(2, &product);
    EXPECT_EQ(vftest::sceneErrorOf(mult),
              "attributeOperationNode node: slot 1 is empty, expected ValueAttribute<int>");
    mult.setAttribute(1, &half);
    EXPECT_EQ(
        vftest::sceneErrorOf(mult),
        "attributeOperationNode node: slot 1 holds another kind of attribute, expected ValueAttribute<int>");
    // Both failures came before anything was written, so the product still holds its initial zero.
    EXPECT_EQ(product.value, 0);

    InterpolateNode<VectorAttribute<2, float>> interpolate;
    // A key is needed here, because without keys the node never reads slot 0 and would raise
    // nothing.
    interpolate.addKey(0, VectorAttribute<2, float>());
    EXPECT_EQ(vftest::sceneErrorOf(interpolate),
              "interpolate node: slot 0 is empty, expected ValueAttribute<float>");
    interpolate.setAttribute(0, &six);
    EXPECT_EQ(vftest::sceneErrorOf(interpolate),
              "interpolate node: slot 0 holds another kind of attribute, expected ValueAttribute<float>");
    // With a proper time in slot 0 the node gets past its first check and reaches the wrong output
    // in slot 1.
    interpolate.setAttribute(0, &half);
    interpolate.setAttribute(1, &product);
    EXPECT_EQ(vftest::sceneErrorOf(interpolate),
              "interpolate node: slot 1 holds another kind of attribute, expected VectorAttribute<2,float>");

    // A scene error is a standard error, so a test's steps report its text.
    EXPECT_TRUE((std::is_base_of<std::runtime_error, SceneError>::value));
}

TEST(VideofilterGraph, InterpolateNodeFreesEveryOutputItCreated)
{
    using Output = Counted<FloatValue>;
    const int before = Output::live;
    {
        Output replacement;
        auto node = std::make_unique<InterpolateNode<Output>>();
        NodeAttribute* first = node->getAttribute(1);
        node->setAttribute(1, &replacement);
        EXPECT_EQ(node->getAttribute(1), &replacement);
        // Emptying the slot makes the next request create a second output. The first one,
        // displaced earlier, is still owned by the node and still alive, which is why the two
        // addresses must differ.
        node->setAttribute(1, nullptr);
        NodeAttribute* second = node->getAttribute(1);
        EXPECT_NE(second, first);
        // The three living objects are the replacement, the first output and the second.
        EXPECT_EQ(Output::live, before + 3);
        node.reset();
        // Destroying the node frees both outputs it created but not the replacement, which was
        // only lent to it.
        EXPECT_EQ(Output::live, before + 1);
    }
    EXPECT_EQ(Output::live, before);
}

TEST(VideofilterGraph, SessionDestroysEachNodeAndAttributeOnce)
{
    using Attribute = Counted<IntValue>;
    struct CountedNode : Node {
        explicit CountedNode(int* live) : live_(live) { ++*live_; }
        ~CountedNode() override { --*live_; }
        int* live_;
    };
    int nodes = 0;
    const int attributesBefore = Attribute::live;
    {
        // The registry is declared first so that it outlives the session that holds a pointer to
        // it.
        CommandRegistry registry;
        ScriptSession session(&registry);
        Node* root = session.addNode(new CountedNode(&nodes));
        Node* branch = session.addNode(new CountedNode(&nodes));
        // This attribute sits in slots of two nodes and in a session variable. If any of those
        // holders destroyed it as well as the session, the count would end below its starting
        // value.
        NodeAttribute* shared = session.addAttribute(new Attribute);
        root->connect(branch);
        root->setAttribute(0, shared);
        branch->setAttribute(3, shared);
        // Attached to no node, so only the session's own record of it can lead to its destruction.
        session.addAttribute(new Attribute);
        session.variable("root") = makeVariant<Node*>(root);
        session.variable("shared") = makeVariant<NodeAttribute*>(shared);
        EXPECT_EQ(nodes, 2);
        EXPECT_EQ(Attribute::live, attributesBefore + 2);
    }
    EXPECT_EQ(nodes, 0);
    EXPECT_EQ(Attribute::live, attributesBefore);
}
