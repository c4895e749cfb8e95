#pragma once
// Small readers for kernel attribute files. Everything read is untrusted: files
// are read up to a size limit and numbers must be plain decimal integers.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace sysfs {

// The whole file up to limit bytes; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string& content, std::size_t limit = 4096);
// The file's text without surrounding white space.
bool readText(const std::string& path, std::string& text);
// A decimal integer (optional sign, surrounding white space allowed).
bool parseInt(const std::string& text, std::int64_t& value);
bool readInt(const std::string& path, std::int64_t& value);
// Writes a decimal integer to an existing file, replacing its content.
bool writeInt(const std::string& path, std::int64_t value);
// The names of the entries of a folder, sorted; false when it cannot be read.
bool listFolder(const std::string& path, std::vector<std::string>& names);

} // namespace sysfs
} // namespace platform
