#pragma once
// Finds a program's OpenCL C sources below the read path, as one packed file
// or as the listed files, and builds the program from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {

class Context;
class Program;

// The packed name of a list of source files: "@" + the part after "src_cl/"
// for each file, every "/" turned into "@" (a name without "src_cl/" counts
// whole).
std::string binaryId(const std::vector<std::string>& files);

// Builds a program from readPath + prefix + binaryId(files) + "@.cl" when that
// file exists; otherwise from header followed by every listed file (each
// readPath + name) that opens, in list order. Nothing found throws Exception
// "Can't find opencl source/binary files". A file found with more than
// kMaxSourceFileBytes throws std::runtime_error "OpenCL source file too
// large: <path> (over <bound> bytes)" unread, one whose contents this build
// does not know (<qx/known_sources.h>) "<path>: not a source this build
// knows", before any program is made; both are logged. The header is the
// caller's own text and is not checked. writePath and binary are accepted
// and not used: programs are always built from sources.
std::unique_ptr<Program> loadProgramSources(Context* context, const std::string& readPath,
                                            const std::string& writePath, const std::string& options,
                                            const std::string& prefix, bool binary,
                                            const std::vector<std::string>& files, std::string header);

// The whole contents of each named file (const char* names, used as given);
// a file that cannot be opened throws Exception "Error opening file", one
// larger than kMaxSourceFileBytes or not known as loadProgramSources.
std::vector<std::string> loadFiles(int32_t count, const char* first, ...);

// Writes the first binary of the list to path (replacing the file).
// Throws std::runtime_error "Can not write <path>" when it cannot be written.
void saveBinary(const std::vector<std::vector<unsigned char>>& binaries, const std::string& path);

// Writes each line followed by a line end to path.
// Throws std::runtime_error "Can not write <path>" when it cannot be written.
void saveLines(const std::vector<std::string>& lines, const std::string& path);

} // namespace cl
} // namespace qx
