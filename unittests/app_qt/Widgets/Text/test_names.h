#pragma once
// Readable names for table cases: letters and digits of a text, everything
// else as "_", at most 32 characters (CTest names carry them).

#include <cctype>
#include <string>

inline std::string caseLabel(const char* text)
{
    std::string label;
    for (const char* c = text; *c && label.size() < 32; ++c)
        label += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return label.empty() ? "empty" : label;
}
