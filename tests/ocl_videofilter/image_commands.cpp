/*
 * Supplies the creators for image-processing nodes and the handler for image attributes, which
 * registerGraphCommands adds to the plain ones. Everything made through one imageGraphKinds call
 * draws on the same PixelBudget, held by shared pointers. Creators read and check their script
 * arguments first, then charge the budget or pass it on to the node, and only then construct the
 * object.
 */
#include "image_commands.h"

#include "gauss_filter.h"
#include "image_nodes.h"
#include "transform_node.h"
#include "video_node.h"

#include <qx/png.h>

namespace {

// Makes nodes of class N that count their images in the scene's budget.
template <typename N> class BudgetedNodeCreator : public CreatorCommandFactory<Node> {
public:
    BudgetedNodeCreator(const char* name, std::shared_ptr<PixelBudget> budget)
        : name_(name), budget_(std::move(budget))
    {
    }
    const char* name() const override { return name_; }
    Node* create(ScriptSession&) override { return new N(budget_); }

private:
    // Only the pointer is kept, so the text must outlive the creator; the string literals passed
    // in imageGraphKinds do.
    const char* name_;
    std::shared_ptr<PixelBudget> budget_;
};

template <typename N>
std::function<CreatorCommandFactory<Node>*()> budgetedCreator(const char* name,
                                                              const std::shared_ptr<PixelBudget>& budget)
{
    // Both captures are copies. The budget therefore lives on after imageGraphKinds has returned,
    // and each call of the maker gives a creator that shares it.
    return [name, budget] { return new BudgetedNodeCreator<N>(name, budget); };
}

} // namespace

NodeAttribute* ImageAttributeHandler::create(ScriptSession& session)
{
    const Variant width = readArgumentValue(session);
    const Variant height = readArgumentValue(session);
    if (!width.holds<int>())
        throw ScriptError("imageAttribute 1th attribute type must be int");
    if (!height.holds<int>())
        throw ScriptError("imageAttribute 2nd attribute type must be int");
    // Charged before the constructor allocates, so a refused size never reaches the device.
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
    // A value that is not a string counts as handled: the argument is used up and the image stays
    // as it was.
    if (!name)
        return true;
    // The name must be checked before load opens the file.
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
    // The count belongs to this creator object. At 16 nodes made, the next request is refused;
    // names refused above do not count.
    if (made_ >= kMaxVideoNodes)
        throw SceneRefusal("video node " + *file + ": the scene has " + std::to_string(kMaxVideoNodes) +
                           " video nodes already, the most it may have");
    // Counted before construction, so a node whose constructor throws still uses up one of the
    // places.
    ++made_;
    return new VideoNode(*file, budget_);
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
    // One budget for the whole scene. A second one would let nodes and attributes each use up the
    // full allowance.
    const auto budget = std::make_shared<PixelBudget>();
    GraphCommandKinds kinds;
    kinds.nodeCreators = {
        budgetedCreator<GaussFilterNode>("gaussFilter", budget),
        [budget]() -> CreatorCommandFactory<Node>* { return new VideoNodeCreator(budget); },
        [budget]() -> CreatorCommandFactory<Node>* { return new TransformNodeCreator(budget); },
        budgetedCreator<TargetMatchingNode>("targetMatching", budget),
        budgetedCreator<MaskNode>("mask", budget),
        budgetedCreator<MosaicNode>("mosaic", budget),
        budgetedCreator<ConvertColorNode>("convertColor", budget),
        budgetedCreator<MixNode>("fade", budget),
    };
    // This maker runs once for setAttributeValue and once for createAttribute; the two handlers
    // are separate objects with the same budget.
    kinds.attributeHandlers = {[budget]() -> AttributeHandler* { return new ImageAttributeHandler(budget); }};
    return kinds;
}
