#pragma once
// Writing a whole text to a file descriptor: a short write continues where it
// stopped and an interrupted one is repeated; any other failure ends it.

#include <string>

namespace platform {

// True when every byte of the text was written to fd.
bool writeAll(int fd, const std::string& text);

} // namespace platform
