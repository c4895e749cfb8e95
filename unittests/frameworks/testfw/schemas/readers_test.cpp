// record base, text forms and typed field readers.
#include "test_helpers.h"

#include <tfw/descriptor.h>
#include <tfw/readers.h>
#include <tfw/result.h>

using namespace schemas_test;

// Checks how records and single fields are read from JSON. Text goes through fromJsonString, which
// answers with false and an error string, while the typed readers work on a parsed value and throw
// std::runtime_error, whose text errorOf turns into a comparable string. Error messages are
// compared in full in the tables, so a changed wording in the library has to be changed here as
// well. The last test follows numbers from the conversion helper through to the records that use
// it.
TEST(FromJsonString, EmptyTextReturnsFalseWithParseMessage)
{
    tfw::Descriptor d;
    // Starts non-empty so that the checks below can tell a replaced message from an untouched one.
    std::string error = "old";
    EXPECT_FALSE(d.fromJsonString("", &error));
    EXPECT_NE(error, "old");
    EXPECT_FALSE(error.empty());
    // A null error pointer: only false.
    EXPECT_FALSE(d.fromJsonString("", nullptr));
    EXPECT_FALSE(tfw::fromJsonString("{not json", d, nullptr));
}

TEST(FromJsonString, NullAndNonObjectTopLevelValues)
{
    struct Case {
        std::string text;
        // A base pointer lets one table drive three record types; the records are declared before
        // the table because it only points at them.
        tfw::Serializable* record;
        std::string error;
    };
    tfw::Descriptor d;
    tfw::ResultGroup g;
    tfw::Result r;
    // JSON null is refused with a message of its own. An array, number, string or empty object
    // gets as far as the first required field and fails there, so "7" read into the group reports
    // 'results' as null, not a wrong type.
    const Case cases[] = {
        {"null", &d, "Object is null."},
        {"null", &g, "Object is null: json for object 'TestResult'"},
        {"[]", &d, "Value of required field is null: 'version'"},
        {"7", &g, "Value of required field is null: 'results'"},
        {"{}", &r, "Value of required field is null: 'results[].version'"},
        {"\"text\"", &r, "Value of required field is null: 'results[].version'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(tfw::fromJsonString(c.text, *c.record, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(FromJsonString, ErrorStringReplacedNotAppended)
{
    tfw::Descriptor d;
    std::string error = "previous content";
    EXPECT_FALSE(d.fromJsonString("null", &error));
    EXPECT_EQ(error, "Object is null.");
    // The record that just refused a text accepts a valid one. Only the result and the field are
    // checked here, not what a success does to the error string.
    EXPECT_TRUE(d.fromJsonString(R"({"version":1,"test_id":"t","factory_method":"f"})", &error));
    EXPECT_EQ(d.testId(), "t");
}

TEST(ToJsonString, FlagPassedThrough)
{
    tfw::ResultGroup g;
    EXPECT_EQ(g.toJsonString(), g.toJsonString(false));
    // Compared as parsed values, so a difference in layout between the two forms does not matter.
    EXPECT_EQ(parse(g.toJsonString(true)), parse(g.toJsonString(false)));
}

TEST(TypedReaders, ScalarTable)
{
    const zo::JsonValue v = parse(R"({"b":true,"n":2.5,"s":"text","epsilon":"0.1","nul":null})");
    // Forms with a default.
    EXPECT_TRUE(tfw::readBool(v, "b", false));
    // No conversion between types: 2.5 is not zero, yet it does not count as true and the default
    // comes back.
    EXPECT_FALSE(tfw::readBool(v, "n", false));
    EXPECT_TRUE(tfw::readBool(v, "missing", true));
    EXPECT_DOUBLE_EQ(tfw::readNumber(v, "n", 0), 2.5);
    // The member is the string "0.1", so the result is the default 0.5 and not 0.1.
    EXPECT_DOUBLE_EQ(tfw::readNumber(v, "epsilon", 0.5), 0.5);
    // A null member is treated like a missing one.
    EXPECT_DOUBLE_EQ(tfw::readNumber(v, "nul", 0.25), 0.25);
    EXPECT_EQ(tfw::readString(v, "s", "d"), "text");
    EXPECT_EQ(tfw::readString(v, "b", "d"), "d");
    EXPECT_EQ(tfw::readString(v, "missing", "dflt"), "dflt");
    // Required forms.
    EXPECT_TRUE(tfw::readBool(v, "b"));
    EXPECT_DOUBLE_EQ(tfw::readNumber(v, "n"), 2.5);
    EXPECT_EQ(tfw::readString(v, "s"), "text");

    struct Case {
        std::function<void()> f;
        std::string error;
    };
    // Wrong type, null, missing member and a lookup in a value that is no object at all (the last
    // row) share one message, which names the key.
    const Case cases[] = {
        {[&] { tfw::readNumber(v, "epsilon"); }, "'epsilon' not set or invalid type"},
        {[&] { tfw::readNumber(v, "itercount"); }, "'itercount' not set or invalid type"},
        {[&] { tfw::readBool(v, "n"); }, "'n' not set or invalid type"},
        {[&] { tfw::readBool(v, "nul"); }, "'nul' not set or invalid type"},
        {[&] { tfw::readString(v, "n"); }, "'n' not set or invalid type"},
        {[&] { tfw::readString(zo::JsonValue(), "s"); }, "'s' not set or invalid type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.f), c.error);
}

TEST(TypedReaders, ArrayTable)
{
    const zo::JsonValue v = parse(R"({"empty":[],"bools":[true,false],"ints":[1,0],"nums":[1.5,-2],
        "strs":["a","b"],"mixed":["a",2,"c"],"notarr":"x","nul":null})");
    // An empty array is valid data and does not raise the "not set" error.
    EXPECT_TRUE(tfw::readNumberArray(v, "empty").empty());
    EXPECT_EQ(tfw::readBoolArray(v, "bools"), (std::vector<bool>{true, false}));
    EXPECT_EQ(tfw::readNumberArray(v, "nums"), (std::vector<double>{1.5, -2}));
    EXPECT_EQ(tfw::readStringArray(v, "strs"), (std::vector<std::string>{"a", "b"}));

    struct Case {
        std::function<void()> f;
        std::string error;
    };
    // A bad member is reported with its key, a bad element without it. One bad element is enough:
    // "mixed" fails at the 2 although "a" before it is a string, and the integers 1 and 0 are not
    // taken as booleans.
    const Case cases[] = {
        {[&] { tfw::readNumberArray(v, "missing"); }, "'missing' not set or not array type"},
        {[&] { tfw::readNumberArray(v, "notarr"); }, "'notarr' not set or not array type"},
        {[&] { tfw::readBoolArray(v, "nul"); }, "'nul' not set or not array type"},
        {[&] { tfw::readStringArray(v, "bools"); }, "array element is not type of string"},
        {[&] { tfw::readBoolArray(v, "ints"); }, "array element is not boolean value"},
        {[&] { tfw::readNumberArray(v, "strs"); }, "array element is not number value"},
        {[&] { tfw::readStringArray(v, "mixed"); }, "array element is not type of string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.f), c.error);
}

TEST(TypedReaders, FailingArrayElementLeavesCallersDataUnchanged)
{
    const zo::JsonValue v = parse(R"({"mixed":["a",2,"c"]})");
    std::vector<std::string> data{"keep", "me"};
    try {
        // The exception leaves the reader before the assignment happens, so no partial list such
        // as {"a"} can reach the caller.
        data = tfw::readStringArray(v, "mixed");
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "array element is not type of string");
    }
    EXPECT_EQ(data, (std::vector<std::string>{"keep", "me"}));
}

TEST(Truncation, NumbersIntoIntegersTruncateTowardZero)
{
    // Values beyond the 32-bit range are clamped to its ends, where a plain cast would be
    // undefined: 1e12 gives 2147483647. The lowest value is written as a subtraction because
    // 2147483648 does not fit in a 32-bit int.
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {2.9, 2}, {-2.9, -2}, {2.0, 2}, {-0.5, 0}, {0.99, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(tfw::detail::toInt32(c.in), c.out) << c.in;
        // Through a real reader: a required integer (the descriptor's version).
        zo::JsonValue j = parse(R"({"test_id":"t","factory_method":"f"})");
        // Stored as a double directly, so the fraction reaches the reader without a detour through
        // text.
        j["version"] = c.in;
        tfw::Descriptor d;
        d.fromJson(j);
        EXPECT_EQ(d.version(), c.out) << c.in;
    }
    // An optional integer (config_index) and a float (verifyEps).
    tfw::Compute c;
    // Both integers lose their fraction toward zero (-2.9 becomes -2, not -3), while the float
    // field keeps its 0.5.
    c.fromJson(parse(R"({"type":"CL","config_index":-2.9,"iter_count":2.9,"verifyEps":0.5})"));
    EXPECT_EQ(c.configIndex(), -2);
    EXPECT_EQ(c.iterCount(), 2);
    EXPECT_FLOAT_EQ(c.verifyEps(), 0.5f);
}
