#pragma once
// The monitor name of an EDID base block (the display descriptor 0xFC). The
// block comes from the kernel or the display server and is untrusted: only
// its first 128 bytes are looked at, after the header has been checked.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// True and the name when the block names a monitor (characters outside
// printable ASCII become blanks, trailing blanks are dropped); true and the
// empty text when the block names none; false when it is not an EDID block.
bool edidMonitorName(const std::uint8_t* data, std::size_t size, std::string& name);
bool edidMonitorName(const std::vector<std::uint8_t>& edid, std::string& name);

} // namespace platform
