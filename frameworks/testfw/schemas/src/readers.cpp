/*
 * Typed access to JSON members, with errors reported as std::runtime_error. The read functions
 * look a key up and check its type; the overloads with a default return that default where the
 * others throw. The detail part serves the record classes: it narrows numbers to 32 bits, builds
 * the error texts and checks required fields, telling null apart from a wrong type.
 */
#include <tfw/readers.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tfw {

// One text covers both a missing key and a wrong type, since the readers find out about either
// through the same type check.
std::string notSetText(const std::string& key)
{
    return "'" + key + "' not set or invalid type";
}
std::string notArrayText(const std::string& key)
{
    return "'" + key + "' not set or not array type";
}

bool readBool(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isBoolean())
        throw std::runtime_error(notSetText(key));
    return member.boolean();
}

// Never reports a type mismatch: a member that is present but not boolean is replaced by the
// default just like an absent one.
bool readBool(const zo::JsonValue& value, const std::string& key, bool defaultValue)
{
    const zo::JsonValue& member = value.find(key);
    return member.isBoolean() ? member.boolean() : defaultValue;
}

double readNumber(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isNumber())
        throw std::runtime_error(notSetText(key));
    return member.number();
}

double readNumber(const zo::JsonValue& value, const std::string& key, double defaultValue)
{
    const zo::JsonValue& member = value.find(key);
    return member.isNumber() ? member.number() : defaultValue;
}

std::string readString(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isString())
        throw std::runtime_error(notSetText(key));
    return member.string();
}

std::string readString(const zo::JsonValue& value, const std::string& key, const char* defaultValue)
{
    const zo::JsonValue& member = value.find(key);
    if (member.isString())
        return member.string();
    // A null default is allowed and means an empty string; building std::string from a null
    // pointer would be undefined behaviour.
    return defaultValue ? std::string(defaultValue) : std::string();
}

// All or nothing: one element of another type throws and the values gathered so far are lost. An
// empty array is valid and gives an empty vector. The number and string versions follow the same
// pattern.
std::vector<bool> readBoolArray(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isArray())
        throw std::runtime_error(notArrayText(key));
    std::vector<bool> out(member.size(), false);
    for (size_t i = 0; i < member.size(); ++i) {
        const zo::JsonValue& element = member[i];
        if (!element.isBoolean())
            throw std::runtime_error("array element is not boolean value");
        out[i] = element.boolean();
    }
    return out;
}

std::vector<double> readNumberArray(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isArray())
        throw std::runtime_error(notArrayText(key));
    std::vector<double> out(member.size());
    for (size_t i = 0; i < member.size(); ++i) {
        const zo::JsonValue& element = member[i];
        if (!element.isNumber())
            throw std::runtime_error("array element is not number value");
        out[i] = element.number();
    }
    return out;
}

std::vector<std::string> readStringArray(const zo::JsonValue& value, const std::string& key)
{
    const zo::JsonValue& member = value.find(key);
    if (!member.isArray())
        throw std::runtime_error(notArrayText(key));
    std::vector<std::string> out(member.size());
    for (size_t i = 0; i < member.size(); ++i) {
        const zo::JsonValue& element = member[i];
        if (!element.isString())
            throw std::runtime_error("array element is not type of string");
        out[i] = element.string();
    }
    return out;
}

namespace detail {

int32_t toInt32(double value)
{
    // NaN fails both range comparisons below and would reach the cast, so it has to be handled
    // first.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

std::string nullFieldText(const std::string& path)
{
    return "Value of required field is null: '" + path + "'";
}
// Differs from wrongTypeTextOneBlank only in the two blanks after "field", which matters to
// anything that compares the message text.
std::string wrongTypeText(const std::string& path)
{
    return "Type of required field  is incorrect: '" + path + "'";
}
std::string wrongTypeTextOneBlank(const std::string& path)
{
    return "Type of required field is incorrect: '" + path + "'";
}
std::string wrongValueText(const std::string& path)
{
    return "Value of required field is incorrect: '" + path + "'";
}
std::string wrongJsonObjectText(const std::string& path)
{
    return "Type of json object is incorrect: '" + path + "'";
}

// The prefix is used only for the message: "results[]." with key "version" reports
// 'results[].version'. The null test comes first because null also fails isNumber and would
// otherwise be reported as a wrong type.
const zo::JsonValue& requireNumber(const zo::JsonValue& value, const char* key, const std::string& prefix)
{
    const zo::JsonValue& member = value[key];
    if (member.isNull())
        throw std::runtime_error(nullFieldText(prefix + key));
    if (!member.isNumber())
        throw std::runtime_error(wrongTypeText(prefix + key));
    return member;
}

const zo::JsonValue& requireString(const zo::JsonValue& value, const char* key, const std::string& prefix)
{
    const zo::JsonValue& member = value[key];
    if (member.isNull())
        throw std::runtime_error(nullFieldText(prefix + key));
    if (!member.isString())
        throw std::runtime_error(wrongTypeText(prefix + key));
    return member;
}

} // namespace detail
} // namespace tfw
