/*
 * Holds typed property values in records and hands them out through a one-pass query. run() opens
 * the source and lets it fill the query's own list, so the source is not needed while iterating.
 * next() returns pointers into that list, and the typed readers accept such a pointer, null
 * included. A failure is printed once, in run(), and the query then stays closed.
 */
#include <platform/sysinfo/record_source.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <cctype>
#include <charconv>
#include <iostream>

namespace platform {

RecordValue RecordValue::text(std::string value)
{
    RecordValue v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(value);
    return v;
}

RecordValue RecordValue::uint32(uint32_t value)
{
    RecordValue v;
    v.kind_ = Kind::UInt32;
    v.number_ = value;
    return v;
}

RecordValue RecordValue::uint64(uint64_t value)
{
    RecordValue v;
    v.kind_ = Kind::UInt64;
    v.number_ = value;
    return v;
}

void Record::setText(const std::string& name, std::string value)
{
    // Setting a name again replaces both the value and its kind.
    properties_[name] = RecordValue::text(std::move(value));
}

void Record::setUInt(const std::string& name, uint32_t value)
{
    properties_[name] = RecordValue::uint32(value);
}

void Record::setUInt64(const std::string& name, uint64_t value)
{
    properties_[name] = RecordValue::uint64(value);
}

const RecordValue* Record::find(const std::string& name) const
{
    auto it = properties_.find(name);
    // Points into the map, so it stays valid while other properties are added, but not once the
    // record is gone.
    return it == properties_.end() ? nullptr : &it->second;
}

RecordSource::~RecordSource() = default;

std::string recordStatusHex(int32_t status)
{
    // The cast to 32 bits comes first: -22 gives "ffffffea", where a direct widening to 64 bits
    // would give sixteen digits.
    return hex(static_cast<uint32_t>(status), 1, false);
}

RecordQuery RecordQuery::run(const RecordSource& source, const std::string& recordClass)
{
    RecordQuery query;
    query.status_ = source.open();
    if (query.status_ < 0) {
        std::cout << "Could not connect. Error code = 0x" << recordStatusHex(query.status_) << std::endl;
        return query;
    }
    query.status_ = source.query(recordClass, query.records_);
    if (query.status_ < 0) {
        // A source may have added objects before it failed.
        query.records_.clear();
        std::cout << "Query failed."
                  << " Error code = 0x" << recordStatusHex(query.status_) << std::endl;
        return query;
    }
    query.open_ = true;
    return query;
}

const Record* RecordQuery::next()
{
    // Returns before touching status_, so the failure code from run() survives calls of next().
    if (!open_) {
        return nullptr;
    }
    if (position_ >= records_.size()) {
        status_ = kRecordEnd;
        return nullptr;
    }
    status_ = kRecordOk;
    return &records_[position_++];
}

void RecordQuery::close()
{
    open_ = false;
    records_.clear();
    position_ = 0;
}

bool readRecordString(const Record* record, const std::string& name, std::string& out)
{
    const RecordValue* value = record ? record->find(name) : nullptr;
    if (!value || value->kind() != RecordValue::Kind::Text) {
        return false;
    }
    out = value->textValue();
    return true;
}

bool readRecordUInt(const Record* record, const std::string& name, uint32_t& out)
{
    const RecordValue* value = record ? record->find(name) : nullptr;
    if (!value || value->kind() != RecordValue::Kind::UInt32) {
        return false;
    }
    out = static_cast<uint32_t>(value->numberValue());
    return true;
}

bool readRecordInt64(const Record* record, const std::string& name, int64_t& out)
{
    const RecordValue* value = record ? record->find(name) : nullptr;
    if (!value) {
        return false;
    }
    if (value->kind() == RecordValue::Kind::UInt64) {
        out = static_cast<int64_t>(value->numberValue());
        return true;
    }
    // A 32-bit number is refused here, not widened.
    if (value->kind() != RecordValue::Kind::Text) {
        return false;
    }
    const std::string& text = value->textValue();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    // from_chars accepts a minus but neither blanks nor a plus, so those are skipped by hand: "
    // +42 GB" gives 42.
    if (start < text.size() && text[start] == '+') {
        ++start;
    }
    int64_t parsed = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(first, last, parsed, 10);
    // Text without digits fails, and so does 9223372036854775808, one past the largest value.
    if (result.ec != std::errc() || result.ptr == first) {
        return false;
    }
    out = parsed;
    return true;
}

} // namespace platform
