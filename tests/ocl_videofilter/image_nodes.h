#pragma once
// The image value of the video-processing graph and the image filter nodes.
//
// `ImageAttribute` holds one OpenCL image on the pool's context: RGBA, 8-bit
// unsigned channels, tightly packed rows, read-write. `upload` takes RGBA
// pictures only: into an attribute without an image it creates one from the
// picture; into one with an image it queues a copying write on queue 0, and
// a picture of another size is refused naming both sizes (nothing copied).
//
// The nodes only queue work on the pool queue their queue-index slot names:
//   mask (0, 1, 2 images; 3 queue): "maskKernel", 2 = 0 scaled by 1's alpha;
//   fade (0, 1, 2 images; 3 factor; 4 queue): "mixKernel", 2 = 0 blended
//     into 1 by the factor (clamped to 0..1);
//   convertColor (0 in, 1 out; 2 mode; 3, 4, 5 parameters; 6 queue): mode 2
//     queues "modifyHUE" (hue turned by 3 degrees, saturation and value
//     scaled by 4 and 5); other modes queue nothing;
//   mosaic (0 in, 1 out; 2, 3 cell size; 4 queue): three launches through a
//     work buffer that only grows; every cell takes the mean of its pixels;
//   targetMatching (0, 1, 2 images): creates its work image, queues nothing.
// Every node's images are counted in the node's PixelBudget, the scene's
// when a script made the node: the mask, fade and colour-conversion nodes
// count the image their launch covers, the mosaic and target-matching
// nodes their work buffer and image (and the blur its temporary image,
// gauss_filter.h), each before its first launch or before the work object
// is made: SceneRefusal naming the node when they do not fit (counted again
// whenever the launch's size changes or a work object is made anew, never
// given back).
// A missing queue, an empty or wrong-kind slot, an image slot without an
// image, or a mosaic cell below 1 pixel raises SceneError.
//
// The program builders load their sources below the read path on the pool's
// context, look their kernels up and hand the programs to the pool; the
// kernel pointers stay valid until the pool is released.

#include "node.h"
#include "pixel_budget.h"

#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opencl.h>

#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace PNG {
class Image;
}
namespace cl {
class Buffer;
class Image2D;
class Kernel;
class Program;
} // namespace cl
} // namespace qx

// The sides of an image and of a transform node's launch (which covers its
// size every pass) are at most kMaxImageSide; the data folder's scene uses
// 512 and 1024.
const int kMaxImageSide = 8192;

// SceneRefusal "<who>: the size <w> x <h> ..." when a side is below 1 or
// above kMaxImageSide.
void checkImageSize(const std::string& who, int width, int height);

// make(), its OpenCL error turned into SceneRefusal "<who>: the device
// refused <what>: <error name>".
template <typename Make>
auto allocateOnDevice(const std::string& who, const std::string& what, Make make) -> decltype(make())
{
    try {
        return make();
    } catch (const qx::cl::Exception& e) {
        throw SceneRefusal(who + ": the device refused " + what + ": " + e.text);
    }
}

class ImageAttribute : public NodeAttribute {
public:
    static const char* kindName() { return "ImageAttribute"; }

    // An attribute without an image.
    ImageAttribute() = default;
    // allocate(width, height, pixels).
    ImageAttribute(int width, int height, const void* pixels = nullptr);
    ~ImageAttribute() override;
    ImageAttribute(const ImageAttribute&) = delete;
    ImageAttribute& operator=(const ImageAttribute&) = delete;

    // Replaces the image by a new one of that size, from width x height x 4
    // bytes of pixels when given (else its content is undefined). A size
    // that checkImageSize refuses, or an image the device refuses, raises
    // SceneRefusal and leaves no image.
    void allocate(int width, int height, const void* pixels);
    void upload(const qx::PNG::Image& picture);

    std::unique_ptr<qx::cl::Image2D> image;
};

// The kernels the builders set, null before.
struct VideoKernels {
    static qx::cl::Kernel* mask;
    static qx::cl::Kernel* mix;
    static qx::cl::Kernel* invertColor;
    static qx::cl::Kernel* modifyHue;
    static qx::cl::Kernel* rgbToHsv;
    static qx::cl::Kernel* hsvToRgb;
    static qx::cl::Kernel* mosaic;
    static qx::cl::Kernel* mosaicHorizontal;
    static qx::cl::Kernel* mosaicVertical;
    static qx::cl::Kernel* mosaicFinish;
    static qx::cl::Kernel* targetMatching;
    static qx::cl::Kernel* transformImage;
    static qx::cl::Kernel* yuvToRgba;
};

// The program of the sources (below readPath, in order) on the pool's
// context, handed to the pool.
qx::cl::Program* buildPoolProgram(const std::string& readPath, bool binary,
                                  const std::vector<std::string>& sources);

void buildInvertColorProgram(const std::string& readPath, bool binary);
void buildMaskProgram(const std::string& readPath, bool binary);
void buildMixProgram(const std::string& readPath, bool binary);
void buildMosaicProgram(const std::string& readPath, bool binary);
void buildTargetMatchingProgram(const std::string& readPath, bool binary);
void buildConvertColorProgram(const std::string& readPath, bool binary);

class OClQueue;

// The image of the ImageAttribute in slot; SceneError when the slot is
// empty, holds another kind, or its attribute holds no image.
qx::cl::Image2D* nodeImage(Node& node, int slot);
// The pool queue that the ValueAttribute<int> in slot names; SceneError
// when the pool has no such queue.
OClQueue& nodeQueue(Node& node, int slot);

// A node whose launch covers an image: the image's pixels are counted in
// its budget before the first launch and again when the size changes.
class LaunchingNode : public Node {
protected:
    LaunchingNode(std::string kind, std::shared_ptr<PixelBudget> budget)
        : Node(std::move(kind)), budget_(std::move(budget))
    {
    }
    // Counts the image's size unless the last count was of that size.
    void countLaunch(const qx::cl::Image2D* image);

private:
    std::shared_ptr<PixelBudget> budget_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
};

class MaskNode : public LaunchingNode {
public:
    explicit MaskNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : LaunchingNode("mask", std::move(budget))
    {
    }
    void process() override;
};

class MixNode : public LaunchingNode {
public:
    explicit MixNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : LaunchingNode("fade", std::move(budget))
    {
    }
    void process() override;
};

class ConvertColorNode : public LaunchingNode {
public:
    explicit ConvertColorNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : LaunchingNode("convertColor", std::move(budget))
    {
    }
    void process() override;
};

class MosaicNode : public Node {
public:
    explicit MosaicNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : Node("mosaic"), budget_(std::move(budget))
    {
    }
    ~MosaicNode() override;
    void process() override;

    qx::cl::Buffer* workBuffer() const { return work_.get(); }

private:
    std::shared_ptr<PixelBudget> budget_;
    std::unique_ptr<qx::cl::Buffer> work_;
};

class TargetMatchingNode : public Node {
public:
    explicit TargetMatchingNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : Node("targetMatching"), budget_(std::move(budget))
    {
    }
    ~TargetMatchingNode() override;
    void process() override;

    qx::cl::Image2D* workImage() const { return work_.get(); }

private:
    std::shared_ptr<PixelBudget> budget_;
    std::unique_ptr<qx::cl::Image2D> work_;
};
