/*
 * Holds a JSON value as a tree that keeps object members in insertion order, and reads and writes
 * it as text through nlohmann's ordered_json. Text is checked for depth, parsed into the library's
 * tree and then copied into this one by JsonCodec; writing takes the opposite path. Writing
 * accessors turn a value of another kind into the container they need, while reading accessors
 * leave it alone and answer with a shared null, a zero or a fallback. Parse failures go to a
 * Result, which either records the message or throws it.
 */
#include <zo/json.h>

#include "classic_locale.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace zo {

// One shared object for callers that prefer exceptions: its fail throws before anything is
// recorded.
Result Result::s_throwingResult(true);

void Result::fail(const std::string& msg)
{
    if (throwing_)
        throw std::runtime_error(msg);
    ok_ = false;
    message_ = msg;
}

// Makes the object usable for another call; whether it throws stays as constructed.
void Result::reset()
{
    ok_ = true;
    message_.clear();
}

using Ordered = nlohmann::ordered_json;

// Copies whole trees between the two representations, working on the fields of JsonValue directly
// and recursing once per nesting level.
struct JsonCodec {
    static JsonValue fromNative(const Ordered& j)
    {
        JsonValue v;
        switch (j.type()) {
        case Ordered::value_t::boolean:
            v = j.get<bool>();
            break;
        case Ordered::value_t::number_integer:
        case Ordered::value_t::number_unsigned:
        case Ordered::value_t::number_float:
            // Every number is kept as a double, so integers beyond 2^53 may be rounded.
            v = j.get<double>();
            break;
        case Ordered::value_t::string:
            v = j.get_ref<const std::string&>();
            break;
        case Ordered::value_t::array:
            v.kind_ = JsonValue::Kind::Array;
            v.array_.reserve(j.size());
            for (const auto& e : j)
                v.array_.push_back(fromNative(e));
            break;
        case Ordered::value_t::object:
            v.kind_ = JsonValue::Kind::Object;
            v.members_.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it)
                v.members_.emplace_back(it.key(), fromNative(it.value()));
            break;
        // A JSON null lands here and leaves v as the null it was created as.
        default:
            break;
        }
        return v;
    }

    static Ordered toNative(const JsonValue& v)
    {
        switch (v.kind_) {
        case JsonValue::Kind::Null:
            return Ordered();
        case JsonValue::Kind::Boolean:
            return Ordered(v.bool_);
        case JsonValue::Kind::Number: {
            const double d = v.number_;
            // Integral values are written without a fraction; NaN and
            // infinities have no JSON form and are written as null.
            if (!std::isfinite(d))
                return Ordered();
            // Below 2^53 in magnitude the cast to long long is exact. So 3.0 is written as 3,
            // while 2.5 and 1e300 stay floating-point.
            if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
                return Ordered(static_cast<long long>(d));
            return Ordered(d);
        }
        case JsonValue::Kind::String:
            return Ordered(v.string_);
        case JsonValue::Kind::Array: {
            Ordered a = Ordered::array();
            for (const auto& e : v.array_)
                a.push_back(toNative(e));
            return a;
        }
        case JsonValue::Kind::Object: {
            // Member names are unique already: append without a look-up.
            Ordered o = Ordered::object();
            // Behind ordered_json's object is a vector of pairs, whose emplace_back skips the
            // search that the object's own emplace would do for each name.
            auto& members = o.get_ref<Ordered::object_t&>();
            members.reserve(v.members_.size());
            for (const auto& m : v.members_)
                members.emplace_back(m.first, toNative(m.second));
            return o;
        }
        }
        return Ordered();
    }
};

// Failed look-ups return this one object by reference, so constant look-ups can be chained:
// v["a"]["b"] gives null when "a" is missing.
const JsonValue& JsonValue::null()
{
    static const JsonValue kNull;
    return kNull;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v.kind_ = Kind::Object;
    return v;
}

JsonValue JsonValue::array()
{
    JsonValue v;
    v.kind_ = Kind::Array;
    return v;
}

JsonValue::JsonValue(const std::string& s) : kind_(Kind::String), string_(s) {}
// A null pointer gives an empty string, not a null value.
JsonValue::JsonValue(const char* s) : kind_(Kind::String), string_(s ? s : "") {}
JsonValue::JsonValue(int v) : kind_(Kind::Number), number_(v) {}
JsonValue::JsonValue(long long v) : kind_(Kind::Number), number_(static_cast<double>(v)) {}
JsonValue::JsonValue(double v) : kind_(Kind::Number), number_(v) {}
JsonValue::JsonValue(bool v) : kind_(Kind::Boolean), bool_(v) {}

