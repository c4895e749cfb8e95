/*
 * Implements the script commands that build a node graph, along with the plain creators and value
 * handlers behind them. A command pulls its arguments from the ScriptSession one by one, checks
 * their kinds, and leaves its answer in the caller's result variant. The creating commands look up
 * a factory by type name, let it read the remaining arguments and hand the new object to the
 * session. The value commands offer an attribute to their handlers in turn until one accepts it.
 * Since arguments are consumed as they are read, the order of the reads is part of each command's
 * script syntax.
 */
#include "graph_commands.h"

#include "node.h"
#include "spline.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace {

bool isNode(const Variant& value)
{
    return value.holds<Node*>();
}

bool isAttribute(const Variant& value)
{
    return value.holds<NodeAttribute*>();
}

// The two overloads let the template CreatorCommand::execute hand over either kind of object with
// the same call; the pointer type picks addNode or addAttribute.
Node* adopt(ScriptSession& session, Node* node)
{
    return session.addNode(node);
}

NodeAttribute* adopt(ScriptSession& session, NodeAttribute* attribute)
{
    return session.addAttribute(attribute);
}

// Whether the session may hold one more object of the kind a creator makes:
// nodes are bounded, attributes only by the tokens that make them.
void checkRoomFor(const ScriptSession& session, const std::string& kind, const Node*)
{
    // Uses >= because the node is not made yet: with kMaxSceneNodes - 1 nodes one more is allowed,
    // with kMaxSceneNodes none.
    if (session.nodeCount() >= kMaxSceneNodes)
        throw SceneRefusal("createNode \"" + kind + "\": the scene has " + std::to_string(kMaxSceneNodes) +
                           " nodes already, the most it may have");
}

void checkRoomFor(const ScriptSession&, const std::string&, const NodeAttribute*) {}

// Builds keys from a flat list in which each key takes the next `components` values. The element
// type is deduced from T's own values array, so the script's vector must hold exactly that type,
// or the result is null. The caller must pass the component count that matches T, because the
// inner loop writes that many entries of key.values.
template <typename T>
Node* interpolateNode(const std::vector<float>& times, const Variant& values, int components)
{
    using Element = typename std::remove_reference<decltype(T().values[0])>::type;
    const auto* items = values.get<std::vector<Element>>();
    if (!items)
        return nullptr;
    auto* node = new InterpolateNode<T>;
    const std::size_t n = std::size_t(components);
    // Stops at the shorter of the two lists and drops an incomplete last key. With 3 times, 5
    // values and 2 components, keys 0 and 1 need 2 and 4 values and are added; key 2 would need 6,
    // so the loop ends with two keys.
    for (std::size_t i = 0; i < times.size() && (i + 1) * n <= items->size(); ++i) {
        T key;
        for (std::size_t c = 0; c < n; ++c)
            key.values[c] = (*items)[i * n + c];
        node->addKey(times[i], key);
    }
    return node;
}

// One-component counterpart of interpolateNode: value i belongs to time i, and surplus entries of
// the longer list are ignored.
template <typename E> Node* scalarInterpolateNode(const std::vector<float>& times, const Variant& values)
{
    const auto* items = values.get<std::vector<E>>();
    if (!items)
        return nullptr;
    auto* node = new InterpolateNode<ValueAttribute<E>>;
    for (std::size_t i = 0; i < times.size() && i < items->size(); ++i)
        node->addKey(times[i], ValueAttribute<E>((*items)[i]));
    return node;
}

// The return value says whether the attribute is of kind A, not whether something was stored. A
// value of another element type or of another length leaves the attribute as it was and still
// gives true, so the caller stops trying other kinds.
template <typename A, typename E> bool setVector(NodeAttribute* attribute, const Variant& value)
{
    auto* typed = dynamic_cast<A*>(attribute);
    if (!typed)
        return false;
    const auto* items = value.get<std::vector<E>>();
    // The length must match exactly, since the copy runs over the whole source and writes into the
    // attribute's own values: three floats for a two-component attribute are not copied.
    if (items && items->size() == typed->values.size())
        std::copy(items->begin(), items->end(), typed->values.begin());
    return true;
}

} // namespace

