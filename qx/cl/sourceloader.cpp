/*
 * Reads OpenCL sources from files and turns them into a Program or plain texts, and writes
 * binaries and text lines back to disk. Sources are read through one helper that checks the size
 * before reading and the contents afterwards, and a file failing either check stops the load.
 * loadProgramSources() looks first for a single packed file, named after the prefix and the file
 * list, and only without it combines the header with the separate files.
 */
#include <qx/cl/sourceloader.h>

#include <qx/cl/errors.h>
#include <qx/cl/program.h>
#include <qx/files.h>
#include <qx/known_sources.h>

#include <zo/format.h>
#include <zo/log.h>

#include <cstdarg>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace qx {
namespace cl {

namespace {

// Logs text as an error and throws it as std::runtime_error.
[[noreturn]] void refuse(const std::string& text)
{
    zo::log::Logger::log(zo::log::kError, text);
    throw std::runtime_error(text);
}

// Reads the whole file into text; false when it could not be opened. A file
// over kMaxSourceFileBytes is refused unread, one whose contents this build
// does not know is refused before any compiler sees it.
bool readResource(const std::string& path, bool reportMissing, std::string& text)
{
    std::uint64_t size = 0;
    std::unique_ptr<std::ifstream> stream(openResourceWithSize(path, size, reportMissing));
    if (!stream)
        return false;
    if (size > kMaxSourceFileBytes)
        refuse(
            zo::format::str("OpenCL source file too large: %s (over %s bytes)", path, kMaxSourceFileBytes));
    text = readAll(*stream);
    if (!isKnownSource(text))
        refuse(unknownSourceText(path));
    return true;
}

} // namespace

std::string binaryId(const std::vector<std::string>& files)
{
    static const std::string marker = "src_cl/";
    std::string id;
    for (const std::string& file : files) {
        const size_t at = file.find(marker);
        id += "@" + (at == std::string::npos ? file : file.substr(at + marker.size()));
    }
    for (char& c : id) {
        if (c == '/')
            c = '@';
    }
    return id;
}

std::unique_ptr<Program> loadProgramSources(Context* context, const std::string& readPath,
                                            const std::string& writePath, const std::string& options,
                                            const std::string& prefix, bool binary,
                                            const std::vector<std::string>& files, std::string header)
{
    std::vector<std::string> sources;
    std::vector<std::string> read;
    std::string packed;
    const std::string packedPath = readPath + prefix + binaryId(files) + "@.cl";
    // Having no packed file is an ordinary case, so it is not reported. The packed text is used
    // without header, so it must already contain the defines it needs from there.
    if (readResource(packedPath, false, packed)) {
        sources.push_back(packed);
        read.push_back(packedPath);
    } else {
        // The header goes first so that its defines apply to the files after it.
        sources.push_back(header);
        for (const std::string& file : files) {
            std::string text;
            // A file that cannot be opened is left out and loading continues; the exception below
            // comes only when none could be opened. The paths in read later name the program in
            // messages.
            if (readResource(readPath + file, true, text)) {
                sources.push_back(text);
                read.push_back(readPath + file);
            }
        }
        if (read.empty())
            throw Exception("Can't find opencl source/binary files", QX_SOURCE_FILE, __LINE__);
    }
    return std::make_unique<Program>(context, options.c_str(), sources, read);
}

std::vector<std::string> loadFiles(int32_t count, const char* first, ...)
{
    std::vector<const char*> names;
    // The count includes first; below 1 the result is empty. Unlike loadProgramSources(), one file
    // that cannot be opened ends the whole call.
    if (count >= 1) {
        names.push_back(first);
        va_list arguments;
        va_start(arguments, first);
        for (int32_t i = 1; i < count; ++i)
            names.push_back(va_arg(arguments, const char*));
        va_end(arguments);
    }
    std::vector<std::string> result;
    for (const char* name : names) {
        std::string text;
        if (!readResource(name ? name : "", true, text))
            throw Exception("Error opening file", QX_SOURCE_FILE, __LINE__);
        result.push_back(text);
    }
    return result;
}

// Writes the binary of the first device only; an empty list leaves an empty file.
void saveBinary(const std::vector<std::vector<unsigned char>>& binaries, const std::string& path)
{
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (out.is_open() && !binaries.empty())
        out.write(reinterpret_cast<const char*>(binaries[0].data()), std::streamsize(binaries[0].size()));
    // Closing flushes what is still buffered, so the check after it catches a late write error as
    // well as a failed open.
    out.close();
    if (out.fail())
        throw std::runtime_error("Can not write " + path);
}

void saveLines(const std::vector<std::string>& lines, const std::string& path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (out.is_open()) {
        for (const std::string& line : lines)
            out << line << '\n';
    }
    out.close();
    if (out.fail())
        throw std::runtime_error("Can not write " + path);
}

} // namespace cl
} // namespace qx
