/*
 * Blurs images with separable Gaussian kernels, one generated program for each radius.
 * buildGaussPrograms must run first, as it fills the kernel table that both tuning and the node
 * read. tuneGaussKernels may follow: it times the candidate local sizes and stores the winners,
 * and without it the sizes stay empty and the runtime chooses. GaussFilterNode::process then only
 * queues two launches, leaving their execution to the queue's owner.
 */
#include "gauss_filter.h"

#include "oclQueue.h"

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

qx::cl::Kernel* GaussTables::kernels[GaussTables::kRadiusCount] = {};
qx::cl::WorkSize GaussTables::localSizes[GaussTables::kRadiusCount];

namespace {

const std::int64_t kNoWinner = 2147483647;

// The local size when it divides the global size, else the runtime's choice.
qx::cl::WorkSize usableLocal(const qx::cl::WorkSize& local, const qx::cl::WorkSize& global)
{
    // The check matters even for tuned sizes, because the two passes swap width and height: (64,
    // 4) divides 1920 x 1080, but not 1080 x 1920, as 1080 / 64 is not whole.
    return local.dims() != 0 && global.isMultipleOf(local) ? local : qx::cl::WorkSize::nullRange;
}

} // namespace

void gaussWeights(float* out, int r, int n)
{
    // The window reaches b = r + 0.5 each way, which is three sigma. Each weight sums 25 samples
    // spread over its pixel: for r = 1, sigma is 0.5, tap 0 covers x from -1.48 to -0.52 and tap 1
    // from -0.48 to 0.48.
    const float b = float(r) + 0.5f;
    const float sigma = b / 3.0f;
    const float norm = std::sqrt(6.2831855f) * sigma;
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        float weight = 0.0f;
        for (int j = 0; j < 25; ++j) {
            const float x = float(j) / 25.0f + (0.02f - b) + float(i);
            weight += std::exp(x * x * (-0.5f) / (sigma * sigma)) / norm;
        }
        out[i] = weight;
        total += weight;
    }
    // Makes the weights sum to 1, which keeps the brightness; the factor 25 and norm cancel out
    // here.
    for (int i = 0; i < n; ++i)
        out[i] /= total;
}

std::string gaussDefines(int r, int n)
{
    return "-D FILTER_RAD=" + std::to_string(r) + " -D FILTER_SIZE=" + std::to_string(n);
}

std::string gaussWeightsSource(int r, int n)
{
    std::vector<float> weights(std::size_t(n > 0 ? n : 0));
    gaussWeights(weights.data(), r, n);
    std::ostringstream text;
    // A new stream takes the global locale, which could write a decimal comma and break the
    // generated source.
    text.imbue(std::locale::classic());
    text << "__constant float filterWeights[ " << n << " ] =\n{\n";
    for (int i = 0; i < n; ++i) {
        const float w = weights[std::size_t(i)];
        text << std::setprecision(6) << w;
        // A whole number prints without a point, and "1f" is not a valid literal. Radius 0 has the
        // single weight 1, written as "1.0f".
        if (w - std::trunc(w) == 0.0f)
            text << ".0";
        text << 'f' << (i + 1 < n ? "," : "") << '\n';
    }
    text << "};\n";
    return text.str();
}

void buildGaussPrograms(const std::string& readPath, bool binary)
{
    qx::cl::ProgramDefines defines;
    defines.define("USE_UCHAR4");
    qx::cl::Program* util =
        addPoolProgram(qx::cl::loadProgramSources(poolContext(), readPath, "", "", defines.prefix, binary,
                                                  {"src_cl/common/image_filters/util.cl"}, defines.header));
    util->kernel("copyImage");
    util->kernel("transposeImage");
    for (int r = 0; r < GaussTables::kRadiusCount; ++r) {
        const int n = 2 * r + 1;
        // All radii compile the same file, so the defines, the "@r" tag and the weight table are
        // what tell the programs apart.
        qx::cl::Program* program = addPoolProgram(qx::cl::loadProgramSources(
            poolContext(), readPath, "", gaussDefines(r, n), "@" + std::to_string(r), binary,
            {"src_cl/common/image_filters/gauss_dt.cl"}, defines.header + "\n" + gaussWeightsSource(r, n)));
        GaussTables::kernels[r] = program->kernel("gauss1DImage");
    }
}

void localSizeCandidates(bool isCpu, std::size_t maxWorkGroupSize, std::vector<qx::cl::WorkSize>& out)
{
    out.push_back(qx::cl::WorkSize::nullRange);
    if (isCpu)
        return;
    // For a limit of 64 the loops keep the products 32 and 64, 6 + 7 = 13 sizes from (1, 32) to
    // (64, 1). Below 32 only the empty size remains.
    const std::size_t c = std::min<std::size_t>(256, maxWorkGroupSize);
    for (std::size_t x = 1; x <= c; x *= 2)
        for (std::size_t y = 1; y <= c; y *= 2)
            if (x * y >= 32 && x * y <= c)
                out.push_back(qx::cl::WorkSize(x, y));
}