Variant readArgumentValue(ScriptSession& session)
{
    Variant value;
    session.readArgument(value);
    return value;
}

// Refuses an empty name and a leading slash first, then compares whole path steps. "a/../b" is
// refused, while "a..b" passes because no single step equals "..". The test works on the text
// alone and does not look at the file system.
bool staysInFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    for (const std::string& step : splitString(name, '/'))
        if (step == "..")
            return false;
    return true;
}

Node* InterpolateNodeCreator::create(ScriptSession& session)
{
    // All four arguments are read before the first check, so an unsupported combination still
    // consumes them and the session goes on behind them.
    const Variant components = readArgumentValue(session);
    const Variant type = readArgumentValue(session);
    const Variant times = readArgumentValue(session);
    const Variant values = readArgumentValue(session);
    const int* count = components.get<int>();
    const std::string* element = type.get<std::string>();
    const auto* keyTimes = times.get<std::vector<float>>();
    if (!count || !element || !keyTimes)
        return nullptr;
    // The component count and the element name together choose the template instance. The choice
    // has to be made here because the node's type is fixed at compile time; a pair without a
    // branch, such as 3 and "float", falls through to null.
    if (*count == 1 && *element == "int")
        return scalarInterpolateNode<int>(*keyTimes, values);
    if (*count == 1 && *element == "float")
        return scalarInterpolateNode<float>(*keyTimes, values);
    if (*count == 2 && *element == "int")
        return interpolateNode<VectorAttribute<2, int>>(*keyTimes, values, 2);
    if (*count == 2 && *element == "float")
        return interpolateNode<VectorAttribute<2, float>>(*keyTimes, values, 2);
    return nullptr;
}

Node* AttribOperationNodeCreator::create(ScriptSession& session)
{
    const Variant operation = readArgumentValue(session);
    const Variant components = readArgumentValue(session);
    const Variant type = readArgumentValue(session);
    const std::string* op = operation.get<std::string>();
    const int* count = components.get<int>();
    const std::string* element = type.get<std::string>();
    // The null tests stand before the dereferences they protect, so a missing or wrongly typed
    // argument ends here instead of being read through a null pointer.
    if (!op || *op != "multiple" || !count || *count != 1 || !element)
        return nullptr;
    if (*element == "int")
        return new MultAttrib<ValueAttribute<int>>;
    if (*element == "float")
        return new MultAttrib<ValueAttribute<float>>;
    return nullptr;
}

// Gives a node even without usable coordinates. An argument that is not a float vector leaves the
// spline untouched, and an empty or odd-length list adds no points but still computes the lengths.
Node* SplineNodeCreator::create(ScriptSession& session)
{
    const Variant argument = readArgumentValue(session);
    const auto* coordinates = argument.get<std::vector<float>>();
    // Checked before the node is allocated, so the throw leaves nothing to free. Two floats make
    // one point, hence the halving.
    if (coordinates && coordinates->size() / 2 > kMaxSplinePoints)
        throw SceneRefusal("spline node: " + std::to_string(coordinates->size() / 2) + " points, more than " +
                           std::to_string(kMaxSplinePoints));
    auto* node = new SplineNode;
    if (coordinates) {
        // An odd count would make the last step read one past the end at i + 1, so the whole list
        // is skipped: 5 coordinates give no points, 6 give three.
        if (!coordinates->empty() && coordinates->size() % 2 == 0)
            for (std::size_t i = 0; i < coordinates->size(); i += 2)
                node->spline.points.push_back({(*coordinates)[i], (*coordinates)[i + 1]});
        // Has to follow the last push_back, since the lengths are computed from the points stored
        // so far.
        node->spline.computeLengths();
    }
    return node;
}

