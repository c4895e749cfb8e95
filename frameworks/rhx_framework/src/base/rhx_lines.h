#pragma once
// Lines and tokens of the engine's scene text files, as the engine reads
// them into its 4096-byte line buffer: a line ends after its line feed or
// after 4095 bytes (the rest reads as the next line). Tokens are separated
// by white space in the classic locale. Numbers read in the classic locale
// too, whatever the process locale. The line bound and tally of a reader
// are in rhx_line_bounds.h.

#include "base/rhx_line_bounds.h"

#include <zo/strings.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace RHX {

// Calls each(line) for every line, the line feed included, until each
// answers false.
template <typename Each> void ForEachSceneLine(const std::string& text, Each each)
{
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = SceneLineEnd(text, start);
        if (!each(text.substr(start, end - start)))
            return;
        start = end;
    }
}

inline std::vector<std::string> SceneTokens(const std::string& line)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    return tokens;
}

// Token i, or empty text past the end.
inline const std::string& SceneToken(const std::vector<std::string>& tokens, std::size_t i)
{
    static const std::string none;
    return i < tokens.size() ? tokens[i] : none;
}

inline float SceneReal(const std::string& text)
{
    return static_cast<float>(zo::atof(text.c_str()));
}

// As atoi, with values outside the 32-bit range clamped.
inline std::int32_t SceneInteger(const std::string& text)
{
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<std::int32_t>(v));
}

inline std::uint32_t SceneUnsigned(const std::string& text)
{
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

} // namespace RHX
