#pragma once
// Fixed-width number texts, independent of the user's locale.

#include <cstdint>
#include <string>

namespace qx {

// The value right-aligned in at least width characters, padded with fill:
// toFixedString(42u, 5, '0') is "00042".
std::string toFixedString(std::uint32_t value, int width, char fill);
// Fixed notation with precision decimals: toFixedString(2.5f, 6, 2, '0') is "002.50".
std::string toFixedString(float value, int width, int precision, char fill);

} // namespace qx