NodeAttribute* ValueAttributeHandler::create(ScriptSession& session)
{
    const Variant type = readArgumentValue(session);
    const std::string* element = type.get<std::string>();
    if (!element)
        throw ScriptError("ValueAttribute 1th attribute type must be string");
    if (*element == "int")
        return new ValueAttribute<int>;
    if (*element == "float")
        return new ValueAttribute<float>;
    throw ScriptError("ValueAttribute 1th attribute unknown: " + *element);
}

// The cast comes before the read in both branches, so an attribute of another kind is declined
// with the argument still unread for the next handler. Int and float values are converted to the
// attribute's own type; a value of any other type stores zero and counts as handled.
bool ValueAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    if (auto* typed = dynamic_cast<ValueAttribute<int>*>(attribute)) {
        const Variant value = readArgumentValue(session);
        if (const int* i = value.get<int>())
            typed->value = *i;
        else if (const float* f = value.get<float>())
            typed->value = truncateToInt(*f);
        else
            typed->value = 0;
        return true;
    }
    if (auto* typed = dynamic_cast<ValueAttribute<float>*>(attribute)) {
        const Variant value = readArgumentValue(session);
        if (const float* f = value.get<float>())
            typed->value = *f;
        else if (const int* i = value.get<int>())
            typed->value = float(*i);
        else
            typed->value = 0.0f;
        return true;
    }
    return false;
}

// Answers with the attribute's own type, int or float, without conversion. Result is left alone
// when the attribute is neither, so the next handler can still fill it.
bool ValueAttributeHandler::getValue(NodeAttribute* attribute, Variant& result)
{
    if (auto* typed = dynamic_cast<ValueAttribute<int>*>(attribute)) {
        result = makeVariant<int>(typed->value);
        return true;
    }
    if (auto* typed = dynamic_cast<ValueAttribute<float>*>(attribute)) {
        result = makeVariant<float>(typed->value);
        return true;
    }
    return false;
}

// Reads both arguments before checking either. Unlike the interpolate creator, an unsupported pair
// raises an error instead of giving null.
NodeAttribute* VectorAttributeHandler::create(ScriptSession& session)
{
    const Variant components = readArgumentValue(session);
    const Variant type = readArgumentValue(session);
    const int* count = components.get<int>();
    const std::string* element = type.get<std::string>();
    if (!count)
        throw ScriptError("VectorAttribute::create 1th attribute type must be int");
    if (!element)
        throw ScriptError("VectorAttribute::create 2nd attribute type must be string");
    if (*count == 2 && *element == "int")
        return new VectorAttribute<2, int>;
    if (*count == 3 && *element == "int")
        return new VectorAttribute<3, int>;
    if (*count == 2 && *element == "float")
        return new VectorAttribute<2, float>;
    if (*count == 3 && *element == "float")
        return new VectorAttribute<3, float>;
    throw ScriptError("VectorAttribute::create unsupported type");
}

bool VectorAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    // Tests the kinds without touching the session, because the value can be read only once and a
    // declining handler must not consume it. This list and the chain below have to name the same
    // types: a type only in the chain would be declined here, one only in this list would have its
    // value read and then be reported as not handled.
    if (!dynamic_cast<VectorAttribute<2, int>*>(attribute) &&
        !dynamic_cast<VectorAttribute<3, int>*>(attribute) &&
        !dynamic_cast<VectorAttribute<2, float>*>(attribute) &&
        !dynamic_cast<VectorAttribute<3, float>*>(attribute))
        return false;
    const Variant value = readArgumentValue(session);
    // An attribute matches one of the four types, and the || chain ends at that one even when the
    // value did not fit it.
    return setVector<VectorAttribute<2, int>, int>(attribute, value) ||
           setVector<VectorAttribute<3, int>, int>(attribute, value) ||
           setVector<VectorAttribute<2, float>, float>(attribute, value) ||
           setVector<VectorAttribute<3, float>, float>(attribute, value);
}

