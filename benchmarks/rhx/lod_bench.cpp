// Speed of the engine's level-of-detail simplifier (LOD2, threshold 100) on
// noisy grids of 20k and 80k triangles, beside meshoptimizer's
// meshopt_simplify brought to the same triangle count in the same run, both
// on one thread on the cores of --cores. Each is timed --rounds times (at
// least three, alternating); the median seconds and their spreads are
// printed, and the ratio of the medians. The goal is at most 20 times
// meshoptimizer's time on the 80k mesh.
//
//   rhx_lod_bench [--rounds N] [--cores LIST]

#include "bench_conditions.h"

#include <rhx/rhx_lod.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Mesh {
    std::vector<RHX::Vector3D> positions;
    std::vector<std::uint16_t> indices;
};

// cells x cells quads over [0, cells] in x and y, z jittered by up to 0.05.
Mesh NoisyGrid(int cells)
{
    Mesh m;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    const int n = cells + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.positions.emplace_back(float(x), float(y), noise(random));
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const auto a = static_cast<std::uint16_t>(y * n + x);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + n),
                       d = static_cast<std::uint16_t>(a + n + 1);
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    }
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(3, std::atoi(argv[i + 1]));
    }
    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());
    std::printf("seconds, median (lowest-highest, spread, rounds)\n");
    std::printf("%-10s %10s %-36s %-36s %8s\n", "triangles", "kept", "LOD2", "meshopt", "ratio");
    for (const int cells : {100, 200}) {
        const Mesh mesh = NoisyGrid(cells);
        std::vector<double> ours, theirs;
        std::vector<std::uint16_t> lod;
        std::size_t kept = 0;
        for (int r = 0; r < rounds; ++r) {
            const Clock::time_point start = Clock::now();
            LOD2::Simplifier simplifier(static_cast<std::int32_t>(mesh.indices.size()), mesh.indices.data(),
                                        static_cast<std::int32_t>(mesh.positions.size()),
                                        mesh.positions.data());
            simplifier.Simplify(100.0f);
            simplifier.GetIndices(lod);
            ours.push_back(Seconds(start));

            const std::vector<unsigned int> in(mesh.indices.begin(), mesh.indices.end());
            std::vector<unsigned int> out(in.size());
            const Clock::time_point start2 = Clock::now();
            kept = meshopt_simplify(out.data(), in.data(), in.size(), &mesh.positions[0].x,
                                    mesh.positions.size(), sizeof(RHX::Vector3D), lod.size(), 1.0f);
            theirs.push_back(Seconds(start2));
        }
        const bench::Spread a = bench::spreadOf(ours), b = bench::spreadOf(theirs);
        std::printf("%-10zu %10zu %-36s %-36s %8.1f\n", mesh.indices.size() / 3, lod.size() / 3,
                    bench::describe(a, "%.4f").c_str(), bench::describe(b, "%.4f").c_str(),
                    a.median / b.median);
        std::printf("%-10s %10zu (meshopt's triangles)\n", "", kept / 3);
    }
    std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    return 0;
}
