// test-list entries.
#include "test_helpers.h"

#include <tfw/testinfo.h>

using namespace schemas_test;

namespace {

// Supplies one valid entry that the tests read as it is or alter in a single place before reading.
// TestInfo::fromJson returns a new entry or throws std::runtime_error, and toJson writes it back,
// so the checks cover reading, refusal and the round trip. The requirements are deliberately out
// of order and "title" is a member the record does not keep; both matter to the expected results
// below. Each call parses afresh, so a test can change its copy without affecting another.
zo::JsonValue entryJson()
{
    return parse(R"({"test_name":"cl_fft","group_name":"group_compute","run_order":3,
        "variant_postfixes":[""],
        "minimum_api":[{"type":"GL","major":2,"minor":0},{"type":"ES","major":2,"minor":0}],
        "minimum_compute_api":[{"type":"CL","major":1,"minor":1}],
        "requirements":["single_context","runalone","battery"],
        "results":[{"result_postfix":"","unit":"MPixels/s"}],
        "title":"ignored"})");
}

} // namespace

TEST(TestInfo, ReadsAndSortsRequirements)
{
    const tfw::TestInfo t = tfw::TestInfo::fromJson(entryJson());
    EXPECT_EQ(t.testName(), "cl_fft");
    EXPECT_EQ(t.groupName(), "group_compute");
    EXPECT_EQ(t.baseName(), "fft");
    EXPECT_EQ(t.prefix(), "cl_");
    EXPECT_EQ(t.runOrder(), 3);
    // A list holding one empty string, which is not the same as an empty list.
    EXPECT_EQ(t.variant_postfixes, (std::vector<std::string>{""}));
    ASSERT_EQ(t.minimum_api.size(), 2u);
    // The API list keeps its input order, unlike the requirements, which come back sorted.
    EXPECT_EQ(t.minimum_api[1], tfw::ApiDefinition(2, 2, 0));
    ASSERT_EQ(t.minimum_compute_api.size(), 1u);
    EXPECT_EQ(t.requirements, (std::vector<std::string>{"battery", "runalone", "single_context"}));
    ASSERT_EQ(t.results.size(), 1u);
    EXPECT_EQ(t.results[0].unit(), "MPixels/s");
}

TEST(TestInfo, RequirementsSortedByteWiseDuplicatesKept)
{
    zo::JsonValue j = entryJson();
    j["requirements"] = parse(R"(["b","B","a","b","_x"])");
    // Plain byte order: 'B' (0x42) comes before '_' (0x5F), which comes before 'a' (0x61). A sort
    // that ignores case or follows a locale would order these differently, and one that removes
    // duplicates would lose the second "b".
    EXPECT_EQ(tfw::TestInfo::fromJson(j).requirements, (std::vector<std::string>{"B", "_x", "a", "b", "b"}));
}

TEST(TestInfo, OptionalComputeApi)
{
    // Anything but an array reads as an empty list without an error. This leniency covers the
    // member itself only: a bad element inside a real array still throws, as the error table
    // shows.
    for (const char* value : {"null", "\"text\"", "5", "{}"}) {
        zo::JsonValue j = entryJson();
        j["minimum_compute_api"] = parse(value);
        EXPECT_TRUE(tfw::TestInfo::fromJson(j).minimum_compute_api.empty()) << value;
    }
    zo::JsonValue j = entryJson();
    j.removeMember("minimum_compute_api");
    EXPECT_TRUE(tfw::TestInfo::fromJson(j).minimum_compute_api.empty());
    // Requirements must be present, but may be empty.
    j["requirements"] = parse("[]");
    EXPECT_TRUE(tfw::TestInfo::fromJson(j).requirements.empty());
}

TEST(TestInfo, ErrorTable)
{
    // The texts are matched exactly, including the two spaces in "field  is" for group_name and
    // results; tidying them here alone breaks the test. The rows also show that API type names are
    // case-sensitive ("GL" is accepted above, "gl" is not) and that errors inside list elements
    // name the element's own field.
    const struct {
        const char* key;
        const char* value; // nullptr: remove the member
        std::string error;
    } cases[] = {
        {"test_name", "null", "Type of required field is incorrect: 'TestInfo.test_name'"},
        {"test_name", nullptr, "Type of required field is incorrect: 'TestInfo.test_name'"},
        {"group_name", "1", "Type of required field  is incorrect: 'TestInfo.group_name'"},
        {"run_order", "\"1\"", "Type of required field is incorrect: 'TestInfo.run_order'"},
        {"variant_postfixes", "\"\"", "Type of json object is incorrect: 'TestInfo.variant_postfixes'"},
        {"variant_postfixes", "[\"\",1]", "Type of json object is incorrect: 'TestInfo.variant_postfixes[]'"},
        {"minimum_api", nullptr, "Type of json object is incorrect: 'TestInfo.minimum_api'"},
        {"minimum_api", "[{\"type\":\"gl\"}]", "Incorrect api type string"},
        {"minimum_api", "[{}]", "Type of required field is incorrect: 'type'"},
        {"minimum_compute_api", "[{\"major\":1}]", "Type of required field is incorrect: 'type'"},
        {"requirements", nullptr, "Type of json object is incorrect: 'TestInfo.requirements'"},
        {"requirements", "[true]", "Type of json object is incorrect: 'TestInfo.requirements[]'"},
        {"results", "{}", "Type of required field  is incorrect: 'TestInfo.results'"},
        {"results", "[{\"unit\":\"u\"}]", "Type of required field is incorrect: 'ResultInfo.result_postfix'"},
        {"results", "[{\"result_postfix\":\"\",\"unit\":3}]",
         "Type of required field is incorrect: 'ResultInfo.unit'"},
        {"results", "[{\"result_postfix\":\"\"}]", "Type of required field is incorrect: 'ResultInfo.unit'"},
    };
    for (const auto& c : cases) {
        // A fresh entry for each row, so that the member broken by one row cannot cause the error
        // expected by the next.
        zo::JsonValue j = entryJson();
        // The text "null" keeps the member with a null value, while a null pointer takes the
        // member away; for test_name both lead to the same message.
        if (c.value)
            j[c.key] = parse(c.value);
        else
            j.removeMember(c.key);
        EXPECT_EQ(errorOf([&] { tfw::TestInfo::fromJson(j); }), c.error) << c.key;
    }
}

