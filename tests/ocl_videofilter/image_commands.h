#pragma once
// The creators of the OpenCL nodes and the image attribute for the scene
// script's graph commands: "gaussFilter", "targetMatching", "mask", "fade",
// "mosaic", "convertColor" (no arguments), "videoNode" (string file name
// below the media folder), "transformNode" (int, int), and the
// "imageAttribute" handler (int width, int height; its value is the name of
// an RGBA PNG below the read path, loaded top row first and uploaded).
//
// File names that leave their folder are refused with a ScriptError.

#include "graph_commands.h"

class ImageAttributeHandler : public AttributeHandler {
public:
    const char* name() const override { return "imageAttribute"; }
    NodeAttribute* create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute*, Variant&) override { return false; }
};

class VideoNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "videoNode"; }
    Node* create(ScriptSession& session) override;
};

class TransformNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "transformNode"; }
    Node* create(ScriptSession& session) override;
};

// The node creators and the image handler above, with the six creators of
// nodes that read no arguments.
GraphCommandKinds imageGraphKinds();
