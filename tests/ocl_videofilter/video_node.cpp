/*
 * Feeds video frames into the image graph. The constructor opens the file and charges it and its
 * decoder to the budget; process then decodes up to the requested time and queues three plane
 * uploads and one conversion kernel. Nothing is flushed or waited for here, so the caller has to
 * do that before the next process call. The first frame fixes the buffers and strides that later
 * frames reuse. buildYuvToRgbaProgram has to run before the first process, because it fills in the
 * kernel that process launches.
 */
#include "video_node.h"

#include "oclQueue.h"

#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/files.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_theora.h>

#include <zo/log.h>

namespace {

const char* const kMediaFolder = "media/desktop/videoProc";

std::string mediaFolder(const std::string& readPath)
{
    if (readPath.empty() || readPath.back() == '/')
        return readPath + kMediaFolder;
    return readPath + "/" + kMediaFolder;
}

} // namespace

std::array<std::size_t, 3> planeBufferSizes(int height, int lumaStride, int cbStride, int crStride)
{
    // Both factors are widened before multiplying, so the product is not limited to the range of
    // int. Height 480 with strides 640, 320 and 320 gives 307200, 76800 and 76800 bytes.
    const auto product = [height](int stride) { return std::size_t(height) * std::size_t(stride); };
    return {product(lumaStride), product(cbStride) / 2, product(crStride) / 2};
}

VideoNode::VideoNode(const std::string& fileName, std::shared_ptr<PixelBudget> budget, const qx::Clock& clock)
    : Node("video"), fileName_(fileName), budget_(std::move(budget)), decodeTimer_(clock)
{
    // sample() in process is given no timer, so the one it reads has to be registered here.
    timers_.add(&decodeTimer_, fileName);
    const std::string folder = mediaFolder(qx::Paths::instance()->readPath);
    const RHX::GlobalsScope folders(folder); // the video is read whole as it opens
    const std::uint64_t fileBytes = std::uint64_t(RHX::File::DataLength(fileName));
    budget_->takeBytes(who(), "its file of " + std::to_string(fileBytes) + " bytes", fileBytes);
    // Read after the file has been charged, so the decoder is offered what the file left over.
    const std::uint64_t decoderLimit = budget_->bytesLeft();
    video_.reset(new RHX::TheoraVideo(fileName.c_str(), decoderLimit));
    // A decoder refused for the bytes left is a refusal of the scene; one
    // refused for its stream is an inert video, which process reports.
    const th_info& info = video_->Decoder().Info();
    const std::uint64_t decoderBytes = RHX::TheoraDecoder::DecoderBytes(info.frame_width, info.frame_height);
    // If 10 MB are left and the frame needs 12, there is no decoder, but the charge is still
    // attempted so that the budget raises the refusal. If it needs 8 and there is no decoder,
    // nothing is charged.
    if (video_->Decoder().HasDecoder() || decoderBytes > decoderLimit)
        budget_->takeBytes(who(),
                           "its decoder of " + std::to_string(decoderBytes) + " bytes for a frame of " +
                               std::to_string(info.frame_width) + " x " + std::to_string(info.frame_height),
                           decoderBytes);
}

VideoNode::~VideoNode()
{
    for (std::unique_ptr<qx::cl::Buffer>& plane : planes_)
        plane.reset();
    video_.reset();
    timers_.write("timers.txt");
}

std::string VideoNode::who() const
{
    return "video node " + fileName_;
}

void VideoNode::throwVideoError(const std::string& what) const
{
    throw SceneError("video node: the video " + fileName_ + " " + what);
}

void VideoNode::process()
{
    const float time = slotAs<ValueAttribute<float>>(1).value;
    qx::cl::Image2D* output = nodeImage(*this, 0);
    OClQueue& queue = nodeQueue(*this, 2);
    // The negated comparison skips NaN along with negative times. The slots are read first, so a
    // bad slot raises even on a skipped frame.
    if (!(time >= 0.0f))
        return;

    decodeTimer_.start();
    video_->DecodeUntil(time, false);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    std::array<int, 3> strides{};
    int xHalved = 0, yHalved = 0;
    if (!video_->GetYUVPlanes(&planes[0], &planes[1], &planes[2], &strides[0], &strides[1], &strides[2],
                              &xHalved, &yHalved))
        throwVideoError(video_->Refusal().empty() ? "has no frame to show"
                                                  : "is refused: " + video_->Refusal());
    if (xHalved != 1 || yHalved != 1)
        throwVideoError("is not 4:2:0");
    const int width = video_->GetWidth(), height = video_->GetHeight();

    // A null first buffer marks the first frame.
    if (!planes_[0]) {
        // The kernel reads luma (x, y) at y * stride + x and chroma at
        // (y / 2) * stride + x / 2, within buffers of height rows and
        // height / 2 rows: every row must fit its stride, and the height
        // must be even.
        if (width < 1 || height < 1 || strides[0] < width || strides[1] < (width + 1) / 2 ||
            strides[2] < (width + 1) / 2)
            throwVideoError("has planes narrower than its frame");
        if (height % 2 != 0)
            throwVideoError("has an odd frame height");
        const std::array<std::size_t, 3> sizes = planeBufferSizes(height, strides[0], strides[1], strides[2]);
        // The first term is 64-bit, which makes the whole sum 64-bit.
        const std::uint64_t bytes = std::uint64_t(sizes[0]) + sizes[1] + sizes[2];
        budget_->takeBytes(who(), "its plane buffers of " + std::to_string(bytes) + " bytes", bytes);
        for (std::size_t p = 0; p < 3; ++p)
            planes_[p].reset(new qx::cl::Buffer(poolContext(), CL_MEM_READ_ONLY, sizes[p]));
        // Kept because the buffers were sized from these strides; a later frame with different
        // ones would not match them.
        strides_ = strides;
    } else if (strides != strides_) {
        throwVideoError("changed its plane strides");
    }

    for (std::size_t p = 0; p < 3; ++p)
        queue.addWriteBuffer(planes_[p].get(), planes[p], false);
    // Arguments are appended in order, so this sequence has to follow the kernel's parameter list.
    queue.addKernel(VideoKernels::yuvToRgba, false, qx::cl::WorkSize(width, height))
        .addArg(output)
        .addArg(planes_[0].get())
        .addArg(planes_[1].get())
        .addArg(planes_[2].get())
        .addArg(strides[0])
        .addArg(strides[1])
        .addArg(strides[2]);

    decodeTimer_.stop();
    timers_.sample();
}

void buildYuvToRgbaProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program = buildPoolProgram(readPath, binary, {"src_cl/common/common/yuvToRgba.cl"});
    VideoKernels::yuvToRgba = program->kernel("yuvToRgba");
}
