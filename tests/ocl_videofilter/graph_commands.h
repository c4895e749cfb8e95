#pragma once
// The graph-building commands of the scene script: "setVariable",
// "getNodeAttribute", "setNodeAttribute", "connectNode", "setAttributeValue",
// "getAttributeValue", "createNode" and "createAttribute".
//
// Every command reads all of its arguments, first to last, before it checks
// any of them, so nested commands among them have run even when a check then
// fails; a failed check raises ScriptError with its fixed text, which the
// session prints. The creator commands read only the type name and leave
// the rest to the creator; "setAttributeValue" leaves the value to the first
// handler that accepts the attribute.
//
// A node or attribute value that holds null passes a kind check. Beyond
// that: "getNodeAttribute" and "connectNode" refuse null nodes, and
// "connectNode" refuses a link that would make a node reachable from itself
// (texts in the same style). Names of files that scripts give are relative
// and may not leave their folder (no absolute path, no ".." step).
//
// A scene makes at most kMaxSceneNodes nodes (node.h), of every kind: past
// it "createNode" raises SceneRefusal naming the kind before its creator
// reads anything.
//
// This file holds the commands and the creators that need no OpenCL
// ("dummy", "interpolate", "attributeOperationNode", "splineNode",
// "valueAttribute", "vectorAttribute"); the image nodes and the image
// attribute join through GraphCommandKinds.

#include "script_session.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Node;
class NodeAttribute;

// Makes a node or attribute for "createNode" or "createAttribute".
template <typename T> class CreatorCommandFactory {
public:
    virtual ~CreatorCommandFactory() = default;
    virtual const char* name() const = 0;
    // Reads the creator's own arguments; a new object, or null.
    virtual T* create(ScriptSession& session) = 0;
};

// Sets and reads the value of one kind of attribute.
class NodeAttributeValueHandler {
public:
    virtual ~NodeAttributeValueHandler() = default;
    // Reads the value and stores it; false (nothing read) for an attribute
    // of another kind or null.
    virtual bool setValue(NodeAttribute* attribute, ScriptSession& session) = 0;
    // Stores the attribute's content in result; false for another kind.
    virtual bool getValue(NodeAttribute* attribute, Variant& result) = 0;
};

// A handler that also creates its kind of attribute.
class AttributeHandler : public CreatorCommandFactory<NodeAttribute>, public NodeAttributeValueHandler {};

// A creator that reads no arguments and makes a node of class N.
template <typename N> class NodeCreatorFactory : public CreatorCommandFactory<Node> {
public:
    Node* create(ScriptSession&) override { return new N; }
};

class DummyNodeCreator : public NodeCreatorFactory<Node> {
public:
    const char* name() const override { return "dummy"; }
};

// int components, string element type, float vector of times, vector of
// values; null for any combination other than 1 or 2 components of "int" or
// "float", times that are not a float vector, or values that are not a
// vector of the element type.
class InterpolateNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "interpolate"; }
    Node* create(ScriptSession& session) override;
};

// "multiple", 1, "int" or "float"; null otherwise.
class AttribOperationNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "attributeOperationNode"; }
    Node* create(ScriptSession& session) override;
};

// A float vector x0, y0, x1, y1, ... of path points; more than
// kMaxSplinePoints points raise SceneRefusal.
class SplineNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "splineNode"; }
    Node* create(ScriptSession& session) override;
};

class ValueAttributeHandler : public AttributeHandler {
public:
    const char* name() const override { return "valueAttribute"; }
    NodeAttribute* create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute* attribute, Variant& result) override;
};

class VectorAttributeHandler : public AttributeHandler {
public:
    const char* name() const override { return "vectorAttribute"; }
    NodeAttribute* create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute*, Variant&) override { return false; }
};

template <typename T> class CreatorCommand : public Command {
public:
    // Takes the factory, registered under its own name (a taken name keeps
    // the first factory).
    void add(CreatorCommandFactory<T>* factory);
    Variant& execute(Variant& result, ScriptSession& session) override;

private:
    std::map<std::string, std::unique_ptr<CreatorCommandFactory<T>>> factories_;
};

class NodeCreatorCommand : public CreatorCommand<Node> {
public:
    const char* name() const override { return "createNode"; }
};

class NodeAttributeCreatorCommand : public CreatorCommand<NodeAttribute> {
public:
    const char* name() const override { return "createAttribute"; }
};

class SetVariableCommand : public Command {
public:
    const char* name() const override { return "setVariable"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

class GetNodeAttributeCommand : public Command {
public:
    const char* name() const override { return "getNodeAttribute"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

class SetNodeAttributeCommand : public Command {
public:
    const char* name() const override { return "setNodeAttribute"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

class ConnectNodeCommand : public Command {
public:
    const char* name() const override { return "connectNode"; }
    Variant& execute(Variant& result, ScriptSession& session) override;
};

// The handlers are tried in the order added.
class SetNodeAttributeValueCommand : public Command {
public:
    void add(NodeAttributeValueHandler* handler) { handlers_.emplace_back(handler); }
    const char* name() const override { return "setAttributeValue"; }
    Variant& execute(Variant& result, ScriptSession& session) override;

private:
    std::vector<std::unique_ptr<NodeAttributeValueHandler>> handlers_;
};

class GetNodeAttributeValueCommand : public Command {
public:
    void add(NodeAttributeValueHandler* handler) { handlers_.emplace_back(handler); }
    const char* name() const override { return "getAttributeValue"; }
    Variant& execute(Variant& result, ScriptSession& session) override;

private:
    std::vector<std::unique_ptr<NodeAttributeValueHandler>> handlers_;
};

// Creators and handlers beyond the plain ones; each call of a maker gives a
// new instance, since every command holds its own.
struct GraphCommandKinds {
    std::vector<std::function<CreatorCommandFactory<Node>*()>> nodeCreators;
    // Tried after the value and vector handlers by "setAttributeValue", and
    // creators of "createAttribute".
    std::vector<std::function<AttributeHandler*()>> attributeHandlers;
};

// Adds the eight commands: "setVariable", "getNodeAttribute",
// "setNodeAttribute", "connectNode", "setAttributeValue" (value, vector,
// then the extra handlers), "getAttributeValue" (value only), "createNode"
// (dummy, interpolate, attributeOperationNode, splineNode and the extra
// creators), "createAttribute" (value, vector and the extra handlers).
void registerGraphCommands(CommandRegistry& registry, const GraphCommandKinds& extra = GraphCommandKinds());

// The value of the next argument.
Variant readArgumentValue(ScriptSession& session);

// Whether a file name from a script stays inside the folder it is read
// from: not empty, not absolute, no ".." step.
bool staysInFolder(const std::string& name);
