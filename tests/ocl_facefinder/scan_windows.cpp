/*
 * Turns a frame size and a list of window sizes with steps into packed window words, and keeps
 * those words on an OpenCL context for a detection pass. The layout function is pure and its
 * result is moved into ScanWindows::set, which creates the device buffers from it. The hit flags
 * travel the other way, from the device buffer to a host vector of the same length.
 */
#include "scan_windows.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>

#include <zo/format.h>

#include <stdexcept>
#include <utility>

namespace {

void checkScanScales(const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& steps)
{
    if (sizes.size() != steps.size())
        throw std::invalid_argument("setScales: one step per size");
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (steps[k] == 0)
            throw std::invalid_argument("setScales: a step of 0");
        // The size has to fit the low 8 bits of the packed word, where a larger one would spill
        // into y.
        if (sizes[k] == 0 || sizes[k] >= 256)
            throw std::invalid_argument(
                zo::format::str("setScales: window size %s is not 1 to 255", sizes[k]));
    }
}

} // namespace

ScanWindowLayout layoutScanWindows(std::int32_t frameWidth, std::int32_t frameHeight,
                                   const std::vector<std::uint32_t>& sizes,
                                   const std::vector<std::uint32_t>& steps)
{
    checkScanScales(sizes, steps);
    ScanWindowLayout layout;
    const std::uint32_t width = std::uint32_t(frameWidth);
    const std::uint32_t height = std::uint32_t(frameHeight);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::uint32_t s = sizes[k];
        const std::uint32_t t = steps[k];
        if (s > width || s > height)
            continue; // the unsigned margins would wrap
        // A size equal to the frame's width or height gives a count of 0, so it adds no window.
        const std::uint32_t nx = (width - s) / t;
        const std::uint32_t ny = (height - s) / t;
        for (std::uint32_t i = 0; i < nx; ++i) {
            for (std::uint32_t j = 0; j < ny; ++j) {
                // For x = 3, y = 5, s = 20: (3 << 12) + 5 = 12293, times 256 plus 20 = 3147028.
                // Shifting that right by 20 gives 3 again.
                const std::uint32_t word = ((((i * t) << 12) + j * t) << 8) + s;
                layout.words.push_back(word);
                layout.windows.push_back(HaarRect{std::int32_t(word >> 20), std::int32_t((word >> 8) & 0xfff),
                                                  std::int32_t(word & 0xff), std::int32_t(word & 0xff),
                                                  float(word & 0xff) / 20.0f});
            }
        }
        // Index of this size's first word. Words run down each column, so window (i, j) sits at
        // start + i * ny + j; with nx = 2 and ny = 3 the row-wise order is start + 0, 3, 1, 4, 2,
        // 5.
        const std::uint32_t start = std::uint32_t(layout.words.size()) - nx * ny;
        for (std::uint32_t j = 0; j < ny; ++j) {
            for (std::uint32_t i = 0; i < nx; ++i)
                layout.evaluationOrder.push_back(start + i * ny + j);
        }
    }
    return layout;
}

ScanWindows::~ScanWindows()
{
    release();
}

void ScanWindows::release()
{
    wordsBuffer_.reset();
    hitFlagsBuffer_.reset();
    evaluationOrderBuffer_.reset();
    layout_ = ScanWindowLayout();
    hostHitFlags_.clear();
}

std::int32_t ScanWindows::set(qx::cl::Context* context, ScanWindowLayout layout)
{
    // Drops the old buffers first, so that an exception from a buffer creation below cannot leave
    // old device data beside the new layout.
    release();
    layout_ = std::move(layout);
    const std::size_t n = layout_.words.size();
    // OpenCL rejects buffers of size 0, hence the guard. The two input buffers copy their host
    // data at creation.
    if (n > 0) {
        wordsBuffer_.reset(new qx::cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * 4,
                                              layout_.words.data()));
        hitFlagsBuffer_.reset(new qx::cl::Buffer(context, CL_MEM_WRITE_ONLY, n * 4));
        evaluationOrderBuffer_.reset(new qx::cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                                        n * 4, layout_.evaluationOrder.data()));
    }
    // Sized from the same n as the device buffer, so readHitFlags has room for every flag.
    hostHitFlags_.assign(n, 0);
    return std::int32_t(n);
}

void ScanWindows::readHitFlags(qx::cl::CommandQueue* queue)
{
    // After release or an empty layout there is no buffer, and the host flags stay empty.
    if (hitFlagsBuffer_)
        QX_CL_CHECK(queue->read(hitFlagsBuffer_.get(), hostHitFlags_.data()));
}
