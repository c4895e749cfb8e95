#pragma once
// Records about the machine, one class at a time: a query over a record
// source hands out the objects of one class one by one, and small typed
// readers take named properties out of an object. Every failure is a status
// and one line on standard output, never an exception, so that each probe of
// the collection can fall back to its own defaults.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// One property value: a text or an unsigned number of 32 or 64 bits.
class RecordValue {
public:
    enum class Kind { Text, UInt32, UInt64 };

    static RecordValue text(std::string value);
    static RecordValue uint32(uint32_t value);
    static RecordValue uint64(uint64_t value);

    Kind kind() const { return kind_; }
    const std::string& textValue() const { return text_; }
    uint64_t numberValue() const { return number_; }

private:
    Kind kind_ = Kind::Text;
    std::string text_;
    uint64_t number_ = 0;
};

// One object of a query's result: named properties. A property that the
// source could not determine is absent.
class Record {
public:
    void setText(const std::string& name, std::string value);
    void setUInt(const std::string& name, uint32_t value);
    void setUInt64(const std::string& name, uint64_t value);

    const RecordValue* find(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) != nullptr; }
    const std::map<std::string, RecordValue>& properties() const { return properties_; }

private:
    std::map<std::string, RecordValue> properties_;
};

// Statuses of a query: 0 success, 1 the end of the result set; a negative
// status means that the query could not be run (a source status is the
// negated errno of what failed).
constexpr int32_t kRecordOk = 0;
constexpr int32_t kRecordEnd = 1;
constexpr int32_t kRecordUnknownClass = -22; // -EINVAL

// What a query runs against. Implementations answer every class they know
// with the objects found; a class whose sources are missing has no object.
class RecordSource {
public:
    virtual ~RecordSource();
    // 0 when the source can be queried; a negative status when it cannot run
    // at all.
    virtual int32_t open() const = 0;
    // Replaces `out` by the objects of the class. Returns 0, or
    // kRecordUnknownClass for a class the source does not know.
    virtual int32_t query(const std::string& recordClass, std::vector<Record>& out) const = 0;
};

// One query, created on the stack of a probe: run, then next until null,
// then close.
class RecordQuery {
public:
    // Opens the source and runs the query of one class. A failure prints one
    // line on standard output ("Could not connect. Error code = 0x..." or
    // "Query failed. Error code = 0x..."), keeps the negative status and
    // makes next() yield nothing.
    static RecordQuery run(const RecordSource& source, const std::string& recordClass);

    // The status of the last step: negative when the query could not be run.
    int32_t status() const { return status_; }
    // The next object, or null at the end (also when the query failed). The
    // object stays owned by the query and valid until the next call of next()
    // or close().
    const Record* next();
    // Releases the result set; next() yields nothing afterwards.
    void close();

private:
    std::vector<Record> records_;
    size_t position_ = 0;
    bool open_ = false;
    int32_t status_ = kRecordOk;
};

// Typed readers. Each returns true and replaces the output when the property
// exists and has the reader's kind; otherwise it returns false and leaves the
// output unchanged.
// A text property.
bool readRecordString(const Record* record, const std::string& name, std::string& out);
// A 32-bit number property.
bool readRecordUInt(const Record* record, const std::string& name, uint32_t& out);
// A text holding a decimal number (leading blanks and a sign allowed, the
// rest ignored; no digits or a value beyond 64 bits fail), or a 64-bit number
// property taken whole.
bool readRecordInt64(const Record* record, const std::string& name, int64_t& out);

// The failure code as printed in the query's lines: the status as a 32-bit
// value in lower-case hexadecimal without leading zeros.
std::string recordStatusHex(int32_t status);

} // namespace platform
