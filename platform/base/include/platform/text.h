#pragma once
// Small text helpers shared by the platform readers and the OpenCL layers.
// None depends on the user's locale.

#include <cstdint>
#include <string>

namespace platform {

// The blanks of device texts: space, tab, carriage return, line feed.
extern const char* const kBlanks;

// The text without leading and trailing characters of the set.
std::string trimWhitespace(const std::string& text, const std::string& set = kBlanks);
// Trims with the set, then replaces every inner run of set characters by the
// fill.
std::string normalizeWhitespace(const std::string& text, const std::string& fill = " ",
                                const std::string& set = kBlanks);
// The text without leading and trailing white space of any kind (also form
// feed and vertical tab).
std::string trim(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
// ASCII letters only.
std::string toLower(std::string text);
// The value in hexadecimal digits, padded with zeros to at least minDigits.
std::string hex(std::uint64_t value, int minDigits, bool upper);

} // namespace platform
