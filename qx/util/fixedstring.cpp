/*
 * Formats numbers in the classic locale, so output does not vary with the global one. The width is
 * a minimum: 7 at width 3 with fill '0' gives "007", and longer values are not cut.
 */
#include <qx/fixedstring.h>

#include <locale>
#include <sstream>

namespace qx {

std::string toFixedString(std::uint32_t value, int width, char fill)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.fill(fill);
    stream.width(width);
    stream << std::fixed << value;
    return stream.str();
}

std::string toFixedString(float value, int width, int precision, char fill)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.precision(precision);
    stream.fill(fill);
    stream.width(width);
    stream << std::fixed << value;
    return stream.str();
}

} // namespace qx
