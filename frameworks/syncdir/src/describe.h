#pragma once
// The text of an error as the synchronisation results carry it: a Poco
// exception's display text (its name and message), else what().

#include <Poco/Exception.h>

#include <exception>
#include <string>

namespace syncdir {
namespace detail {

inline std::string describe(const std::exception& e)
{
    if (const Poco::Exception* pe = dynamic_cast<const Poco::Exception*>(&e))
        return pe->displayText();
    return e.what();
}

} // namespace detail
} // namespace syncdir
