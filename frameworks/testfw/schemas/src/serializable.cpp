/*
 * Turns a record into JSON text and back through zo::JsonValue, leaving the fields themselves to
 * toJson and fromJson.
 */
#include <tfw/serializable.h>

#include <exception>

namespace tfw {

Serializable::~Serializable() = default;

std::string Serializable::toJsonString(bool flag) const
{
    std::string text;
    toJson().toString(text, flag);
    return text;
}

bool Serializable::fromJsonString(const std::string& text, std::string* error)
{
    // A std::exception from the parse or from fromJson becomes false plus its text; on success
    // *error stays untouched.
    try {
        zo::JsonValue value;
        value.fromString(text, zo::Result::s_throwingResult);
        fromJson(value);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

bool fromJsonString(const std::string& text, Serializable& record, std::string* error)
{
    return record.fromJsonString(text, error);
}

} // namespace tfw
