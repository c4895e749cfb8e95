#pragma once
// Shared pieces of the engine tests: a scope that points the engine folders
// at a temporary tree, a scope that owns the module's engine OS object, a
// flat grid geometry, a plain geometry factory, a constant key tree and the
// bytes of a PVR version 2 file.

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_os.h>

#include <qcltest/tempdir.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rhxtest {

// Data folder = <temp>/data, read-write folder = <temp>/rw; both given back
// afterwards.
class EngineFolders {
public:
    EngineFolders() : dir_("rhx_test"), globals_(dir_.path() + "/data", dir_.path() + "/rw")
    {
        dir_.write("data/.keep", "");
        dir_.write("rw/.keep", "");
    }
    const qcltest::TempDir& dir() const { return dir_; }
    std::string data() const { return dir_.path() + "/data/"; }

private:
    qcltest::TempDir dir_;
    RHX::GlobalsScope globals_;
};

class EngineOS {
public:
    explicit EngineOS(const RHX::OSRoots& roots = RHX::OSRoots())
        : globals_(std::unique_ptr<RHX::OS>(RHX::OS::Create("OPENCL DEVICE", roots)))
    {
    }

private:
    RHX::GlobalsScope globals_;
};

// n x n vertices in the plane z = 0 with two triangles per cell, (a, b, d)
// and (a, d, c) for the corners a, b below c, d; the centre of a 3 x 3 grid
// is vertex 4.
inline void Grid(RHX::Mesh3& g, int n)
{
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            g.m_vertexVectors[0].emplace_back(float(x), float(y), 0.0f);
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            const auto a = static_cast<std::uint16_t>(y * n + x);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + n),
                       d = static_cast<std::uint16_t>(a + n + 1);
            g.m_indices[0].insert(g.m_indices[0].end(), {a, b, d, a, d, c});
        }
    }
}

// Makes plain geometries.
struct PlainMeshFactory : RHX::MeshFactory {
    RHX::Mesh3* Create(const char* name) override { return new RHX::Mesh3(name); }
};

// A key tree with one constant key, owned by the caller.
inline RHX::_key_node* ConstantTrack(RHX::Vector4D value)
{
    std::vector<RHX::_key_data> keys(1);
    keys[0].start = value;
    RHX::PrepareKeyData(keys);
    keys[0].kind = RHX::KEY_CONSTANT;
    RHX::_key_node* root = nullptr;
    RHX::_key_node::Build(root, keys.data(), 0, 1);
    return root;
}

using Bytes = std::vector<std::uint8_t>;

// v as four little-endian bytes at b[at].
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// PVR version 2: header fields by offset, then dataSize bytes (of which only
// stored are present).
inline Bytes Pvr2(std::uint32_t width, std::uint32_t height, std::uint32_t flags, std::uint32_t dataSize,
                  std::uint32_t mips = 0, std::uint32_t bitCount = 32, std::size_t stored = SIZE_MAX)
{
    Bytes b(52, 0);
    Put32(b, 0, 52);
    Put32(b, 4, height);
    Put32(b, 8, width);
    Put32(b, 12, mips);
    Put32(b, 16, flags);
    Put32(b, 20, dataSize);
    Put32(b, 24, bitCount);
    Put32(b, 44, 0x21525650);
    b.resize(52 + std::min<std::size_t>(dataSize, stored), 0x5A);
    return b;
}

} // namespace rhxtest
