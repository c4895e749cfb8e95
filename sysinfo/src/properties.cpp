/*
 * Keeps a sorted store of typed values, each held as text beside a type tag. The setters turn a
 * value into text and set the tag, and the conversions parse that text again on each read, so text
 * without a usable number comes out as 0 or false. The free functions at the end add a type check:
 * they read a number or flag only through its own type or from a string. JSON is written from the
 * text and merged back through the same setters.
 */
#include <sysinf/properties.h>

#include <zo/json.h>

#include <limits>
#include <locale>
#include <sstream>

namespace sysinf {

const char* const kTypeInt = "int";
const char* const kTypeLong = "long";
const char* const kTypeBool = "bool";
const char* const kTypeDouble = "double";
const char* const kTypeString = "string";

namespace {

// Reads the longest leading number of type T as a default input stream of
// the classic locale does; 0 when there is none or it does not fit.
template <typename T> T parseLeading(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    if (in.fail())
        return T{};
    return value;
}

} // namespace

// The stream's default notation drops trailing zeros and turns to an exponent when the digits run
// out: with 6 digits, 2.0 gives "2" and 1234567.0 gives "1.23457e+06". The classic locale keeps
// the decimal point a dot, which parseLeading expects.
std::string formatGeneral(double value, int significantDigits)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(significantDigits);
    out << value;
    return out.str();
}

void Property::setValue(bool v)
{
    value_ = v ? "1" : "0";
    type_ = kTypeBool;
}

void Property::setValue(int v)
{
    value_ = std::to_string(v);
    type_ = kTypeInt;
}

void Property::setValue(int64_t v)
{
    value_ = std::to_string(v);
    type_ = kTypeLong;
}

void Property::setValue(double v)
{
    value_ = formatGeneral(v, 6);
    type_ = kTypeDouble;
}

void Property::setValue(const std::string& v)
{
    // Going through c_str() cuts the text at its first NUL byte.
    value_ = std::string(v.c_str());
    type_ = kTypeString;
}

// Only the number 1 counts as true; "2" gives false, and so does the word "true", which has no
// leading number.
bool Property::toBool() const
{
    const long long v = parseLeading<long long>(value_);
    return v == 1;
}

int Property::toInt() const
{
    return parseLeading<int>(value_);
}

int64_t Property::toLong() const
{
    return parseLeading<int64_t>(value_);
}

double Property::toDouble() const
{
    return parseLeading<double>(value_);
}

// position_ has to be initialised before prefix_, which moves the string away; members initialise
// in the order the class declares them.
Properties::Iterator::Iterator(const Properties* store, std::string prefix)
    : store_(store), position_(store->properties_.lower_bound(prefix)), prefix_(std::move(prefix))
{
    // Keys sharing a prefix lie next to each other in the sorted map, so the first key without it
    // ends the walk.
    if (position_ != store_->properties_.end() && position_->first.compare(0, prefix_.size(), prefix_) != 0)
        position_ = store_->properties_.end();
}

bool Properties::Iterator::atEnd() const
{
    return position_ == store_->properties_.end();
}

void Properties::Iterator::next()
{
    if (atEnd())
        return;
    ++position_;
    if (position_ != store_->properties_.end() && position_->first.compare(0, prefix_.size(), prefix_) != 0)
        position_ = store_->properties_.end();
}

const Property* Properties::find(const std::string& key) const
{
    const auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : &it->second;
}

bool Properties::has(const std::string& key) const
{
    return properties_.count(key) != 0;
}

std::string Properties::getString(const std::string& key, std::string defaultValue) const
{
    const Property* p = find(key);
    return p ? p->value() : defaultValue;
}

void Properties::setBool(const std::string& key, bool value)
{
    // operator[] creates a missing entry, and setValue replaces both text and type, so a key may
    // change its type.
    properties_[key].setValue(value);
}

void Properties::setInt(const std::string& key, int value)
{
    properties_[key].setValue(value);
}

void Properties::setLong(const std::string& key, int64_t value)
{
    properties_[key].setValue(value);
}

void Properties::setDouble(const std::string& key, double value)
{
    properties_[key].setValue(value);
}

void Properties::setString(const std::string& key, const std::string& value)
{
    properties_[key].setValue(value);
}

Properties::Iterator Properties::iterate(const std::string& prefix) const
{
    return Iterator(this, prefix);
}

// Writes the stored text of each value without its type tag.
std::string Properties::toJson(bool pretty) const
{
    zo::JsonValue json = zo::JsonValue::object();
    for (const auto& entry : properties_)
        json[entry.first] = entry.second.value();
    return json.toString(pretty);
}

// Text whose top level is not an object leaves the store as it was. Numbers are stored as doubles
// even when whole, so getIntValue gives 0 for them; nulls, arrays and nested objects are skipped.
void Properties::mergeJson(const std::string& text)
{
    zo::JsonValue json;
    zo::Result result;
    json.fromString(text, result);
    if (json.isNull() || !json.isObject())
        return;
    for (auto it = json.beginObject(); it != json.endObject(); ++it) {
        const zo::JsonValue& member = it.value();
        if (member.isBoolean())
            setBool(it.key(), member.boolean());
        else if (member.isNumber())
            setDouble(it.key(), member.number());
        else if (member.isString())
            setString(it.key(), member.string());
    }
}

// For example "disk", "size" and 2 give "disk/2/size". Keys sort as text, so index 10 is iterated
// before index 2.
std::string makeIndexedKey(std::string prefix, std::string leaf, int index)
{
    return prefix + "/" + std::to_string(index) + "/" + leaf;
}

namespace {

// Gives null for a missing key or another type: an int read through getLongValue yields 0, not its
// value.
const Property* readable(const Properties& store, const std::string& key, const char* ownType)
{
    const Property* p = store.find(key);
    if (p && (p->type() == ownType || p->type() == kTypeString))
        return p;
    return nullptr;
}

} // namespace

std::string getStringValue(const Properties& store, const std::string& key)
{
    const Property* p = store.find(key);
    return p ? p->value() : std::string();
}

int getIntValue(const Properties& store, const std::string& key)
{
    const Property* p = readable(store, key, kTypeInt);
    return p ? p->toInt() : 0;
}

int64_t getLongValue(const Properties& store, const std::string& key)
{
    const Property* p = readable(store, key, kTypeLong);
    return p ? p->toLong() : 0;
}

bool getBoolValue(const Properties& store, const std::string& key)
{
    const Property* p = readable(store, key, kTypeBool);
    return p ? p->toBool() : false;
}

double getDoubleValue(const Properties& store, const std::string& key)
{
    const Property* p = readable(store, key, kTypeDouble);
    return p ? p->toDouble() : 0.0;
}

} // namespace sysinf
