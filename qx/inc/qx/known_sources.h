#pragma once
// The kernel and shader sources this build knows: the SHA-256 of every file
// the data folder build puts below src_cl and src_gl, recorded at build time
// (tools/datafolder/known_sources.py). A source read from the data folder
// reaches an OpenCL or OpenGL compiler only when its digest is in this
// table; the compilers never see any other file content.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// The recorded digests (64 lower-case hex digits each), sorted, and their
// number; written by the build.
extern const char* const kKnownSourceDigests[];
extern const std::size_t kKnownSourceCount;

// The SHA-256 of text as 64 lower-case hex digits.
std::string sha256Hex(const std::string& text);

// Whether text's digest is recorded, or was registered by a test
// (qx/known_sources_testing.h).
bool isKnownSource(const std::string& text);

// The refusal of a source that is not known:
// "<path>: not a source this build knows".
std::string unknownSourceText(const std::string& path);

// Throws std::runtime_error with unknownSourceText(path) unless text, the
// contents of the file at path, is known.
void requireKnownSource(const std::string& path, const std::string& text);

// readInputFile(base, name, bound) of <qx/files.h>, then requireKnownSource
// of the joined path: the whole file when it is known.
std::string readKnownSource(const std::string& base, const std::string& name, std::uint64_t bound);

} // namespace qx
