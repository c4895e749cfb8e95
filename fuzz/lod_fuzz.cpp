// Fuzz target of the engine's level-of-detail cache reader: whatever the
// bytes, it ends with an index list or an error; a list it accepts holds
// whole triangles of vertices the geometry has and writes back to the bytes
// it came from.

#include "fuzz_check.h"

#include <rhx/rhx_lod.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the geometry's vertex count.
    if (size == 0)
        return 0;
    const std::size_t vertices = data[0];
    std::vector<std::uint16_t> indices;
    std::string error;
    if (!RHX::ParseLodCache(data + 1, size - 1, vertices, indices, error)) {
        check(!error.empty(), "a refusal without a reason");
        return 0;
    }
    check(indices.size() % 3 == 0, "not whole triangles");
    for (const std::uint16_t i : indices)
        check(i < vertices, "an index past the vertices");
    const std::vector<unsigned char> written = RHX::SerializeLodCache(indices);
    check(written.size() <= size - 1 && std::equal(written.begin(), written.end(), data + 1),
          "write-back differs");
    return 0;
}
