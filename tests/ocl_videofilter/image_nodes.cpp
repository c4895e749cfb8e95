/*
 * Holds the OpenCL side of the image nodes: building the kernels, allocating and filling images,
 * and the process methods of the nodes. The build functions must run before a node is processed,
 * because they fill the static VideoKernels pointers that the launches use. A process method
 * fetches its images, parameters and queue from numbered slots, charges the PixelBudget, and then
 * queues kernels or prepares its work image. Missing images or queues surface as SceneError,
 * unacceptable sizes as SceneRefusal.
 */
#include "image_nodes.h"

#include "oclQueue.h"

#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// These pointers are shared by all nodes and stay null until the matching build function has run.
qx::cl::Kernel* VideoKernels::mask = nullptr;
qx::cl::Kernel* VideoKernels::mix = nullptr;
qx::cl::Kernel* VideoKernels::invertColor = nullptr;
qx::cl::Kernel* VideoKernels::modifyHue = nullptr;
qx::cl::Kernel* VideoKernels::rgbToHsv = nullptr;
qx::cl::Kernel* VideoKernels::hsvToRgb = nullptr;
qx::cl::Kernel* VideoKernels::mosaic = nullptr;
qx::cl::Kernel* VideoKernels::mosaicHorizontal = nullptr;
qx::cl::Kernel* VideoKernels::mosaicVertical = nullptr;
qx::cl::Kernel* VideoKernels::mosaicFinish = nullptr;
qx::cl::Kernel* VideoKernels::targetMatching = nullptr;
qx::cl::Kernel* VideoKernels::transformImage = nullptr;
qx::cl::Kernel* VideoKernels::yuvToRgba = nullptr;

namespace {

const cl_image_format kRgba8 = {CL_RGBA, CL_UNSIGNED_INT8};

std::string sizeText(std::size_t width, std::size_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

qx::cl::Program* buildPoolProgram(const std::string& readPath, bool binary,
                                  const std::vector<std::string>& sources)
{
    return addPoolProgram(
        qx::cl::loadProgramSources(poolContext(), readPath, "", "", "", binary, sources, ""));
}

// The slot holds the index of a queue, not the queue itself. The lookup happens on each call, so a
// changed index takes effect at the next process.
OClQueue& nodeQueue(Node& node, int slot)
{
    const int index = node.slotAs<ValueAttribute<int>>(slot).value;
    OClQueue* queue = queueAt(index);
    if (!queue)
        throw SceneError(node.kind() + " node: there is no queue " + std::to_string(index));
    return *queue;
}

// The image stays owned by the attribute. The pointer is good only until that attribute allocates
// again or is destroyed, so fetch it anew in each process.
qx::cl::Image2D* nodeImage(Node& node, int slot)
{
    qx::cl::Image2D* image = node.slotAs<ImageAttribute>(slot).image.get();
    if (!image)
        throw SceneError(node.kind() + " node: the image attribute in slot " + std::to_string(slot) +
                         " holds no image");
    return image;
}

namespace {

qx::cl::WorkSize sizeOf(const qx::cl::Image2D* image)
{
    return qx::cl::WorkSize(image->width, image->height);
}

} // namespace

// Both sides must lie in 1 to kMaxImageSide, limits included. The lower bound also keeps the later
// conversion to std::size_t from turning a negative side into a huge one.
void checkImageSize(const std::string& who, int width, int height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1)
        throw SceneRefusal(who + ": the size " + size + " is not positive");
    if (width > kMaxImageSide || height > kMaxImageSide)
        throw SceneRefusal(who + ": the size " + size + " is above " + std::to_string(kMaxImageSide) +
                           " pixels a side");
}

ImageAttribute::ImageAttribute(int width, int height, const void* pixels)
{
    allocate(width, height, pixels);
}

// Defaulted here and not in the class, since destroying the image needs its complete type, which
// qx/cl/memory.h brings in.
ImageAttribute::~ImageAttribute() = default;

void ImageAttribute::allocate(int width, int height, const void* pixels)
{
    // The old image goes first, so old and new never occupy the device together. If the size check
    // or the allocation then throws, the attribute is left without an image.
    image.reset();
    checkImageSize("image attribute", width, height);
    qx::cl::Context* context = poolContext();
    // OpenCL rejects CL_MEM_COPY_HOST_PTR together with a null host pointer, so the flag is set
    // only when there are pixels. With it the pixels are only read during creation, which is why
    // casting away const below does no harm.
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (pixels ? CL_MEM_COPY_HOST_PTR : 0);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    image = allocateOnDevice("image attribute", "an image of " + sizeText(w, h), [&] {
        return std::make_unique<qx::cl::Image2D>(context, flags, kRgba8, w, h, 0, const_cast<void*>(pixels));
    });
}

// The first upload into an empty attribute creates the image at the picture's size. Later ones
// must match that size exactly and overwrite the same image object, so pointers to it held
// elsewhere stay valid.
void ImageAttribute::upload(const qx::PNG::Image& picture)
{
    if (picture.format() != qx::PNG::Image::RGBA)
        throw SceneError("image attribute: only RGBA pictures can be uploaded");
    if (!image) {
        allocate(picture.width(), picture.height(), picture.data());
        return;
    }
    if (std::size_t(picture.width()) != image->width || std::size_t(picture.height()) != image->height)
        throw SceneError("image attribute: a picture of " +
                         sizeText(std::size_t(picture.width()), std::size_t(picture.height())) +
                         " does not fit the image of " + sizeText(image->width, image->height));
    // Uploads go through queue 0, whatever queue the nodes using the image are set to.
    OClQueue* queue = queueAt(0);
    if (!queue)
        throw SceneError("image attribute: there is no queue 0");
    queue->addWriteImage(image.get(), const_cast<std::uint8_t*>(picture.data()), true, false);
}

void buildInvertColorProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program =
        buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/invertColor.cl"});
    // The kernel is looked up by its function name in the .cl source, so renaming it there means
    // changing this string too.
    VideoKernels::invertColor = program->kernel("invertColor");
}

void buildMaskProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program = buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/maskKernel.cl"});
    VideoKernels::mask = program->kernel("maskKernel");
}

void buildMixProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program = buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/mixKernel.cl"});
    VideoKernels::mix = program->kernel("mixKernel");
}

// One program provides four kernels, so a single build sets all the mosaic pointers together.
void buildMosaicProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program =
        buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/mosaicKernel.cl"});
    VideoKernels::mosaic = program->kernel("mosaicKernel");
    VideoKernels::mosaicHorizontal = program->kernel("mosaicKernelHorizontal");
    VideoKernels::mosaicVertical = program->kernel("mosaicKernelVertical");
    VideoKernels::mosaicFinish = program->kernel("mosaicKernelFinish");
}

void buildTargetMatchingProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program =
        buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/targetMatching.cl"});
    VideoKernels::targetMatching = program->kernel("targetMatching");
}

void buildConvertColorProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program =
        buildPoolProgram(readPath, binary, {"src_cl/desktop/videoProc/colorConvert.cl"});
    VideoKernels::rgbToHsv = program->kernel("clRGBtoHSV");
    VideoKernels::hsvToRgb = program->kernel("clHSVtoRGB");
    VideoKernels::modifyHue = program->kernel("modifyHUE");
}

// Charges the budget only when the image size differs from the last one charged. A run of 640 x
// 480 frames is counted once; a switch to 320 x 240 is counted again, and so is a return to 640 x
// 480, as only the latest size is remembered.
void LaunchingNode::countLaunch(const qx::cl::Image2D* image)
{
    if (image->width == width_ && image->height == height_)
        return;
    // The size is stored after take, so a refusal that throws leaves the old size in place and the
    // next attempt is checked again.
    budget_->take(kind() + " node", int(image->width), int(image->height));
    width_ = image->width;
    height_ = image->height;
}

// Images and queue are fetched before countLaunch, so a slot that holds no image raises its error
// without charging the budget. The launch covers the size of the first input; the sizes of the
// second input and the output are not compared with it.
void MaskNode::process()
{
    qx::cl::Image2D *a = nodeImage(*this, 0), *b = nodeImage(*this, 1), *out = nodeImage(*this, 2);
    OClQueue& queue = nodeQueue(*this, 3);
    countLaunch(a);
    queue.addKernel(VideoKernels::mask, false, sizeOf(a)).addArg(a).addArg(b).addArg(out);
}

void MixNode::process()
{
    qx::cl::Image2D *a = nodeImage(*this, 0), *b = nodeImage(*this, 1), *out = nodeImage(*this, 2);
    const float factor = slotAs<ValueAttribute<float>>(3).value;
    OClQueue& queue = nodeQueue(*this, 4);
    countLaunch(a);
    // The order of the addArg calls sets the kernel's argument positions and has to follow its
    // parameter list. The factor in slot 3 comes last here although its slot lies before the
    // queue's.
    queue.addKernel(VideoKernels::mix, false, sizeOf(a)).addArg(a).addArg(b).addArg(out).addArg(factor);
}