TEST(TestInfo, FailingReadLeavesCallersEntry)
{
    tfw::TestInfo held = tfw::TestInfo::fromJson(entryJson());
    const tfw::TestInfo copy = held;
    zo::JsonValue j = entryJson();
    // The first element is valid, so the read fails only after it has begun on the list.
    j["requirements"] = parse("[\"a\",1]");
    // The throw comes before the assignment, so the held entry stays whole.
    EXPECT_THROW(held = tfw::TestInfo::fromJson(j), std::runtime_error);
    EXPECT_EQ(held, copy);
}

TEST(TestInfo, RunOrderTruncated)
{
    // The fraction is dropped toward zero: -2.7 gives -2, where rounding down would give -3.
    for (const auto& c : std::vector<std::pair<double, int32_t>>{{2.7, 2}, {-2.7, -2}, {0.0, 0}}) {
        zo::JsonValue j = entryJson();
        j["run_order"] = c.first;
        EXPECT_EQ(tfw::TestInfo::fromJson(j).runOrder(), c.second) << c.first;
    }
}

TEST(TestInfo, BaseNameAndPrefixTable)
{
    // The name is cut after its first underscore only, so "a_b_c" gives "a_" and "b_c". Without an
    // underscore the whole name is the base and the prefix is empty; with the underscore at the
    // end, as in "abc_", the base is empty.
    const struct {
        std::string name, base, prefix;
    } cases[] = {
        {"cl_fft", "fft", "cl_"}, {"plain", "plain", ""}, {"a_b_c", "b_c", "a_"},
        {"_x", "x", "_"},         {"abc_", "", "abc_"},   {"", "", ""},
    };
    for (const auto& c : cases) {
        zo::JsonValue j = entryJson();
        j["test_name"] = c.name;
        const tfw::TestInfo t = tfw::TestInfo::fromJson(j);
        EXPECT_EQ(t.baseName(), c.base) << c.name;
        EXPECT_EQ(t.prefix(), c.prefix) << c.name;
        // Holds because the prefix keeps its underscore; nothing is lost in the cut.
        EXPECT_EQ(t.prefix() + t.baseName(), t.testName());
        tfw::TestInfo s;
        // Setting the name on an empty entry must yield the same two parts as reading it from
        // JSON.
        s.setTestName(c.name);
        EXPECT_EQ(s.baseName(), c.base);
        EXPECT_EQ(s.prefix(), c.prefix);
    }
}

TEST(TestInfo, WriteReadBack)
{
    const tfw::TestInfo t = tfw::TestInfo::fromJson(entryJson());
    const zo::JsonValue v = t.toJson();
    // The order of the keys is part of what is checked, and "title" from the input is not written.
    EXPECT_EQ(keysOf(v),
              (std::vector<std::string>{"test_name", "group_name", "run_order", "variant_postfixes",
                                        "minimum_api", "minimum_compute_api", "requirements", "results"}));
    EXPECT_EQ(v["requirements"][0].string(), "battery");
    EXPECT_EQ(tfw::TestInfo::fromJson(v), t);
    EXPECT_EQ(keysOf(t.results[0].toJson()), (std::vector<std::string>{"result_postfix", "unit"}));

    // Empty lists are written as empty arrays and read back equal.
    zo::JsonValue j = entryJson();
    // A missing member and an empty array read the same but are written the same way too: the
    // output has the array even though this input had no such member.
    j.removeMember("minimum_compute_api");
    j["requirements"] = parse("[]");
    const tfw::TestInfo e = tfw::TestInfo::fromJson(j);
    const zo::JsonValue ev = e.toJson();
    EXPECT_TRUE(ev["minimum_compute_api"].isArray());
    EXPECT_TRUE(ev["requirements"].isArray());
    EXPECT_EQ(tfw::TestInfo::fromJson(ev), e);
}
