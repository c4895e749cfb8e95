#pragma once
// The node graph of the video-processing test.
//
// A node is one unit of work with numbered attribute slots; attributes are
// typed value holders that nodes share, so what one node writes another
// reads. A node's inputs only order the work: `update` updates the inputs
// depth first, in connection order, then processes the node. Nothing marks a
// node as done, so a node reachable along k input paths is processed k
// times. `connect` refuses a link that would make a node reachable from
// itself, so an update always ends; and one update processes at most
// kMaxNodeUpdates nodes, so a graph of a few dozen nodes with more paths
// than can ever be walked is refused instead. The work one process records
// on the queues is bounded there (oclQueue.h), and a process of the nodes
// below costs at most the logarithm of their keys.
//
// Nodes and attributes belong to the script session; a node owns neither
// its inputs nor the attributes in its slots. An `InterpolateNode` owns the
// output it creates for slot 1, also after the script put another attribute
// there.
//
// Nodes read their slots through `slotAs`: an empty slot or one holding
// another kind of attribute raises `SceneError` naming the node kind, the
// slot and the kind expected. New scalar and vector attributes hold zeros.

#include "variant.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A scene that does not fit what a node needs.
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The nodes one scene may make, of every kind (graph_commands.h); the data
// folder's scene makes 24.
constexpr std::size_t kMaxSceneNodes = 1024;

// The node processes of one update: each of kMaxSceneNodes nodes processed
// 16 times. The data folder's scene processes at most 17 nodes an update.
constexpr std::size_t kMaxNodeUpdates = 16 * kMaxSceneNodes;

// A scene that asks for more than the test gives: a size past its bounds, or
// an allocation the device refuses. It ends the script's run (see
// ScriptSession::refusal).
class SceneRefusal : public SceneError {
public:
    using SceneError::SceneError;
};

class NodeAttribute {
public:
    virtual ~NodeAttribute() = default;
};

// Interpolation of one component at the fraction t: floats as (b - a) * t +
// a; ints with b - a wrapping in 32 bits, then in float, truncated toward
// zero.
inline float interpolateComponent(float a, float b, float t)
{
    return (b - a) * t + a;
}
inline int interpolateComponent(int a, int b, float t)
{
    const auto difference =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a));
    return truncateToInt(static_cast<float>(difference) * t + static_cast<float>(a));
}

template <typename T> class ValueAttribute : public NodeAttribute {
public:
    static const char* kindName();

    ValueAttribute() = default;
    explicit ValueAttribute(T value) : value(value) {}
    ValueAttribute(const ValueAttribute& a, const ValueAttribute& b, float t)
        : value(interpolateComponent(a.value, b.value, t))
    {
    }
    ValueAttribute(const ValueAttribute&) = default;
    ValueAttribute& operator=(const ValueAttribute&) = default;

    T value{};
};

template <int N, typename T> class VectorAttribute : public NodeAttribute {
public:
    static const char* kindName();

    VectorAttribute() = default;
    explicit VectorAttribute(const std::array<T, N>& values) : values(values) {}
    VectorAttribute(const VectorAttribute& a, const VectorAttribute& b, float t)
    {
        for (int i = 0; i < N; ++i)
            values[i] = interpolateComponent(a.values[i], b.values[i], t);
    }
    VectorAttribute(const VectorAttribute&) = default;
    VectorAttribute& operator=(const VectorAttribute&) = default;

    std::array<T, N> values{};
};

template <> inline const char* ValueAttribute<int>::kindName()
{
    return "ValueAttribute<int>";
}
template <> inline const char* ValueAttribute<float>::kindName()
{
    return "ValueAttribute<float>";
}
template <> inline const char* VectorAttribute<2, int>::kindName()
{
    return "VectorAttribute<2,int>";
}
template <> inline const char* VectorAttribute<2, float>::kindName()
{
    return "VectorAttribute<2,float>";
}
template <> inline const char* VectorAttribute<3, int>::kindName()
{
    return "VectorAttribute<3,int>";
}
template <> inline const char* VectorAttribute<3, float>::kindName()
{
    return "VectorAttribute<3,float>";
}

