#pragma once
// A kernel that a CPU device takes about a second to compile: "churn(__global
// uint* out)" writes one word below 2^31 per work item after hundreds of
// mixing rounds of straight-line code. Each source computes with a nonce of
// its own, so that no build or compile of it is ever found in a kernel cache.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qcltest {

inline std::string slowKernelSource(int rounds = 400)
{
    // The kernel cache keys on the code, not on comments: the nonce is a
    // constant of the computation.
    static std::atomic<unsigned> counter{0};
    const std::uint32_t nonce = std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                (std::uint32_t(::getpid()) << 16) ^ counter++;
    std::ostringstream source;
    source << "__kernel void churn(__global uint* out) {\n"
           << "  uint a = get_global_id(0), b = a * 3u + 1u, c = a ^ " << nonce << "u;\n";
    for (int i = 0; i < rounds; ++i) {
        const std::uint64_t odd = (std::uint64_t(i) * 2654435761u) % 4294967291u | 1u;
        source << "  a = rotate(a ^ b, " << i % 31 + 1 << "u) + c * " << odd << "u; b = rotate(b + c, "
               << (i * 7) % 31 + 1 << "u) ^ a; c = c * 33u + (a >> " << i % 13 + 1 << ");\n";
    }
    source << "  out[get_global_id(0)] = (a ^ b ^ c) & 0x7fffffffu;\n}\n";
    return source.str();
}

} // namespace qcltest
