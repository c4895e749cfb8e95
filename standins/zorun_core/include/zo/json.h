#pragma once
// JSON value of the runtime library: a tree of null, boolean, number (double),
// string, array and object, with members kept in insertion order.

#include <zo/export.h>

#include <cstddef>
#include <vector>
#include <string>
#include <utility>

namespace zo {

// Outcome policy of a parse. A default-constructed result records the error
// (ok() false, message()); the shared throwing policy makes the parse throw.
class ZO_API Result {
public:
    Result() = default;
    explicit Result(bool throwing) : throwing_(throwing) {}

    bool ok() const { return ok_; }
    bool isThrowing() const { return throwing_; }
    const std::string& message() const { return message_; }

    // Records a failure, or throws std::runtime_error(msg) when throwing.
    void fail(const std::string& msg);
    void reset();

    static Result s_throwingResult;

private:
    bool throwing_ = false;
    bool ok_ = true;
    std::string message_;
};

class JsonValue;
namespace JsonDetail {
class ObjectIterator;
} // namespace JsonDetail

class ZO_API JsonValue {
public:
    JsonValue() = default;
    JsonValue(const JsonValue& other) = default;
    JsonValue(JsonValue&& other) noexcept = default;
    JsonValue(const std::string& s);
    JsonValue(const char* s);
    JsonValue(int v);
    JsonValue(long long v);
    JsonValue(double v);
    JsonValue(bool v);
    ~JsonValue(); // frees trees of any depth with constant stack

    JsonValue& operator=(const JsonValue& other) = default;
    JsonValue& operator=(JsonValue&& other) noexcept = default;
    JsonValue& operator=(const std::string& s);
    JsonValue& operator=(const char* s);
    JsonValue& operator=(int v);
    JsonValue& operator=(long long v);
    JsonValue& operator=(double v);
    JsonValue& operator=(bool v);

    // Compares trees of any depth with constant stack.
    bool operator==(const JsonValue& other) const;
    bool operator!=(const JsonValue& other) const { return !(*this == other); }

    // Object access. The non-const form adds a null member (and turns a null
    // value into an object); the const forms return a shared null value when
    // the member is absent or this value is not an object.
    JsonValue& operator[](const char* key);
    JsonValue& operator[](const std::string& key) { return (*this)[key.c_str()]; }
    const JsonValue& operator[](const char* key) const;
    const JsonValue& operator[](const std::string& key) const { return (*this)[key.c_str()]; }
    const JsonValue& find(const std::string& key) const;
    bool hasMember(const std::string& key) const;
    bool removeMember(const std::string& key);

    // Array access. The non-const form turns a null value into an array and
    // grows it as needed; the const form returns null out of range.
    JsonValue& operator[](size_t index);
    const JsonValue& operator[](size_t index) const;
    JsonValue& operator[](int index) { return (*this)[static_cast<size_t>(index)]; }
    const JsonValue& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
    size_t size() const; // array elements (0 for anything else)
    void resize(size_t count);
    void push_back(const JsonValue& v);
    void clear(); // back to null

    bool isNull() const;
    bool isBoolean() const;
    bool isNumber() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;

    bool boolean() const;       // false unless a boolean
    double number() const;      // 0 unless a number
    std::string string() const; // empty unless a string
    bool booleanD(bool fallback) const;
    double numberD(double fallback) const;
    std::string stringD(const std::string& fallback) const;

    // Parses text. With the default policy a failure leaves this value null
    // and records the message in result; with Result::s_throwingResult it
    // throws std::runtime_error. Numbers are read locale-independently.
    // Arrays and objects nested deeper than kMaxDepth levels are a failure.
    static constexpr int kMaxDepth = 512;
    bool fromString(const std::string& text, Result& result);
    bool fromString(const std::string& text);

    // Writes the text into out (replacing its content). pretty = indented.
    // Invalid UTF-8 is replaced, never thrown.
    void toString(std::string& out, bool pretty = false) const;
    std::string toString(bool pretty = false) const;

    JsonDetail::ObjectIterator beginObject() const;
    JsonDetail::ObjectIterator endObject() const;

    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind() const { return kind_; }

    // An empty object and an empty array.
    static JsonValue object();
    static JsonValue array();

    // A shared null value, returned by the const lookups.
    static const JsonValue& null();

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0.0;
    std::string string_;
    std::vector<JsonValue> array_;
    std::vector<std::pair<std::string, JsonValue>> members_;
    friend class JsonDetail::ObjectIterator;
    friend struct JsonCodec;
};

namespace JsonDetail {

// Visits an object's members in order as (key, value).
class ZO_API ObjectIterator {
public:
    ObjectIterator(const JsonValue* owner, size_t position);
    bool operator==(const ObjectIterator& o) const { return owner_ == o.owner_ && pos_ == o.pos_; }
    bool operator!=(const ObjectIterator& o) const { return !(*this == o); }
    ObjectIterator& operator++();
    std::string key() const;
    const JsonValue& value() const;

private:
    const JsonValue* owner_;
    size_t pos_;
};

} // namespace JsonDetail
} // namespace zo