void ConvertColorNode::process()
{
    qx::cl::Image2D *in = nodeImage(*this, 0), *out = nodeImage(*this, 1);
    // Only mode 2 launches a kernel. With any other value the node returns before reading its
    // remaining slots, and the output image keeps its content, though both images must already be
    // present.
    if (slotAs<ValueAttribute<int>>(2).value != 2)
        return;
    const float hue = slotAs<ValueAttribute<float>>(3).value;
    const float saturation = slotAs<ValueAttribute<float>>(4).value;
    const float value = slotAs<ValueAttribute<float>>(5).value;
    OClQueue& queue = nodeQueue(*this, 6);
    countLaunch(in);
    queue.addKernel(VideoKernels::modifyHue, false, sizeOf(in))
        .addArg(in)
        .addArg(out)
        .addArg(hue)
        .addArg(saturation)
        .addArg(value);
}

MosaicNode::~MosaicNode() = default;

// Averages no pixels itself but sizes and queues three kernels that hand their data on through one
// work buffer, which is kept between calls.
void MosaicNode::process()
{
    qx::cl::Image2D *in = nodeImage(*this, 0), *out = nodeImage(*this, 1);
    const int cellWidth = slotAs<ValueAttribute<int>>(2).value;
    const int cellHeight = slotAs<ValueAttribute<int>>(3).value;
    OClQueue& queue = nodeQueue(*this, 4);
    // Must precede the divisions below, where a cell side of zero would be the divisor.
    if (cellWidth < 1 || cellHeight < 1)
        throw SceneError("mosaic node: the cell " + std::to_string(cellWidth) + " x " +
                         std::to_string(cellHeight) + " is below 1 pixel");
    const int width = int(in->width), height = int(in->height);
    // Cells larger than the image cover the same pixels as cells of its size.
    const int cw = std::min(cellWidth, width), ch = std::min(cellHeight, height);
    // Rounds up so that a partial cell at the edge gets its own column or row. For a 100 x 50
    // image with 30 x 20 cells, 100 / 30 gives 4 columns and 50 / 20 gives 3 rows.
    const int cellsX = int(std::ceil(float(width) / float(cw)));
    const int cellsY = int(std::ceil(float(height) / float(ch)));
    // The buffer is sized for the first pass, which still has one row per image row: 50 rows of 4
    // cells at 16 bytes are 3200 bytes. The second pass covers only cellsY rows.
    const std::size_t needed = std::size_t(height) * std::size_t(cellsX) * 16;
    // The buffer only grows, so smaller images or larger cells reuse it. The budget is asked
    // before the old buffer is released; a refusal thrown there leaves the node with the buffer it
    // had.
    if (!work_ || work_->size < needed) {
        budget_->takeBytes("mosaic node", "its work buffer of " + std::to_string(needed) + " bytes", needed);
        work_.reset();
        work_.reset(new qx::cl::Buffer(poolContext(), CL_MEM_READ_WRITE, needed, nullptr));
    }
    // The launches must stay in this order: the horizontal pass gets the input, the vertical one
    // works on the buffer alone, and the finishing pass gets the output. Their ranges are 4 x 50,
    // 4 x 3 and 100 x 50 in the example. All use the clamped cell size, so cw * ch is 600 there.
    queue.addKernel(VideoKernels::mosaicHorizontal, false, qx::cl::WorkSize(cellsX, height))
        .addArg(in)
        .addArg(work_.get())
        .addArg(cw)
        .addArg(width);
    queue.addKernel(VideoKernels::mosaicVertical, false, qx::cl::WorkSize(cellsX, cellsY))
        .addArg(work_.get())
        .addArg(ch)
        .addArg(cw * ch)
        .addArg(height);
    queue.addKernel(VideoKernels::mosaicFinish, false, qx::cl::WorkSize(width, height))
        .addArg(out)
        .addArg(work_.get())
        .addArg(cw * ch)
        .addArg(cellsX)
        .addArg(cw)
        .addArg(ch);
}

TargetMatchingNode::~TargetMatchingNode() = default;

void TargetMatchingNode::process()
{
    qx::cl::Image2D* a = nodeImage(*this, 0);
    // Called for the check alone: nodeImage throws when the slot's attribute holds no image, and
    // the returned pointers are not needed.
    nodeImage(*this, 1);
    nodeImage(*this, 2);
    // Made once, with the size and format the first image has at that time, and kept for the
    // node's lifetime. The charge comes first, so a refusal allocates nothing and the next call
    // tries again.
    if (!work_) {
        budget_->take("target matching node", int(a->width), int(a->height));
        // The image in slot 0 may have been created from host pixels and carry the matching flag.
        // No host pointer is given here, and OpenCL refuses these two flags without one, so they
        // are masked out.
        work_.reset(new qx::cl::Image2D(poolContext(),
                                        a->flags & ~cl_mem_flags(CL_MEM_COPY_HOST_PTR | CL_MEM_USE_HOST_PTR),
                                        a->format, a->width, a->height, 0, nullptr));
    }
}
