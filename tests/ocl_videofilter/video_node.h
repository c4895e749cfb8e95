#pragma once
// The video source of the video-processing graph.
//
// The node opens an Ogg Theora video below read path + "/media/desktop/
// videoProc" (the engine's read and write data folders point there while it
// opens, and are given back). Slots: 0 output image (ImageAttribute, at least the
// video's size), 1 time in seconds (ValueAttribute<float>; a negative time
// skips the frame: nothing decoded, queued or timed), 2 queue index
// (ValueAttribute<int>).
//
// What the node holds is counted in the scene's PixelBudget before it is
// read or created: the video file's bytes before the file is read (it is
// read whole), the decoder's (TheoraDecoder::DecoderBytes) before the
// decoder is created, and the plane buffers' on the first frame. A count
// that does not fit raises SceneRefusal naming the file; what was counted
// before it stays counted (the refusal ends the scene's run).
//
// Per frame it decodes up to the time and queues the writes of the frame's
// three planes into device buffers (created on the first frame, sized from
// the height and the strides, then reused) and the "yuvToRgba" launch over
// the video's size. The plane memory belongs to the decoder and must stay
// until the queue is flushed, i.e. before the next `process`. The host time
// of each frame is measured on the node's timer; the destructor appends the
// node's line to "timers.txt" in the current folder (see TimerSet).
//
// Only 4:2:0 video: a video that gives no such frame (no Theora stream,
// another chroma layout, no frame at all) or planes narrower than the frame
// raise SceneError naming the file, as do empty or wrong-kind slots and a
// missing queue.

#include "image_nodes.h"
#include "pixel_budget.h"
#include "timer_set.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace RHX {
class TheoraVideo;
}

// The byte sizes of the Y, Cb and Cr buffers of a 4:2:0 frame of that
// height: height x luma stride and (height x chroma stride) / 2 each.
std::array<std::size_t, 3> planeBufferSizes(int height, int lumaStride, int cbStride, int crStride);

class VideoNode : public Node {
public:
    // Opens the video, counting its file and decoder in budget;
    // RHX::FileNotExistsException when the file is missing.
    VideoNode(const std::string& fileName, std::shared_ptr<PixelBudget> budget,
              const qx::Clock& clock = qx::monotonicClock());
    ~VideoNode() override;
    void process() override;

    RHX::TheoraVideo& video() { return *video_; }
    // The Y, Cb and Cr buffers; null before the first processed frame.
    qx::cl::Buffer* planeBuffer(int plane) const { return planes_[std::size_t(plane)].get(); }
    const TimerSet& timers() const { return timers_; }

private:
    // "video node <file>", the name of the node's refusals.
    std::string who() const;
    [[noreturn]] void throwVideoError(const std::string& what) const;

    std::string fileName_;
    std::shared_ptr<PixelBudget> budget_;
    std::unique_ptr<RHX::TheoraVideo> video_;
    std::array<std::unique_ptr<qx::cl::Buffer>, 3> planes_;
    std::array<int, 3> strides_{};
    qx::Timer decodeTimer_;
    TimerSet timers_;
};

void buildYuvToRgbaProgram(const std::string& readPath, bool binary);
