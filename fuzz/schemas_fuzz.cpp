// Fuzz target of the test-schema readers. The text is read as every record
// kind; a record that reads is written, and the text written must read back
// as an equal record that writes the same text again.

#include "fuzz_check.h"

#include <tfw/schemas.h>
#include <zo/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

using qclfuzz::check;

namespace {

// Runs one record kind through read, write, read and write. The first read takes the parsed value,
// while the second takes the written text through fromJsonString, which reports failure by its
// result and an error text instead of an exception.
template <typename Record> void roundTrip(const zo::JsonValue& value, const char* kind)
{
    Record first;
    try {
        // A throw here only means the input does not fit this kind, so it is passed over. The try
        // covers this read alone: an exception from the writing below is not caught and ends the
        // run as a failure.
        first.fromJson(value);
    } catch (const std::exception&) {
        return;
    }
    const std::string written = first.toJsonString();
    Record second;
    std::string error;
    check(second.fromJsonString(written, &error), kind,
          "written text does not read: " + error + " " + written);
    check(second == first, kind, "record read back differs: " + written);
    // Comparing the texts as well catches a difference that operator== does not look at.
    check(second.toJsonString() == written, kind, "second writing differs: " + written);
}

// The test-list entries are built by static readers.
template <typename Entry> void roundTripEntry(const zo::JsonValue& value, const char* kind)
{
    // Entry needs a default constructor, since the static reader's result is assigned inside the
    // try but used after it.
    Entry first;
    try {
        first = Entry::fromJson(value);
    } catch (const std::exception&) {
        return;
    }
    const std::string written = first.toJson().toString();
    zo::JsonValue parsed;
    // Entries are read from a parsed value, so parsing the text and reading the entry are checked
    // apart.
    check(parsed.fromString(written), kind, "written text does not parse: " + written);
    Entry second;
    try {
        second = Entry::fromJson(parsed);
    } catch (const std::exception& e) {
        // Unlike the first catch, this one is a failure: the entry wrote this text itself.
        check(false, kind, std::string("written text does not read: ") + e.what() + " " + written);
    }
    check(second == first, kind, "entry read back differs: " + written);
    check(second.toJson().toString() == written, kind, "second writing differs: " + written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zo::JsonValue value;
    // The bytes carry no terminator, so the string is built with the explicit size. Text that does
    // not parse ends the input here, before any reader.
    if (!value.fromString(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    // All readers share the one parsed value by const reference, and a refusal by one kind does
    // not stop the next. The name labels a failed check.
    roundTrip<tfw::ApiDefinition>(value, "ApiDefinition");
    roundTrip<tfw::Config>(value, "Config");
    roundTrip<tfw::Graphics>(value, "Graphics");
    roundTrip<tfw::Samples>(value, "Samples");
    roundTrip<tfw::Chart>(value, "Chart");
    roundTrip<tfw::Compute>(value, "Compute");
    roundTrip<tfw::Environment>(value, "Environment");
    roundTrip<tfw::Descriptor>(value, "Descriptor");
    roundTrip<tfw::DescriptorList>(value, "DescriptorList");
    roundTrip<tfw::TestItem>(value, "TestItem");
    roundTrip<tfw::ResultItem>(value, "ResultItem");
    roundTrip<tfw::CompareResult>(value, "CompareResult");
    roundTrip<tfw::CompareItem>(value, "CompareItem");
    roundTrip<tfw::Configuration>(value, "Configuration");
    roundTrip<tfw::GfxResult>(value, "GfxResult");
    roundTrip<tfw::ComputeResult>(value, "ComputeResult");
    roundTrip<tfw::Result>(value, "Result");
    roundTrip<tfw::ResultGroup>(value, "ResultGroup");
    roundTripEntry<tfw::ResultInfo>(value, "ResultInfo");
    roundTripEntry<tfw::TestInfo>(value, "TestInfo");
    return 0;
}
