// Fuzz target of the Haar cascade reader. Whatever the text, parse ends;
// a successful read keeps the tables' invariants (one count and one
// threshold per stage, the counts adding up to the nodes, two or three
// rectangles per node with a zero third for two), and a failed one leaves
// the tables empty and says why.

#include "fuzz_check.h"

#include <ocl_facefinder/haar_cascade.h>

#include <cstddef>
#include <cstdint>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HaarCascade cascade(std::string(reinterpret_cast<const char*>(data), size));
    const bool ok = cascade.parse();
    const std::size_t stages = std::size_t(cascade.stageCount());
    check(cascade.stageNodeCounts().size() == stages, "one node count per stage");
    check(cascade.stageThresholds().size() == stages, "one threshold per stage");
    check(ok == cascade.error().empty(), "a failed read, and only a failed read, says why");
    if (!ok) {
        check(stages == 0 && cascade.nodes().empty(), "a failed read leaves the tables empty");
        return 0;
    }
    check(stages <= std::size_t(HaarCascade::kMaxStages), "stages bounded");
    check(cascade.nodes().size() <= std::size_t(HaarCascade::kMaxNodes), "nodes bounded");
    std::size_t total = 0;
    for (std::int32_t count : cascade.stageNodeCounts()) {
        check(count >= 0, "a stage holds no negative node count");
        total += std::size_t(count);
    }
    check(total == cascade.nodes().size(), "the counts add up to the nodes");
    for (const HaarFeatureNode& node : cascade.nodes()) {
        check(node.rectCount == 2 || node.rectCount == 3, "two or three rectangles");
        if (node.rectCount == 2) {
            const HaarRect& r = node.rects[2];
            check(r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0 && r.weight == 0.0f,
                  "a zero third rectangle");
        }
    }
    return 0;
}
