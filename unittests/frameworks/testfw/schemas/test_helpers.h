#pragma once

#include <zo/json.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace schemas_test {

inline zo::JsonValue parse(const std::string& text)
{
    zo::JsonValue v;
    v.fromString(text, zo::Result::s_throwingResult);
    return v;
}

// The member keys of an object, in order.
inline std::vector<std::string> keysOf(const zo::JsonValue& v)
{
    std::vector<std::string> keys;
    for (auto it = v.beginObject(); it != v.endObject(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The what() text of the std::runtime_error thrown by f, or "<no throw>".
inline std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        return "<other exception>";
    }
    return "<no throw>";
}

} // namespace schemas_test
