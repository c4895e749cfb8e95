#pragma once
// The creators of the OpenCL nodes and the image attribute for the scene
// script's graph commands: "gaussFilter", "targetMatching", "mask", "fade",
// "mosaic", "convertColor" (no arguments), "videoNode" (string file name
// below the media folder), "transformNode" (int, int), and the
// "imageAttribute" handler (int width, int height; its value is the name of
// an RGBA PNG below the read path, loaded top row first and uploaded).
//
// File names that leave their folder are refused with a ScriptError. The
// sizes of "imageAttribute" and "transformNode", what each video node holds,
// the images the mask, fade and colour-conversion nodes launch over and the
// work images of the blur, mosaic and target-matching nodes are checked and
// counted against one PixelBudget before they are allocated or launched; a
// scene makes at most kMaxVideoNodes video nodes and kMaxSceneNodes nodes
// in all (graph_commands.h).

#include "graph_commands.h"
#include "pixel_budget.h"

#include <memory>

class ImageAttributeHandler : public AttributeHandler {
public:
    explicit ImageAttributeHandler(std::shared_ptr<PixelBudget> budget) : budget_(std::move(budget)) {}
    const char* name() const override { return "imageAttribute"; }
    NodeAttribute* create(ScriptSession& session) override;
    bool setValue(NodeAttribute* attribute, ScriptSession& session) override;
    bool getValue(NodeAttribute*, Variant&) override { return false; }

private:
    std::shared_ptr<PixelBudget> budget_;
};

// The video nodes one scene may make. Each also holds libtheora's tables
// of fixed size and the reader's buffers, which the PixelBudget does not
// see; the data folder's scene makes three.
const int kMaxVideoNodes = 16;

class VideoNodeCreator : public CreatorCommandFactory<Node> {
public:
    explicit VideoNodeCreator(std::shared_ptr<PixelBudget> budget) : budget_(std::move(budget)) {}
    const char* name() const override { return "videoNode"; }
    // Past kMaxVideoNodes nodes SceneRefusal naming the file, before it is
    // opened.
    Node* create(ScriptSession& session) override;

private:
    std::shared_ptr<PixelBudget> budget_;
    int made_ = 0;
};

class TransformNodeCreator : public CreatorCommandFactory<Node> {
public:
    explicit TransformNodeCreator(std::shared_ptr<PixelBudget> budget) : budget_(std::move(budget)) {}
    const char* name() const override { return "transformNode"; }
    Node* create(ScriptSession& session) override;

private:
    std::shared_ptr<PixelBudget> budget_;
};

// The node creators and the image handler above, with the six creators of
// nodes that read no arguments; the image handlers and all node creators of
// one call share one PixelBudget.
GraphCommandKinds imageGraphKinds();
