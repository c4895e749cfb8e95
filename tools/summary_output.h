// Hands a tool's JSON summary to its caller: written to the named file, or
// to standard output when no file was named. Returns the tool's exit status:
// status when the summary was delivered, 1 when the file could not be
// written (the reason goes to standard error, prefixed by the program name).
#pragma once

#include <zo/json.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tools {

inline int deliverSummary(const zo::JsonValue& summary, const std::string& summaryFile, const char* program,
                          int status)
{
    const std::string text = summary.toString(true) + "\n";
    if (summaryFile.empty()) {
        std::fputs(text.c_str(), stdout);
        return status;
    }
    std::ofstream out(summaryFile, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, summaryFile.c_str());
        return 1;
    }
    return status;
}

} // namespace tools
