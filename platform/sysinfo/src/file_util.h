#pragma once
// Small helpers for reading /proc and /sys style files.

#include <cstdint>
#include <string>
#include <vector>

namespace sysinf {
namespace fileutil {

// The whole file (up to maxBytes); false when it cannot be opened as a
// regular or special file for reading.
bool readFile(const std::string& path, std::string& out, size_t maxBytes = 1 << 20);
bool readBinary(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = 1 << 20);
// The file with surrounding white space removed; false when unreadable.
bool readTrimmed(const std::string& path, std::string& out);
// The first line of the file, trimmed.
bool readFirstLine(const std::string& path, std::string& out);
// An unsigned decimal or "0x" hexadecimal number stored in a file.
bool readUnsigned(const std::string& path, uint64_t& out);

bool isDirectory(const std::string& path);
bool exists(const std::string& path);
// Names in a folder, sorted, without "." and ".."; empty when unreadable.
std::vector<std::string> listFolder(const std::string& path);
// The last element of a symbolic link's target; empty when not a link.
std::string linkTargetName(const std::string& path);
// The resolved path; empty when it cannot be resolved.
std::string canonicalPath(const std::string& path);

std::string trim(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
// Parses an unsigned number: decimal, or hexadecimal with "0x".
bool parseUnsigned(const std::string& text, uint64_t& out);
std::string toLower(std::string text);
std::string hex(uint64_t value, int minDigits, bool upper);

} // namespace fileutil
} // namespace sysinf
