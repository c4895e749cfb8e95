#include <platform/edid.h>

#include <algorithm>

namespace platform {

bool edidMonitorName(const std::uint8_t* data, std::size_t size, std::string& name)
{
    static const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!data || size < 128 || !std::equal(header, header + 8, data))
        return false;
    name.clear();
    // Four 18-byte descriptors from offset 54; a display descriptor starts
    // with two zero bytes and has its tag at byte 3 and its text at 5..17.
    for (std::size_t at = 54; at + 18 <= 126; at += 18) {
        const std::uint8_t* d = data + at;
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC)
            continue;
        for (std::size_t i = 5; i < 18 && d[i] != 0x0A && d[i] != 0x00; ++i)
            name.push_back(d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : ' ');
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        return true;
    }
    return true;
}

bool edidMonitorName(const std::vector<std::uint8_t>& edid, std::string& name)
{
    return edidMonitorName(edid.data(), edid.size(), name);
}

} // namespace platform
