/*
 * Turns a failed requirement into one text, with null parts left empty, and throws it.
 */
#include <zo/require.h>

#include <zo/format.h>
#include <zo/log.h>

namespace zo {

void require_exception_core(const char* expression, const char* file, int line, const char* function,
                            const char* message)
{
    std::string text = format::str("Requirement failed: %s (%s:%s in %s)", expression ? expression : "",
                                   file ? file : "", line, function ? function : "");
    if (message && *message)
        text += std::string(": ") + message;
    // Logged first, so a global logger gets the text even if a caller swallows the exception.
    log::Logger::log(log::kError, text);
    throw RequireException(text, expression ? expression : "");
}

} // namespace zo
