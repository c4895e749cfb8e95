#pragma once
// The system-information store: a flat, ordered set of key paths
// ("cpu/count", "display/0/res/x"), each holding one value as text together
// with the name of the type it was stored as. Texts are written and parsed
// independently of the user's locale.

#include <cstdint>
#include <map>
#include <string>

namespace sysinf {

// Type names of stored values.
extern const char* const kTypeInt;    // "int"
extern const char* const kTypeLong;   // "long"
extern const char* const kTypeBool;   // "bool"
extern const char* const kTypeDouble; // "double"
extern const char* const kTypeString; // "string"

class Property {
public:
    const std::string& value() const { return value_; }
    const std::string& type() const { return type_; }

    void setValue(bool v);
    void setValue(int v);
    void setValue(int64_t v);
    void setValue(double v);
    void setValue(const std::string& v);
    // A literal is a text, not a bool.
    void setValue(const char* v) { setValue(std::string(v ? v : "")); }

    // The value text parsed as the type, whatever the stored type name; a
    // text that does not parse (or does not fit) gives 0 or false.
    bool toBool() const;
    int toInt() const;
    int64_t toLong() const;
    double toDouble() const;

private:
    std::string value_;
    std::string type_;
};

class Properties {
public:
    // Visits the keys that start with a prefix, in key order.
    class Iterator {
    public:
        Iterator(const Properties* store, std::string prefix);
        bool atEnd() const;
        void next();
        const std::string& key() const { return position_->first; }
        const Property& value() const { return position_->second; }

    private:
        const Properties* store_;
        std::map<std::string, Property>::const_iterator position_;
        std::string prefix_;
    };

    const Property* find(const std::string& key) const;
    bool has(const std::string& key) const;
    // Number of keys held.
    std::size_t size() const { return properties_.size(); }
    std::string getString(const std::string& key, std::string defaultValue) const;

    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int value);
    void setLong(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);

    Iterator iterate(const std::string& prefix) const;

    // The whole store as one flat JSON object: every key is a member name and
    // every value a JSON string. The flag asks the writer for indented text.
    std::string toJson(bool pretty) const;
    // Stores the members of a JSON object text: booleans as "bool", numbers
    // as "double", strings as "string"; null, array and object members and
    // texts that are not JSON are ignored.
    void mergeJson(const std::string& text);

private:
    std::map<std::string, Property> properties_;
};

// prefix + "/" + index + "/" + leaf.
std::string makeIndexedKey(std::string prefix, std::string leaf, int index);

// Typed readers: the value parsed when the key is present and stored under
// the reader's own type name or as "string"; otherwise 0 (false, 0.0).
std::string getStringValue(const Properties& store, const std::string& key);
int getIntValue(const Properties& store, const std::string& key);
int64_t getLongValue(const Properties& store, const std::string& key);
bool getBoolValue(const Properties& store, const std::string& key);
double getDoubleValue(const Properties& store, const std::string& key);

// Locale-independent number texts shared by the system-information code.
// formatGeneral writes a value in the "%g" form with the given significant
// digits and "." as decimal point.
std::string formatGeneral(double value, int significantDigits);

} // namespace sysinf
