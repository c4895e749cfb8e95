#pragma once
// The fuzz targets' invariant check: a broken invariant prints what broke and
// aborts, so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qclfuzz {

inline void check(bool holds, const char* what, const std::string& detail = std::string())
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace qclfuzz
