#pragma once
// The engine's libpng error handling, shared by its PNG reader and writer.
// A handler keeps the message and jumps back to the recovery point (setjmp)
// of the running phase, so no C++ exception passes through libpng and no
// error ends the process. Code between a recovery point and the library's
// calls holds plain data only.

#include <png.h>

#include <cstring>

namespace RHX {
namespace png_detail {

struct PngErrorText {
    char text[256];
};

inline void OnPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
    std::strncpy(error->text, message ? message : "unknown error", sizeof(error->text) - 1);
    error->text[sizeof(error->text) - 1] = '\0';
    png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

} // namespace png_detail
} // namespace RHX
