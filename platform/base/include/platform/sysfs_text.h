#pragma once
// Readers for the small files of /proc and /sys (and the other files of a
// root folder that tests point at a fixture tree). Everything read is
// untrusted: files are read up to a size limit, numbers must be plain
// numbers, and a missing file is an answer (false), never an error.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace sysfs {

// The whole file up to limit bytes; false when it cannot be opened for
// reading, is a folder, or a read fails.
bool readFile(const std::string& path, std::string& content, std::size_t limit = 1 << 20);
bool readBytes(const std::string& path, std::vector<std::uint8_t>& content, std::size_t limit = 1 << 20);
// The file's text without surrounding white space.
bool readText(const std::string& path, std::string& text);
// The first line of the file without surrounding white space.
bool readFirstLine(const std::string& path, std::string& line);

// A decimal integer (optional sign, surrounding white space allowed).
bool parseInt(const std::string& text, std::int64_t& value);
bool readInt(const std::string& path, std::int64_t& value);
// An unsigned decimal, or hexadecimal with "0x" (surrounding white space
// allowed).
bool parseUnsigned(const std::string& text, std::uint64_t& value);
bool readUnsigned(const std::string& path, std::uint64_t& value);

// Writes a decimal integer to an existing file, replacing its content.
bool writeInt(const std::string& path, std::int64_t value);
// Whether an existing file can be written by this process.
bool isWritable(const std::string& path);

// The names of a folder's entries, sorted, without "." and "..": false (and
// no names) when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<std::string>& names);
// The same, empty when the folder cannot be read.
std::vector<std::string> listFolder(const std::string& path);

bool isDirectory(const std::string& path);
bool exists(const std::string& path);
// The last element of a symbolic link's target; empty when not a link.
std::string linkTargetName(const std::string& path);
// The resolved path; empty when it cannot be resolved.
std::string canonicalPath(const std::string& path);

} // namespace sysfs
} // namespace platform