template <typename T> void CreatorCommand<T>::add(CreatorCommandFactory<T>* factory)
{
    // Ownership is taken first, so the factory is freed if building the key or inserting throws.
    // It is also freed when the name is already taken, since emplace then keeps the existing
    // entry.
    std::unique_ptr<CreatorCommandFactory<T>> owned(factory);
    const std::string key = owned->name();
    factories_.emplace(key, std::move(owned));
}

// Reads the type name alone, then lets the factory found under it read the rest. A name that is
// not a string or not registered yields the bool false instead of an error, and the arguments
// after it stay unread.
template <typename T> Variant& CreatorCommand<T>::execute(Variant& result, ScriptSession& session)
{
    const Variant type = readArgumentValue(session);
    const std::string* name = type.get<std::string>();
    const auto it = name ? factories_.find(*name) : factories_.end();
    if (it == factories_.end()) {
        result = makeVariant<bool>(false);
        return result;
    }
    // Must come before create, so that a full scene is refused before the creator reads arguments
    // or allocates. The null pointer of type T only picks the overload.
    checkRoomFor(session, *name, static_cast<const T*>(nullptr));
    // A creator may return null for arguments it does not support; that null is passed to the
    // session like any other pointer.
    T* object = adopt(session, it->second->create(session));
    result = makeVariant<T*>(object);
    return result;
}

// The member templates are defined in this source file, so code that sees only the header cannot
// instantiate them. Any further T needs its own line here, after the definitions.
template class CreatorCommand<Node>;
template class CreatorCommand<NodeAttribute>;

// The first argument is read as a reference to the variable, not as its value. The check for a
// null reference waits until the value has been read, so commands nested in the value have already
// run.
Variant& SetVariableCommand::execute(Variant& result, ScriptSession& session)
{
    Variant* variable = session.readVariableRef();
    const Variant value = readArgumentValue(session);
    if (!variable)
        throw ScriptError("variant don't exist");
    *variable = value;
    result = *variable;
    return result;
}

Variant& GetNodeAttributeCommand::execute(Variant& result, ScriptSession& session)
{
    const Variant node = readArgumentValue(session);
    const Variant index = readArgumentValue(session);
    if (!isNode(node))
        throw ScriptError("getNodeAttribute 1th attribute type must be Node*");
    if (!index.holds<int>())
        throw ScriptError("getNodeAttribute 2nd attribute type must be int");
    Node* target = *node.get<Node*>();
    if (!target)
        throw ScriptError("getNodeAttribute 1th attribute(Node*) is null");
    // The index is passed on as given; this command tests its type, not its range.
    result = makeVariant<NodeAttribute*>(target->getAttribute(*index.get<int>()));
    return result;
}

// Only the node is refused when null; a null attribute pointer goes on to setAttribute. The result
// is the node, so the call can itself serve as a node argument of another command.
Variant& SetNodeAttributeCommand::execute(Variant& result, ScriptSession& session)
{
    const Variant node = readArgumentValue(session);
    const Variant index = readArgumentValue(session);
    const Variant attribute = readArgumentValue(session);
    if (!isNode(node))
        throw ScriptError("setNodeAttribute 1th attribute type must be Node*");
    if (!index.holds<int>())
        throw ScriptError("setNodeAttribute 2nd attribute type must be int");
    if (!isAttribute(attribute))
        throw ScriptError("setNodeAttribute 3rd attribute type must be NodeAttribute*");
    Node* target = *node.get<Node*>();
    if (!target)
        throw ScriptError("setNodeAttribute 1th attribute(Node*) is null");
    target->setAttribute(*index.get<int>(), *attribute.get<NodeAttribute*>());
    result = node;
    return result;
}

