#pragma once
// Text helpers of the runtime library.

#include <zo/export.h>

namespace zo {

// The decimal number at the start of text, read as the C library's atof
// reads it in the classic locale ("0.5" is one half whatever the user's
// locale); 0 when the text does not start with a number or is null.
ZO_API double atof(const char* text);

} // namespace zo
