/*
 * Links nodes into a graph without cycles and processes it so that a node's inputs run before the
 * node. `connect` asks `reaches` before it stores a link, and the walk in `update` relies on that
 * to end. Slots hold borrowed pointers, through which a process reads and writes shared
 * attributes. The end supplies the multiplications and the template instantiations.
 */
#include "node.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

void Node::setAttribute(int index, NodeAttribute* attribute)
{
    attributes_[index] = attribute;
}

NodeAttribute* Node::getAttribute(int index)
{
    const auto it = attributes_.find(index);
    return it == attributes_.end() ? nullptr : it->second;
}

// Searches along the input links. The seen set lets a node be expanded once, so the cost grows
// with the links and not with the paths. A node reaches itself, which makes `connect` refuse a
// self-link.
bool Node::reaches(const Node* target) const
{
    std::unordered_set<const Node*> seen{this};
    std::vector<const Node*> pending{this};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node == target)
            return true;
        for (const Node* input : node->inputs_)
            if (seen.insert(input).second)
                pending.push_back(input);
    }
    return false;
}

bool Node::connect(Node* input)
{
    // A second copy of the link would process the input twice in one update.
    if (std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end())
        return true;
    if (input->reaches(this))
        return false;
    inputs_.push_back(input);
    return true;
}

void Node::update(std::size_t maxProcesses)
{
    // Depth first without recursion, so a long chain cannot exhaust the
    // stack; each node's inputs are taken as they are when its update starts.
    // Every node pushed is processed once, so the pushes are counted.
    struct Frame {
        Node* node;
        std::vector<Node*> inputs;
        std::size_t next;
    };
    std::vector<Frame> stack;
    std::size_t pushed = 1;
    stack.push_back({this, inputs_, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.inputs.size()) {
            if (++pushed > maxProcesses)
                throw SceneError(kind_ + " node: its update processes more than " +
                                 std::to_string(maxProcesses) +
                                 " nodes (a node is processed once for every path to it)");
            Node* input = top.inputs[top.next++];
            // The push may move the frames and leave `top` dangling, so `next` is advanced before
            // it and `top` is fetched anew on the next round.
            stack.push_back({input, input->inputs_, 0});
            continue;
        }
        Node* node = top.node;
        stack.pop_back();
        node->process();
    }
}

void Node::throwSlotError(int index, const char* expected, bool empty) const
{
    throw SceneError(kind_ + " node: slot " + std::to_string(index) +
                     (empty ? " is empty" : " holds another kind of attribute") + ", expected " + expected);
}

template <> void MultAttrib<ValueAttribute<int>>::process()
{
    // Signed overflow is undefined, unsigned wraps: 2147483647 times 2 gives 4294967294, stored as
    // -2.
    const auto a = static_cast<std::uint32_t>(slotAs<ValueAttribute<int>>(0).value);
    const auto b = static_cast<std::uint32_t>(slotAs<ValueAttribute<int>>(1).value);
    slotAs<ValueAttribute<int>>(2).value = static_cast<std::int32_t>(a * b);
}

template <> void MultAttrib<ValueAttribute<float>>::process()
{
    const float a = slotAs<ValueAttribute<float>>(0).value;
    const float b = slotAs<ValueAttribute<float>>(1).value;
    slotAs<ValueAttribute<float>>(2).value = a * b;
}

template class InterpolateNode<ValueAttribute<int>>;
template class InterpolateNode<ValueAttribute<float>>;
template class InterpolateNode<VectorAttribute<2, int>>;
template class InterpolateNode<VectorAttribute<2, float>>;
template class MultAttrib<ValueAttribute<int>>;
template class MultAttrib<ValueAttribute<float>>;
