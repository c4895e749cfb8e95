#pragma once
// Base of every tfw schema record and the text forms.

#include <zo/json.h>

#include <string>

namespace tfw {

class Serializable {
public:
    Serializable() = default;
    Serializable(const Serializable&) = default;
    Serializable& operator=(const Serializable&) = default;
    virtual ~Serializable();

    // Fills this record from a JSON value; throws std::runtime_error with the
    // record's fixed texts. Readers do not reset the record first.
    virtual void fromJson(const zo::JsonValue& value) = 0;
    // A new JSON object holding this record's members in its fixed key order.
    virtual zo::JsonValue toJson() const = 0;

    // The text of toJson() as zo::JsonValue::toString writes it with `flag`.
    std::string toJsonString(bool flag) const;
    std::string toJsonString() const { return toJsonString(false); }

    // Parses `text` (throwing policy) and reads it with fromJson. An exception
    // derived from std::exception is caught: its what() replaces *error (when
    // error is not null) and the result is false.
    bool fromJsonString(const std::string& text, std::string* error = nullptr);
};

// The same as record.fromJsonString(text, error).
bool fromJsonString(const std::string& text, Serializable& record, std::string* error = nullptr);

} // namespace tfw
