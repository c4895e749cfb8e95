#include "image_commands.h"

#include "gauss_filter.h"
#include "image_nodes.h"
#include "transform_node.h"
#include "video_node.h"

#include <qx/png.h>

namespace {

template <typename C> std::function<CreatorCommandFactory<Node>*()> creator()
{
    return [] { return new C; };
}

} // namespace

class GaussFilterNodeCreator : public NodeCreatorFactory<GaussFilterNode> {
public:
    const char* name() const override { return "gaussFilter"; }
};

class TargetMatchingNodeCreator : public NodeCreatorFactory<TargetMatchingNode> {
public:
    const char* name() const override { return "targetMatching"; }
};

class MaskNodeCreator : public NodeCreatorFactory<MaskNode> {
public:
    const char* name() const override { return "mask"; }
};

class MixNodeCreator : public NodeCreatorFactory<MixNode> {
public:
    const char* name() const override { return "fade"; }
};

class MosaicNodeCreator : public NodeCreatorFactory<MosaicNode> {
public:
    const char* name() const override { return "mosaic"; }
};

class ConvertColorNodeCreator : public NodeCreatorFactory<ConvertColorNode> {
public:
    const char* name() const override { return "convertColor"; }
};

void PixelBudget::take(const std::string& who, int width, int height)
{
    checkImageSize(who, width, height);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > kMaxScenePixels - taken_)
        throw SceneRefusal(who + ": the size " + std::to_string(width) + " x " + std::to_string(height) +
                           " takes the scene's images and transforms past " +
                           std::to_string(kMaxScenePixels) + " pixels");
    taken_ += pixels;
}

NodeAttribute* ImageAttributeHandler::create(ScriptSession& session)
{
    const Variant width = readArgumentValue(session);
    const Variant height = readArgumentValue(session);
    if (!width.holds<int>())
        throw ScriptError("imageAttribute 1th attribute type must be int");
    if (!height.holds<int>())
        throw ScriptError("imageAttribute 2nd attribute type must be int");
    budget_->take("image attribute", *width.get<int>(), *height.get<int>());
    return new ImageAttribute(*width.get<int>(), *height.get<int>());
}

bool ImageAttributeHandler::setValue(NodeAttribute* attribute, ScriptSession& session)
{
    auto* image = dynamic_cast<ImageAttribute*>(attribute);
    if (!image)
        return false;
    const Variant value = readArgumentValue(session);
    const std::string* name = value.get<std::string>();
    if (!name)
        return true;
    if (!staysInFolder(*name))
        throw ScriptError("imageAttribute picture name leaves the read path: " + *name);
    image->upload(qx::PNG::load(*name, false));
    return true;
}

Node* VideoNodeCreator::create(ScriptSession& session)
{
    const Variant name = readArgumentValue(session);
    const std::string* file = name.get<std::string>();
    if (!file)
        throw ScriptError("videoNodeCreator 1th attribute type must be string");
    if (!staysInFolder(*file))
        throw ScriptError("videoNodeCreator 1th attribute leaves the media folder: " + *file);
    return new VideoNode(*file);
}

Node* TransformNodeCreator::create(ScriptSession& session)
{
    const Variant columns = readArgumentValue(session);
    const Variant rows = readArgumentValue(session);
    if (!columns.holds<int>())
        throw ScriptError("transformNodeCreator 1th attribute type must be int");
    if (!rows.holds<int>())
        throw ScriptError("transformNodeCreator 2nd attribute type must be int");
    budget_->take("transform node", *columns.get<int>(), *rows.get<int>());
    return new TransformNode(*columns.get<int>(), *rows.get<int>());
}

GraphCommandKinds imageGraphKinds()
{
    const auto budget = std::make_shared<PixelBudget>();
    GraphCommandKinds kinds;
    kinds.nodeCreators = {
        creator<GaussFilterNodeCreator>(),
        creator<VideoNodeCreator>(),
        [budget]() -> CreatorCommandFactory<Node>* { return new TransformNodeCreator(budget); },
        creator<TargetMatchingNodeCreator>(),
        creator<MaskNodeCreator>(),
        creator<MosaicNodeCreator>(),
        creator<ConvertColorNodeCreator>(),
        creator<MixNodeCreator>(),
    };
    kinds.attributeHandlers = {[budget]() -> AttributeHandler* { return new ImageAttributeHandler(budget); }};
    return kinds;
}