class Node {
public:
    // A plain node ("dummy") that groups branches.
    Node() : Node("dummy") {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual void process() {}
    // Stores the reference, replacing (not destroying) what was there.
    virtual void setAttribute(int index, NodeAttribute* attribute);
    // The reference stored under index, or null.
    virtual NodeAttribute* getAttribute(int index);

    // Appends input unless it is there already. Refuses (false, nothing
    // changed) a link that would make this node reachable from itself.
    bool connect(Node* input);
    // SceneError, before the first process past it, when the update would
    // process more than maxProcesses nodes.
    void update(std::size_t maxProcesses = kMaxNodeUpdates);

    const std::vector<Node*>& inputs() const { return inputs_; }
    const std::string& kind() const { return kind_; }

    // The attribute in slot index as an A; SceneError when the slot is
    // empty or holds another kind.
    template <typename A> A& slotAs(int index)
    {
        NodeAttribute* attribute = getAttribute(index);
        A* typed = dynamic_cast<A*>(attribute);
        if (!typed)
            throwSlotError(index, A::kindName(), attribute == nullptr);
        return *typed;
    }

protected:
    explicit Node(std::string kind) : kind_(std::move(kind)) {}

private:
    [[noreturn]] void throwSlotError(int index, const char* expected, bool empty) const;
    bool reaches(const Node* target) const;

    std::string kind_;
    std::vector<Node*> inputs_;
    std::map<std::int32_t, NodeAttribute*> attributes_;
};

// Key-frame interpolation: slot 0 the time (ValueAttribute<float>), slot 1
// the output of class T.
template <typename T> class InterpolateNode : public Node {
public:
    InterpolateNode() : Node("interpolate") {}

    // A key at an existing time is dropped, and so is one at a NaN time.
    void addKey(float time, const T& value)
    {
        if (!std::isnan(time))
            keys_.emplace(time, value);
    }
    std::size_t keyCount() const { return keys_.size(); }

    // Slot 1 empty: creates an output, stores it and returns it. Outputs
    // live as long as the node, since other nodes may hold them.
    NodeAttribute* getAttribute(int index) override
    {
        NodeAttribute* attribute = Node::getAttribute(index);
        if (index != 1 || attribute)
            return attribute;
        outputs_.emplace_back(new T);
        setAttribute(1, outputs_.back().get());
        return outputs_.back().get();
    }

    void process() override
    {
        if (keys_.empty())
            return;
        const float time = slotAs<ValueAttribute<float>>(0).value;
        T& out = slotAs<T>(1);
        const auto first = keys_.begin();
        const auto last = std::prev(keys_.end());
        if (time < first->first) {
            out = first->second;
        } else if (time > last->first) {
            out = last->second;
        } else if (keys_.size() == 1) {
            if (time == first->first)
                out = first->second;
        } else {
            // The first pair of neighbouring keys around the time: the pair
            // that ends at the first key not before it.
            const auto at = keys_.lower_bound(time);
            const auto k0 = at == first ? first : std::prev(at);
            const auto k1 = std::next(k0);
            if (k0->first <= time && time <= k1->first)
                out = T(k0->second, k1->second, (time - k0->first) / (k1->first - k0->first));
        }
    }

private:
    std::map<float, T> keys_;
    std::vector<std::unique_ptr<T>> outputs_;
};

// The base of the attribute operations.
class AttribOperationNode : public Node {
protected:
    using Node::Node;
};

// Slot 2 := slot 0 times slot 1 (ints wrap in 32 bits).
template <typename T> class MultAttrib : public AttribOperationNode {
public:
    MultAttrib() : AttribOperationNode("attributeOperationNode") {}

    void process() override;
};
