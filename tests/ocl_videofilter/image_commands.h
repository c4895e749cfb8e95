#pragma once
// The creators of the OpenCL nodes and the image attribute for the scene
// script's graph commands: "gaussFilter", "targetMatching", "mask", "fade",
// "mosaic", "convertColor" (no arguments), "videoNode" (string file name
// below the media folder), "transformNode" (int, int), and the
// "imageAttribute" handler (int width, int height; its value is the name of
// an RGBA PNG below the read path, loaded top row first and uploaded).
//
// File names that leave their folder are refused with a ScriptError. The
// sizes of "imageAttribute" and "transformNode" are checked and counted
// against one PixelBudget before anything is allocated.

#include "graph_commands.h"

#include <cstdint>
#include <memory>

// The pixels that the images and transform nodes of one scene may cover
// together; the data folder's scene holds eleven images of 512 x 512, one of
// 1024 x 1024 and five transform nodes of 1024 x 1024, 9.2 million pixels.
const std::uint64_t kMaxScenePixels = std::uint64_t(1) << 25;

class PixelBudget {
public:
    // Counts width x height pixels for who; SceneRefusal naming who, nothing
    // counted, for a size that checkImageSize refuses or one that takes the
    // count past kMaxScenePixels.
    void take(const std::string& who, int width, int height);
    std::uint64_t taken() const { return taken_; }

private:
    std::uint64_t taken_ = 0;
};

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

class VideoNodeCreator : public CreatorCommandFactory<Node> {
public:
    const char* name() const override { return "videoNode"; }
    Node* create(ScriptSession& session) override;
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
// nodes that read no arguments; the image handlers and the transform node
// creator of one call share one PixelBudget.
GraphCommandKinds imageGraphKinds();