void localSizeCandidates(bool isCpu, qx::cl::Kernel* kernel, std::vector<qx::cl::WorkSize>& out)
{
    localSizeCandidates(isCpu, kernel->maxWorkGroupSize, out);
}

qx::cl::WorkSize selectLocalSize(const std::vector<qx::cl::WorkSize>& candidates,
                                 const std::vector<std::int64_t>& spansNs)
{
    std::int64_t best = kNoWinner;
    qx::cl::WorkSize result = qx::cl::WorkSize::nullRange;
    for (std::size_t i = 0; i < candidates.size() && i < spansNs.size(); ++i) {
        // The strict comparison keeps the earlier of equal spans: 500, -1, 300, 300 selects the
        // third candidate.
        if (spansNs[i] >= 0 && spansNs[i] < best) {
            best = spansNs[i];
            result = candidates[i];
        }
    }
    return result;
}

qx::cl::WorkSize tuneKernel(qx::cl::Kernel* kernel, int width, int height, ImageAttribute& a,
                            ImageAttribute& b)
{
    OClQueue* queue = queueAt(1);
    if (!queue)
        throw SceneError("gaussFilter tuning: there is no profiling queue 1");
    std::vector<qx::cl::WorkSize> candidates;
    localSizeCandidates(qx::cl::isCpuDevice(poolContext()->devices.at(0)), kernel, candidates);
    const qx::cl::WorkSize global{std::size_t(width), std::size_t(height)};
    std::vector<EventSpan> spans;
    for (const qx::cl::WorkSize& local : candidates) {
        OClKernel& first =
            queue->addKernel(kernel, true, global, local).addArg(a.image.get()).addArg(b.image.get());
        OClKernel& second =
            queue->addKernel(kernel, true, global, local).addArg(a.image.get()).addArg(b.image.get());
        // The span keeps the addresses of both queued launches, so its time must be read before
        // the queue is cleared.
        spans.emplace_back(&first, &second);
    }
    std::vector<std::int64_t> times;
    try {
        queue->execute();
        queue->finish();
        for (const EventSpan& span : spans)
            times.push_back(span.elapsed());
    } catch (...) {
        // Empties the queue on failure too, so that these launches do not stay behind for its next
        // user.
        queue->clear();
        throw;
    }
    queue->clear();
    return selectLocalSize(candidates, times);
}

void tuneGaussKernels()
{
    // Candidates are powers of two up to 256, so each divides 512. The square shape also lets b
    // take the transposed output of a.
    ImageAttribute a(512, 512), b(512, 512);
    for (int r = 0; r < GaussTables::kRadiusCount; ++r) {
        // A cancelled test stops between two radii.
        qx::throwIfCancelled();
        GaussTables::localSizes[r] = tuneKernel(GaussTables::kernels[r], 512, 512, a, b);
    }
}

GaussFilterNode::~GaussFilterNode() = default;

void GaussFilterNode::process()
{
    qx::cl::Image2D* input = nodeImage(*this, 0);
    qx::cl::Image2D* output = nodeImage(*this, 1);
    const int radius = slotAs<ValueAttribute<int>>(2).value;
    if (radius < 0 || radius >= GaussTables::kRadiusCount || input->width == 0 || input->height == 0)
        return;
    OClQueue* queue = &nodeQueue(*this, 3);
    const int w = int(input->width), h = int(input->height);
    if (w != width_ || h != height_) {
        // Taken before anything changes: if the budget throws, the old image and its recorded size
        // still belong together.
        budget_->take("gauss filter node", h, w);
        temporary_.reset();
        const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
        // Height comes before width because the first pass writes its result transposed: a 1920 x
        // 1080 input needs a 1080 x 1920 image.
        temporary_.reset(
            new qx::cl::Image2D(poolContext(), CL_MEM_READ_WRITE, format, std::size_t(h), std::size_t(w)));
        width_ = w;
        height_ = h;
    }
    const qx::cl::WorkSize across{std::size_t(w), std::size_t(h)}, down{std::size_t(h), std::size_t(w)};
    qx::cl::Kernel* kernel = GaussTables::kernels[radius];
    const qx::cl::WorkSize& tuned = GaussTables::localSizes[radius];
    // This pass filters along one axis and transposes; the next does the same over the swapped
    // size, which blurs the other axis and turns the picture upright again. It reads what this one
    // writes, so their order must stay.
    queue->addKernel(kernel, false, across, usableLocal(tuned, across))
        .addArg(input)
        .addArg(temporary_.get());
    queue->addKernel(kernel, false, down, usableLocal(tuned, down)).addArg(temporary_.get()).addArg(output);
}
