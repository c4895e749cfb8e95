/*
 * Opens and reads files for the rest of the program and holds the shared Paths object. The
 * openInputFile family throws when a file cannot be opened, while the OpenResource family answers
 * null and logs the miss on request. Both accept regular files only and open them in binary mode,
 * so sizes and contents agree byte for byte.
 */
#include <qx/files.h>

#include <zo/format.h>
#include <zo/log.h>

#include <sys/stat.h>

#include <iterator>
#include <stdexcept>

namespace qx {

namespace {

std::unique_ptr<Paths> thePaths;

// Needed because on Linux a directory can be opened as a stream and fails only when read.
bool isRegularFile(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Leaves the stream at its beginning, ready to be read. A failed tellg answers -1, which counts as
// length 0.
std::uint64_t lengthOf(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

} // namespace

Paths* Paths::instance()
{
    if (!thePaths)
        thePaths.reset(new Paths);
    return thePaths.get();
}

std::unique_ptr<std::istream> openInputFile(const std::string& base, const std::string& name)
{
    const std::string path = base + "/" + name;
    if (isRegularFile(path)) {
        std::unique_ptr<std::ifstream> stream(new std::ifstream(path, std::ios::in | std::ios::binary));
        if (stream->is_open())
            return std::unique_ptr<std::istream>(stream.release());
    }
    throw std::runtime_error("File not found: " + path);
}

std::unique_ptr<std::istream> openInputFileWithSize(const std::string& base, const std::string& name,
                                                    std::uint64_t& size)
{
    std::unique_ptr<std::istream> stream = openInputFile(base, name);
    size = lengthOf(*stream);
    return stream;
}

// The caller owns the returned stream and must delete it.
std::ifstream* OpenResource(const std::string& path, bool reportMissing)
{
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("OpenResource: %s", path));
    if (isRegularFile(path)) {
        std::unique_ptr<std::ifstream> stream(new std::ifstream(path, std::ios::in | std::ios::binary));
        if (stream->is_open())
            return stream.release();
    }
    if (reportMissing)
        zo::log::Logger::log(zo::log::kError, zo::format::str("File not found: %s", path));
    return nullptr;
}

std::ifstream* openResourceWithSize(const std::string& path, std::uint64_t& size, bool reportMissing)
{
    std::ifstream* stream = OpenResource(path, reportMissing);
    size = stream ? lengthOf(*stream) : 0;
    return stream;
}

std::string readAll(std::istream& stream)
{
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string tooLargeText(const std::string& path, std::uint64_t bound)
{
    return zo::format::str("File too large: %s (over %s bytes)", path, bound);
}

std::string readInputFile(const std::string& base, const std::string& name, std::uint64_t bound)
{
    std::uint64_t size = 0;
    std::unique_ptr<std::istream> stream = openInputFileWithSize(base, name, size);
    // Tested before reading, so an oversized file is never loaded; a size equal to bound is
    // accepted.
    if (size > bound)
        throw std::runtime_error(tooLargeText(base + "/" + name, bound));
    return readAll(*stream);
}

// Ten characters with bound 4 give the first four, a line break and "[6 bytes cut]". The note
// comes on top of bound, so the answer can be longer than it.
std::string cutText(const std::string& text, std::size_t bound)
{
    if (text.size() <= bound)
        return text;
    return text.substr(0, bound) + zo::format::str("\n[%s bytes cut]", text.size() - bound);
}

} // namespace qx