JsonValue& JsonValue::operator=(const std::string& s)
{
    // The new value is complete before the old one is replaced, so s may be a string held inside
    // this very value. The same pattern serves the other assignments.
    return *this = JsonValue(s);
}
JsonValue& JsonValue::operator=(const char* s)
{
    return *this = JsonValue(s);
}
JsonValue& JsonValue::operator=(int v)
{
    return *this = JsonValue(v);
}
JsonValue& JsonValue::operator=(long long v)
{
    return *this = JsonValue(v);
}
JsonValue& JsonValue::operator=(double v)
{
    return *this = JsonValue(v);
}
JsonValue& JsonValue::operator=(bool v)
{
    return *this = JsonValue(v);
}

JsonValue::~JsonValue()
{
    // Values without children leave here at once. This also ends the recursion, because the loop
    // below empties each value before destroying it.
    if (array_.empty() && members_.empty())
        return;
    // Children are taken apart one level at a time on a heap list, so that
    // freeing a tree of any depth uses constant stack.
    std::vector<JsonValue> pending;
    const auto adopt = [&pending](JsonValue& v) {
        for (auto& e : v.array_)
            pending.push_back(std::move(e));
        for (auto& m : v.members_)
            pending.push_back(std::move(m.second));
        v.array_.clear();
        v.members_.clear();
    };
    adopt(*this);
    while (!pending.empty()) {
        JsonValue v = std::move(pending.back());
        pending.pop_back();
        // Once its children are on the list, v is destroyed as a leaf at the end of this turn.
        adopt(v);
    }
}

// Two objects are equal only with the same members in the same order: {"a":1,"b":2} differs from
// {"b":2,"a":1}. Pairs of children are queued by pointer, and the first difference ends the
// comparison.
bool JsonValue::operator==(const JsonValue& o) const
{
    // Compared with a heap list of pairs, so that any depth uses constant stack.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{this, &o}};
    while (!pending.empty()) {
        const JsonValue& a = *pending.back().first;
        const JsonValue& b = *pending.back().second;
        pending.pop_back();
        if (a.kind_ != b.kind_)
            return false;
        switch (a.kind_) {
        case Kind::Null:
            break;
        case Kind::Boolean:
            if (a.bool_ != b.bool_)
                return false;
            break;
        case Kind::Number:
            if (a.number_ != b.number_)
                return false;
            break;
        case Kind::String:
            if (a.string_ != b.string_)
                return false;
            break;
        case Kind::Array:
            if (a.array_.size() != b.array_.size())
                return false;
            for (size_t i = 0; i < a.array_.size(); ++i)
                pending.emplace_back(&a.array_[i], &b.array_[i]);
            break;
        case Kind::Object:
            if (a.members_.size() != b.members_.size())
                return false;
            for (size_t i = 0; i < a.members_.size(); ++i) {
                if (a.members_[i].first != b.members_[i].first)
                    return false;
                pending.emplace_back(&a.members_[i].second, &b.members_[i].second);
            }
            break;
        }
    }
    return true;
}

// Finds or creates a member for writing. Anything that is not an object is discarded and becomes
// an empty object first. A missing name is appended with a null value, which may move the other
// members, so references obtained earlier must not be kept across the call.
JsonValue& JsonValue::operator[](const char* key)
{
    if (kind_ != Kind::Object) {
        *this = JsonValue();
        kind_ = Kind::Object;
    }
    const std::string k(key ? key : "");
    for (auto& m : members_)
        if (m.first == k)
            return m.second;
    members_.emplace_back(k, JsonValue());
    return members_.back().second;
}

// Reading through a constant value adds nothing: a missing name gives the shared null.
const JsonValue& JsonValue::operator[](const char* key) const
{
    return find(key ? key : "");
}

const JsonValue& JsonValue::find(const std::string& key) const
{
    if (kind_ == Kind::Object)
        for (const auto& m : members_)
            if (m.first == key)
                return m.second;
    return null();
}

// Tells a member that holds null from one that is absent, which find cannot do.
bool JsonValue::hasMember(const std::string& key) const
{
    if (kind_ == Kind::Object)
        for (const auto& m : members_)
            if (m.first == key)
                return true;
    return false;
}

bool JsonValue::removeMember(const std::string& key)
{
    if (kind_ != Kind::Object)
        return false;
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->first == key) {
            // Names are unique, so the first match is the only one; the members after it move up
            // and keep their order.
            members_.erase(it);
            return true;
        }
    }
    return false;
}

// Gives an element for writing and grows the array to reach it: index 2 on an empty array makes
// three nulls and returns the last. Growth may move the elements and invalidate earlier
// references.
JsonValue& JsonValue::operator[](size_t index)
{
    if (kind_ != Kind::Array) {
        *this = JsonValue();
        kind_ = Kind::Array;
    }
    if (index >= array_.size())
        array_.resize(index + 1);
    return array_[index];
}

const JsonValue& JsonValue::operator[](size_t index) const
{
    if (kind_ == Kind::Array && index < array_.size())
        return array_[index];
    return null();
}

// Counts array elements only; an object gives 0 however many members it has.
size_t JsonValue::size() const
{
    return kind_ == Kind::Array ? array_.size() : 0;
}

