/*
 * Turns a parsed cascade into the arrays the detection kernels read and copies them into read-only
 * OpenCL buffers. The constructor lays out the flat tables on the host and uploads them once.
 * uploadScaledNodes can then run any number of times: it drops the former scaled buffers, has
 * packScaledNodes compute records for the new window sizes, and uploads these with their lookup
 * table.
 */
#include "cascade_tables.h"

#include <qx/cl/context.h>
#include <qx/cl/memory.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// CL_MEM_COPY_HOST_PTR makes OpenCL copy the data while it creates the buffer, so the caller's
// vectors may go out of scope afterwards. The const_cast only meets the parameter type.
std::unique_ptr<qx::cl::Buffer> readOnlyCopy(qx::cl::Context* context, std::size_t bytes, const void* data)
{
    return std::make_unique<qx::cl::Buffer>(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                                            const_cast<void*>(data));
}

} // namespace

CascadeTables::CascadeTables(qx::cl::Context* context, const HaarCascade& cascade)
    : context_(context), cascade_(cascade)
{
    const std::vector<HaarFeatureNode>& nodes = cascade_.nodes();
    const std::size_t n = nodes.size();
    std::vector<float> parameters(n * 4);
    std::vector<std::uint8_t> geometry[3];
    std::vector<float> weights[3];
    for (int r = 0; r < 3; ++r) {
        geometry[r].resize(n * 4);
        weights[r].resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const HaarFeatureNode& node = nodes[i];
        parameters[4 * i] = node.threshold;
        parameters[4 * i + 1] = node.leftValue;
        parameters[4 * i + 2] = node.rightValue;
        parameters[4 * i + 3] = float(node.rectCount);
        // All three slots are filled even for a node with two rectangles, so one node index fits
        // each table.
        for (int r = 0; r < 3; ++r) {
            const HaarRect& rect = node.rects[r];
            geometry[r][4 * i] = std::uint8_t(rect.x & 0xff);
            geometry[r][4 * i + 1] = std::uint8_t(rect.y & 0xff);
            geometry[r][4 * i + 2] = std::uint8_t(rect.width & 0xff);
            geometry[r][4 * i + 3] = std::uint8_t(rect.height & 0xff);
            weights[r][i] = rect.weight;
        }
    }
    const std::vector<std::int32_t> counts = cascade_.stageNodeCounts();
    std::vector<std::int32_t> firstNodes(counts.size());
    // A running sum: stages of 3, 16 and 21 nodes start at nodes 0, 3 and 19.
    std::int32_t first = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        firstNodes[s] = first;
        first += counts[s];
    }
    const std::vector<float> thresholds = cascade_.stageThresholds();

    // A failed upload releases the tables made before it with the members.
    tables_[kNodeParameters] = readOnlyCopy(context_, n * 16, parameters.data());
    tables_[kRect0Geometry] = readOnlyCopy(context_, n * 4, geometry[0].data());
    tables_[kRect1Geometry] = readOnlyCopy(context_, n * 4, geometry[1].data());
    tables_[kRect2Geometry] = readOnlyCopy(context_, n * 4, geometry[2].data());
    tables_[kRect0Weight] = readOnlyCopy(context_, n * 4, weights[0].data());
    tables_[kRect1Weight] = readOnlyCopy(context_, n * 4, weights[1].data());
    tables_[kRect2Weight] = readOnlyCopy(context_, n * 4, weights[2].data());
    tables_[kStageNodeCounts] = readOnlyCopy(context_, counts.size() * 4, counts.data());
    tables_[kStageFirstNodes] = readOnlyCopy(context_, firstNodes.size() * 4, firstNodes.data());
    tables_[kStageThresholds] = readOnlyCopy(context_, thresholds.size() * 4, thresholds.data());
}

// Defined here because the header only forward-declares Buffer, and unique_ptr needs the complete
// type to delete it.
CascadeTables::~CascadeTables() = default;

std::vector<CascadeTables::ScaledNode> CascadeTables::packScaledNodes(const HaarCascade& cascade,
                                                                      const std::vector<std::uint32_t>& sizes,
                                                                      std::vector<std::int32_t>* blocks)
{
    const std::vector<HaarFeatureNode>& nodes = cascade.nodes();
    std::vector<ScaledNode> records;
    // -1 marks a size not seen yet; 0 cannot, as it is the first block's valid position.
    blocks->assign(256, -1);
    for (const std::uint32_t s : sizes) {
        if ((*blocks)[s] >= 0)
            continue; // a size listed twice shares its block
        (*blocks)[s] = std::int32_t(records.size());
        const float scale = float(s) / 20.0f;
        // Fills the corners and returns the rounded area. At scale 1.5 a rectangle at (3, 4) of 5
        // x 6 becomes (5, 6) of 8 x 9, so the corners are 4, 5, 12, 14 and the area is 72. A
        // rectangle at column 0 gets a left corner of -1.
        auto corners = [&](const HaarRect& r, std::int32_t c[4]) {
            const int x = int(std::round(float(r.x & 0xff) * scale));
            const int y = int(std::round(float(r.y & 0xff) * scale));
            const int w = int(std::round(float(r.width & 0xff) * scale));
            const int h = int(std::round(float(r.height & 0xff) * scale));
            c[0] = x - 1;
            c[1] = y - 1;
            c[2] = x + w - 1;
            c[3] = y + h - 1;
            return w * h;
        };
        // For size 30 the inset is 2 and the side 27, which gives corners 1 and 28 and a weight of
        // 1/729.
        ScaledNode header = {};
        const int inset = int(std::round(scale));
        const int side = int(std::round(18.0f * scale));
        header.rects[0][0] = header.rects[0][1] = inset - 1;
        header.rects[0][2] = header.rects[0][3] = inset + side - 1;
        header.weights[0] = 1.0f / float(side * side);
        records.push_back(header);
        for (const HaarFeatureNode& node : nodes) {
            ScaledNode n = {};
            float weighted = node.rects[1].weight * float(corners(node.rects[1], n.rects[1]));
            if (node.rectCount > 2)
                weighted += node.rects[2].weight * float(corners(node.rects[2], n.rects[2]));
            // Rounding changes the area ratios, so the first weight is derived again from the
            // rounded areas: a second rectangle of area 50 and weight 2 against a first of area
            // 100 gives -1.
            n.weights[0] = -weighted / float(corners(node.rects[0], n.rects[0]));
            n.weights[1] = node.rects[1].weight;
            n.weights[2] = node.rectCount > 2 ? node.rects[2].weight : 0.0f;
            records.push_back(n);
        }
    }
    std::replace(blocks->begin(), blocks->end(), -1, 0); // sizes without windows
    return records;
}

// Pointers taken earlier from scaledNodes() or sizeBlocks() dangle after this call, so fetch them
// again before setting kernel arguments.
void CascadeTables::uploadScaledNodes(const std::vector<std::uint32_t>& sizes)
{
    releaseScaledNodes();
    std::vector<std::int32_t> blocks;
    const std::vector<ScaledNode> records = packScaledNodes(cascade_, sizes, &blocks);
    scaledNodes_ = readOnlyCopy(context_, records.size() * sizeof(ScaledNode), records.data());
    sizeBlocks_ = readOnlyCopy(context_, blocks.size() * sizeof(std::int32_t), blocks.data());
}

void CascadeTables::releaseScaledNodes()
{
    scaledNodes_.reset();
    sizeBlocks_.reset();
}
