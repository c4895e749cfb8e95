// Fuzz target of the engine's material configuration lines: whatever the
// bytes, every line either applies, is left for the texture reader, or fails
// with one of the line errors, and the material stays within its fields
// (type code from the table, define sets of quoted texts).

#include "fuzz_check.h"

#include <rhx/rhx_material.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RHX::Material material("fuzz");
    bool typeSeen = false;
    const std::vector<std::string> lines = RHX::SplitLines(reinterpret_cast<const char*>(data), size);
    check(lines.size() <= size + 1, "more lines than bytes");
    for (const std::string& line : lines) {
        const std::vector<std::string> tokens = RHX::SplitTokens(line);
        if (tokens.empty())
            continue;
        for (const std::string& token : tokens)
            check(!token.empty(), "an empty token");
        try {
            RHX::ApplyMaterialConfigLine(material, tokens, "fuzz.cfg", line, true, typeSeen);
        } catch (const RHX::MissingLineToken&) {
            check(tokens.size() == 1, "a missing token on a line with a value");
        } catch (const std::runtime_error&) {
        }
    }
    check(material.type >= 0 && material.type <= RHX::MATERIAL_XRAY, "a type outside the table");
    for (const auto& defines : material.defines) {
        for (const std::string& define : defines)
            check(!define.empty(), "an empty define");
    }
    return 0;
}
