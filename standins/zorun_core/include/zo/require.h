/*
 * Provides checks for conditions that callers must meet, with the reaction fixed at compile time
 * by QCL_DEBUG_CONFIGURATION. In the throwing form the macros pass the condition's text and its
 * place in the source to require_exception_core, which does not return, so code after a check may
 * rely on the condition.
 */
#pragma once
// Requirement checks: debug builds assert, release builds throw
// zo::RequireException through require_exception_core.

#include <zo/export.h>

#include <cassert>
#include <stdexcept>
#include <string>

namespace zo {

class ZO_API RequireException : public std::logic_error {
public:
    RequireException(const std::string& what, std::string expression)
        : std::logic_error(what), expression_(std::move(expression))
    {
    }
    const std::string& expression() const { return expression_; }

private:
    std::string expression_;
};

[[noreturn]] ZO_API void require_exception_core(const char* expression, const char* file, int line,
                                                const char* function, const char* message = nullptr);

} // namespace zo

#ifndef QCL_DEBUG_CONFIGURATION
// The do/while (0) wrapper makes the check a single statement, so it fits an unbraced if with an
// else.
#define ZO_REQUIRE(expr)                                                                                     \
    do {                                                                                                     \
        if (!(expr))                                                                                         \
            ::zo::require_exception_core(#expr, __FILE__, __LINE__, __func__);                               \
    } while (0)
#define ZO_REQUIRE_MSG(expr, msg)                                                                            \
    do {                                                                                                     \
        if (!(expr))                                                                                         \
            ::zo::require_exception_core(#expr, __FILE__, __LINE__, __func__, msg);                          \
    } while (0)
#else
// With NDEBUG defined, assert does not evaluate its argument, so the condition must have no side
// effects.
#define ZO_REQUIRE(expr) assert(expr)
// msg is part of the condition: it must be a non-null pointer, or the assertion fails by itself.
#define ZO_REQUIRE_MSG(expr, msg) assert((expr) && (msg))
#endif
