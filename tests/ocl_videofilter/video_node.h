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
    // Opens the video; RHX::FileNotExistsException when the file is missing.
    explicit VideoNode(const std::string& fileName, const qx::Clock& clock = qx::monotonicClock());
    ~VideoNode() override;
    void process() override;

    RHX::TheoraVideo& video() { return *video_; }
    // The Y, Cb and Cr buffers; null before the first processed frame.
    qx::cl::Buffer* planeBuffer(int plane) const { return planes_[std::size_t(plane)].get(); }
    const TimerSet& timers() const { return timers_; }

private:
    [[noreturn]] void throwVideoError(const std::string& what) const;

    std::string fileName_;
    std::unique_ptr<RHX::TheoraVideo> video_;
    std::array<std::unique_ptr<qx::cl::Buffer>, 3> planes_;
    std::array<int, 3> strides_{};
    qx::Timer decodeTimer_;
    TimerSet timers_;
};

void buildYuvToRgbaProgram(const std::string& readPath, bool binary);