// Cuts elements off the end or adds nulls there. A value of another kind loses its content and
// becomes an array, even for a count of 0.
void JsonValue::resize(size_t count)
{
    if (kind_ != Kind::Array) {
        *this = JsonValue();
        kind_ = Kind::Array;
    }
    array_.resize(count);
}

void JsonValue::push_back(const JsonValue& v)
{
    if (kind_ != Kind::Array) {
        *this = JsonValue();
        kind_ = Kind::Array;
    }
    array_.push_back(v);
}

void JsonValue::clear()
{
    *this = JsonValue();
}

bool JsonValue::isNull() const
{
    return kind_ == Kind::Null;
}
bool JsonValue::isBoolean() const
{
    return kind_ == Kind::Boolean;
}
bool JsonValue::isNumber() const
{
    return kind_ == Kind::Number;
}
bool JsonValue::isString() const
{
    return kind_ == Kind::String;
}
bool JsonValue::isArray() const
{
    return kind_ == Kind::Array;
}
bool JsonValue::isObject() const
{
    return kind_ == Kind::Object;
}

bool JsonValue::boolean() const
{
    return kind_ == Kind::Boolean && bool_;
}
// Kinds are not converted: the string "5" gives 0.0 here. The readers ending in D return the
// caller's fallback instead, so a stored zero can be told from a value of another kind.
double JsonValue::number() const
{
    return kind_ == Kind::Number ? number_ : 0.0;
}
std::string JsonValue::string() const
{
    return kind_ == Kind::String ? string_ : std::string();
}
bool JsonValue::booleanD(bool fallback) const
{
    return kind_ == Kind::Boolean ? bool_ : fallback;
}
double JsonValue::numberD(double fallback) const
{
    return kind_ == Kind::Number ? number_ : fallback;
}
std::string JsonValue::stringD(const std::string& fallback) const
{
    return kind_ == Kind::String ? string_ : fallback;
}

namespace {

// Whether arrays and objects nest deeper than `limit` levels in a JSON text:
// one pass that counts brackets outside strings, whatever else the text
// holds.
bool nestsDeeperThan(const std::string& text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[" passes and the third bracket of "[[[" stops the scan.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth stays at zero or above, so stray closing brackets cannot offset later
            // opening ones.
            --depth;
        }
    }
    return false;
}

} // namespace

// Replaces this value with the parsed text. On failure the value is null and the result holds the
// message; on success the result is left untouched, so an earlier failure in it remains.
bool JsonValue::fromString(const std::string& text, Result& result)
{
    const ClassicNumericLocale classic;
    Ordered parsed;
    // Nesting is bounded before any value is built, so that reading,
    // converting and writing a parsed value never recurse deeper than this.
    // The parse itself takes no callback: its parser looks through the
    // whole enclosing array after every object, which made a long array of
    // objects cost the square of its length.
    if (nestsDeeperThan(text, kMaxDepth)) {
        *this = JsonValue();
        // The value is cleared before this call because a throwing result leaves the function
        // here.
        result.fail("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return false;
    }
    try {
        parsed = Ordered::parse(text);
    } catch (const std::exception& e) {
        *this = JsonValue();
        result.fail(e.what());
        return false;
    }
    *this = JsonCodec::fromNative(parsed);
    return true;
}

bool JsonValue::fromString(const std::string& text)
{
    Result result;
    // The error text is dropped with the local result; the caller learns only whether parsing
    // worked.
    return fromString(text, result);
}

void JsonValue::toString(std::string& out, bool pretty) const
{
    const ClassicNumericLocale classic;
    // An indent of -1 puts everything on one line, and 2 indents each level by two spaces. The
    // replace handler substitutes bytes that are not valid UTF-8, where the default handler would
    // throw.
    out = JsonCodec::toNative(*this).dump(pretty ? 2 : -1, ' ', false, Ordered::error_handler_t::replace);
}

std::string JsonValue::toString(bool pretty) const
{
    std::string out;
    toString(out, pretty);
    return out;
}

JsonDetail::ObjectIterator JsonValue::beginObject() const
{
    return JsonDetail::ObjectIterator(this, 0);
}

// For anything but an object the end is position 0, equal to beginObject, so a loop over it does
// not run.
JsonDetail::ObjectIterator JsonValue::endObject() const
{
    return JsonDetail::ObjectIterator(this, kind_ == Kind::Object ? members_.size() : 0);
}

namespace JsonDetail {

// Holds a pointer and a position rather than a vector iterator. The owner must outlive it, and
// removing a member shifts what the position refers to.
ObjectIterator::ObjectIterator(const JsonValue* owner, size_t position) : owner_(owner), pos_(position) {}

ObjectIterator& ObjectIterator::operator++()
{
    ++pos_;
    return *this;
}

// Must not be called at the end position, as the index is not checked; the same holds for value.
std::string ObjectIterator::key() const
{
    return owner_->members_[pos_].first;
}

const JsonValue& ObjectIterator::value() const
{
    return owner_->members_[pos_].second;
}

} // namespace JsonDetail
} // namespace zo
