// Fuzz target of the engine's key-tree reader: whatever the bytes, the
// parser ends with a tree or an error; a tree it accepts is written back in
// as many bytes as it consumed (any non-zero leaf flag is written as 1), the
// written form reads back to itself, and the tree evaluates at any time.

#include "fuzz_check.h"

#include <rhx/rhx_keytree.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::size_t used = 0;
    std::string error;
    std::unique_ptr<RHX::_key_node> tree = RHX::ParseKeyTree(data, size, used, error);
    if (!tree) {
        check(!error.empty(), "a refusal without a reason");
        return 0;
    }
    check(used <= size, "consumed more than given");
    std::vector<unsigned char> written;
    RHX::SerializeKeyTree(tree.get(), written);
    check(written.size() == used, "write-back of another length");
    std::size_t reused = 0;
    std::unique_ptr<RHX::_key_node> again = RHX::ParseKeyTree(written.data(), written.size(), reused, error);
    check(again != nullptr && reused == used, "write-back does not read back");
    std::vector<unsigned char> rewritten;
    RHX::SerializeKeyTree(again.get(), rewritten);
    check(rewritten == written, "write-back differs after a second pass");
    float base = 0.0f;
    for (const float t : {-1.0f, 0.0f, 0.5f, 1.0f, 2.5f, 1e30f, -1e30f}) {
        RHX::Vector4D out;
        RHX::_key_node::Evaluate(out, tree.get(), t, base, true);
        check(RHX::_key_node::FindLeaf(tree.get(), t)->key != nullptr, "a leaf without a key");
    }
    return 0;
}
