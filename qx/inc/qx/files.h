#pragma once
// The test's folders and the opening of its files. Paths are UTF-8 with "/"
// as separator and are never normalised. Only regular files open.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>

namespace qx {

// The module-wide holder of the test's read path (its data folder) and
// write path (the folder for its output). Filled by the test base from the
// descriptor's environment.
class Paths {
public:
    // The holder, created empty on the first call; never null.
    static Paths* instance();

    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;

    std::string readPath;
    std::string writePath;

private:
    Paths() = default;
};

// Opens base + "/" + name (exactly one separator added) for binary reading.
// Throws std::runtime_error "File not found: <joined path>" when it is not a
// regular file that can be opened.
std::unique_ptr<std::istream> openInputFile(const std::string& base, const std::string& name);

// As openInputFile; also stores the file's length in bytes in size. The
// stream is returned at the start.
std::unique_ptr<std::istream> openInputFileWithSize(const std::string& base, const std::string& name,
                                                    std::uint64_t& size);

// Opens a file by its full path. Logs "OpenResource: <path>"; when the file
// cannot be opened returns null, logging "File not found: <path>" only when
// reportMissing is set. The caller deletes the stream.
std::ifstream* OpenResource(const std::string& path, bool reportMissing);

// As OpenResource; size receives the length in bytes, or 0 when null is
// returned.
std::ifstream* openResourceWithSize(const std::string& path, std::uint64_t& size, bool reportMissing);

// The rest of the stream, up to its end, as one text.
std::string readAll(std::istream& stream);

// The refusal of a file larger than its reader's bound:
// "File too large: <path> (over <bound> bytes)".
std::string tooLargeText(const std::string& path, std::uint64_t bound);

// As openInputFile, then the whole file as one text. A file of more than
// bound bytes raises std::runtime_error with tooLargeText of the joined path
// before anything is read.
std::string readInputFile(const std::string& base, const std::string& name, std::uint64_t bound);

// The text itself when it holds at most bound bytes; otherwise its first
// bound bytes followed by "\n[<n> bytes cut]", n the bytes left out.
std::string cutText(const std::string& text, std::size_t bound);

} // namespace qx