// The consumer comes first and the input that feeds it second. The result is the consumer, which
// lets connections be nested.
Variant& ConnectNodeCommand::execute(Variant& result, ScriptSession& session)
{
    const Variant consumer = readArgumentValue(session);
    const Variant input = readArgumentValue(session);
    if (!isNode(consumer))
        throw ScriptError("connectNode 1th attribute type must be Node*");
    if (!isNode(input))
        throw ScriptError("connectNode 2nd attribute type must be Node*");
    Node* to = *consumer.get<Node*>();
    Node* from = *input.get<Node*>();
    if (!to)
        throw ScriptError("connectNode 1th attribute(Node*) is null");
    if (!from)
        throw ScriptError("connectNode 2nd attribute(Node*) is null");
    // connect reports a refused link by returning false, and that is turned into the script error
    // here.
    if (!to->connect(from))
        throw ScriptError("connectNode 2nd attribute(Node*) would close a cycle");
    result = consumer;
    return result;
}

// The value is still unread when the loop starts. This relies on each handler that returns false
// having read nothing; otherwise the next one would take the wrong argument. An exception from a
// handler ends the search.
Variant& SetNodeAttributeValueCommand::execute(Variant& result, ScriptSession& session)
{
    const Variant attribute = readArgumentValue(session);
    if (!isAttribute(attribute))
        throw ScriptError("setAttributeValue 1th attribute type must be NodeAttribute*");
    NodeAttribute* target = *attribute.get<NodeAttribute*>();
    for (const auto& handler : handlers_) {
        if (handler->setValue(target, session)) {
            result = attribute;
            return result;
        }
    }
    // Reached when no handler accepts the attribute. A null pointer ends here with the handlers
    // defined in this program, as their dynamic_cast of null gives null.
    throw ScriptError("setAttributeValue error");
}

Variant& GetNodeAttributeValueCommand::execute(Variant& result, ScriptSession& session)
{
    const Variant attribute = readArgumentValue(session);
    if (!isAttribute(attribute))
        throw ScriptError("getAttributeValue 1th attribute type must be NodeAttribute*");
    NodeAttribute* target = *attribute.get<NodeAttribute*>();
    // The accepting handler writes result itself, so there is nothing left to assign here.
    for (const auto& handler : handlers_)
        if (handler->getValue(target, result))
            return result;
    throw ScriptError("getAttributeValue error");
}

void registerGraphCommands(CommandRegistry& registry, const GraphCommandKinds& extra)
{
    registry.add(new SetVariableCommand);
    registry.add(new GetNodeAttributeCommand);
    registry.add(new SetNodeAttributeCommand);
    registry.add(new ConnectNodeCommand);

    // Each command gets its own handler objects because it owns them through unique_ptr; one
    // object added to two commands would be deleted twice. For the same reason each extra
    // attribute maker is called once here and once for createAttribute.
    auto* setValue = new SetNodeAttributeValueCommand;
    setValue->add(new ValueAttributeHandler);
    setValue->add(new VectorAttributeHandler);
    for (const auto& make : extra.attributeHandlers)
        setValue->add(make());
    registry.add(setValue);

    auto* getValue = new GetNodeAttributeValueCommand;
    getValue->add(new ValueAttributeHandler);
    registry.add(getValue);

    auto* createNode = new NodeCreatorCommand;
    createNode->add(new DummyNodeCreator);
    createNode->add(new InterpolateNodeCreator);
    createNode->add(new AttribOperationNodeCreator);
    createNode->add(new SplineNodeCreator);
    // Added after the built-in creators, so an extra creator that reuses a built-in name is
    // dropped by add.
    for (const auto& make : extra.nodeCreators)
        createNode->add(make());
    registry.add(createNode);

    auto* createAttribute = new NodeAttributeCreatorCommand;
    createAttribute->add(new ValueAttributeHandler);
    createAttribute->add(new VectorAttributeHandler);
    for (const auto& make : extra.attributeHandlers)
        createAttribute->add(make());
    registry.add(createAttribute);
}
