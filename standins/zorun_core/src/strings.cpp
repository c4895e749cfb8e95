/*
 * Reads a number with a decimal point whatever the user's locale; null gives 0.0.
 */
#include <zo/strings.h>

#include "classic_locale.h"

#include <cstdlib>

namespace zo {

double atof(const char* text)
{
    if (!text)
        return 0.0;
    const ClassicNumericLocale classic;
    return std::strtod(text, nullptr);
}

} // namespace zo
