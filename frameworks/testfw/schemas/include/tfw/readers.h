#pragma once
// Typed readers of one member of a free-form JSON value.
//
// Scalar forms: the member's value when it has the kind, else the default
// (forms with a default) or std::runtime_error("'<key>' not set or invalid type").
// Array forms: std::runtime_error("'<key>' not set or not array type") when the
// member is not an array; at the first element of another kind
// "array element is not boolean value" / "array element is not number value" /
// "array element is not type of string". Only a complete vector is returned.

#include <zo/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

bool readBool(const zo::JsonValue& value, const std::string& key);
bool readBool(const zo::JsonValue& value, const std::string& key, bool defaultValue);
double readNumber(const zo::JsonValue& value, const std::string& key);
double readNumber(const zo::JsonValue& value, const std::string& key, double defaultValue);
std::string readString(const zo::JsonValue& value, const std::string& key);
std::string readString(const zo::JsonValue& value, const std::string& key, const char* defaultValue);

std::vector<bool> readBoolArray(const zo::JsonValue& value, const std::string& key);
std::vector<double> readNumberArray(const zo::JsonValue& value, const std::string& key);
std::vector<std::string> readStringArray(const zo::JsonValue& value, const std::string& key);

// The texts of the readers above.
std::string notSetText(const std::string& key);   // 'key' not set or invalid type
std::string notArrayText(const std::string& key); // 'key' not set or not array type

namespace detail {

// A JSON number stored into a 32-bit integer: truncated toward zero
// (2.9 -> 2, -2.9 -> -2). Values beyond the int32 range are clamped to it and
// NaN gives 0, so that no conversion is undefined.
int32_t toInt32(double value);

// Texts of the shared reader rules; `path` is the member
// path without apostrophes.
std::string nullFieldText(const std::string& path); // Value of required field is null: 'path'
std::string
wrongTypeText(const std::string& path); // Type of required field  is incorrect: 'path' (two blanks)
std::string wrongTypeTextOneBlank(const std::string& path); // Type of required field is incorrect: 'path'
std::string wrongValueText(const std::string& path);        // Value of required field is incorrect: 'path'
std::string wrongJsonObjectText(const std::string& path);   // Type of json object is incorrect: 'path'

// A required member of value: std::runtime_error(nullFieldText(prefix + key))
// when it is null, std::runtime_error(wrongTypeText(prefix + key)) when it is
// not of the kind.
const zo::JsonValue& requireNumber(const zo::JsonValue& value, const char* key,
                                   const std::string& prefix = std::string());
const zo::JsonValue& requireString(const zo::JsonValue& value, const char* key,
                                   const std::string& prefix = std::string());

} // namespace detail
} // namespace tfw
