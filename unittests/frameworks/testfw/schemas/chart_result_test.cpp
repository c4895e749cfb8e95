// Parts 1.105 and 1.106: charts, results and result groups.
#include "test_helpers.h"

#include <tfw/result.h>

using namespace schemas_test;

namespace {

// Checks sample lists, charts, results and result groups: their JSON form, their defaults, the
// errors of their readers and the merging of two groups. Two builders make a filled result and a
// filled chart, which the tests write, read back, compare or merge. A compute or graphics record
// appears in the written result only when it is not empty, and several tests follow that rule from
// isEmpty to the list of keys. The tests also fix what happens to old contents on a read, because
// some members are reset, some are kept and one list is appended to.
tfw::Result okResult(const std::string& id, double score)
{
    tfw::Result r;
    r.setTestId(id);
    r.setResultId(id);
    r.setStatus(tfw::OK);
    r.setScore(score);
    r.setUnit("mhash/sec");
    tfw::ComputeResult& c = r.computeResult();
    c.setConfigId(0);
    c.setPlatformId(0);
    c.setDeviceId(1);
    c.setIterationCount(100);
    c.setDeviceVendor("V");
    c.setDeviceName("N");
    c.setDeviceType("GPU");
    c.setDeviceDriver("1.0");
    return r;
}

// Gives a chart with three domain points and two sample rows of the same length. Only the id
// varies, so two charts from here with the same id are equal until a test changes one.
tfw::Chart chart(const std::string& id)
{
    tfw::Chart c;
    c.setChartId(id);
    c.setDomainAxis("time");
    c.setSampleAxis("fps");
    c.domain().values() = {0, 1, 2};
    c.domain().setName("t");
    tfw::Samples s1, s2;
    s1.setName("a");
    s1.values() = {1.5, 2.5, 3.5};
    s2.setName("b");
    s2.values() = {-1, 0, 1};
    c.values() = {s1, s2};
    return c;
}

} // namespace

TEST(Samples, Read)
{
    tfw::Samples s;
    // Old values show that a missing list empties the member instead of leaving it alone.
    s.values() = {9, 9};
    s.fromJson(parse(R"({"name":"n"})"));
    EXPECT_TRUE(s.values().empty());
    EXPECT_EQ(s.name(), "n");
    // An element of the wrong kind becomes -1 and keeps its place, so the values after it stay
    // aligned with their positions. The name is absent this time and goes back to empty.
    s.fromJson(parse(R"({"values":[1,"x",3]})"));
    EXPECT_EQ(s.values(), (std::vector<double>{1, -1, 3}));
    EXPECT_EQ(s.name(), "");
    // An object in place of the array is treated like a missing list, not as an error.
    s.fromJson(parse(R"({"values":{"a":1}})"));
    EXPECT_TRUE(s.values().empty());
    EXPECT_EQ(keysOf(s.toJson()), (std::vector<std::string>{"name", "values"}));
}

TEST(Chart, ReadWrite)
{
    // Starting from a filled chart shows that an empty object resets all of it, the nested domain
    // included.
    tfw::Chart e = chart("x");
    e.fromJson(parse("{}"));
    EXPECT_EQ(e, tfw::Chart());
    tfw::Chart n;
    // A null value is accepted too and leaves a new chart at its defaults.
    n.fromJson(zo::JsonValue());
    EXPECT_EQ(n, tfw::Chart());

    const tfw::Chart c = chart("c1");
    EXPECT_EQ(keysOf(c.toJson()),
              (std::vector<std::string>{"chart_id", "domain_axis", "sample_axis", "domain", "values"}));
    tfw::Chart back;
    ASSERT_TRUE(back.fromJsonString(c.toJsonString()));
    EXPECT_EQ(back, c);
    EXPECT_EQ(back.values()[0].name(), "a");
    EXPECT_EQ(back.values()[1].name(), "b");
}

TEST(GfxResult, EmptinessTable)
{
    // Each row after the first changes one member, and that alone must make the record count as
    // filled. Zero is a real value for the EGL configuration id, and a cpufreqs list holding one
    // empty list has size 1, so both of these rows are not empty.
    const struct {
        const char* what;
        std::function<void(tfw::GfxResult&)> change;
        bool empty;
    } cases[] = {
        {"default", [](tfw::GfxResult&) {}, true},
        {"frametimes",
         [](tfw::GfxResult& g) {
             g.frametimes() = {16, 17};
         },
         false},
        {"cpufreqs",
         [](tfw::GfxResult& g) {
             g.cpufreqs() = {{1, 2}};
         },
         false},
        {"empty cpufreqs list", [](tfw::GfxResult& g) { g.cpufreqs() = {{}}; }, false},
        {"vsync", [](tfw::GfxResult& g) { g.setIsVsyncLimited(true); }, false},
        {"fps", [](tfw::GfxResult& g) { g.setFps(60); }, false},
        {"frame_count", [](tfw::GfxResult& g) { g.setFrameCount(1); }, false},
        {"egl", [](tfw::GfxResult& g) { g.setEglConfigId(0); }, false},
        {"vendor", [](tfw::GfxResult& g) { g.setVendor("v"); }, false},
        {"renderer", [](tfw::GfxResult& g) { g.setRenderer("r"); }, false},
        {"version", [](tfw::GfxResult& g) { g.setGraphicsVersion("4.5"); }, false},
        {"width", [](tfw::GfxResult& g) { g.setSurfaceWidth(640); }, false},
        {"height", [](tfw::GfxResult& g) { g.setSurfaceHeight(480); }, false},
        {"extra", [](tfw::GfxResult& g) { g.extraData() = {"x"}; }, false},
    };
    for (const auto& c : cases) {
        tfw::Result r;
        r.setTestId("t");
        r.setResultId("r");
        c.change(r.gfxResult());
        // These three checks look at the same decision from different sides. If isEmpty and toJson
        // disagreed, a result could drop a filled record or carry a null member.
        EXPECT_EQ(r.gfxResult().isEmpty(), c.empty) << c.what;
        EXPECT_EQ(r.gfxResult().toJson().isNull(), c.empty) << c.what;
        EXPECT_EQ(r.toJson().hasMember("gfx_result"), !c.empty) << c.what;
        // Whatever was written reads back as the same record.
        tfw::Result back;
        std::string error;
        ASSERT_TRUE(back.fromJsonString(r.toJsonString(), &error)) << c.what << ": " << error;
        // The nested record is compared before the whole result, so a failure shows whether the
        // graphics part is to blame, along with the text that was written.
        EXPECT_TRUE(back.gfxResult() == r.gfxResult()) << c.what << ": " << r.toJsonString();
        EXPECT_TRUE(back == r) << c.what;
    }
}

TEST(ComputeResult, EmptinessTable)
{
    // Only the iteration count, device name and device driver make this record count as filled.
    // The second row sets ids, vendor and type and still expects it to be empty, so those values
    // are not written on their own. An iteration count of 0 counts as set.
    const struct {
        const char* what;
        std::function<void(tfw::ComputeResult&)> change;
        bool empty;
    } cases[] = {
        {"default", [](tfw::ComputeResult&) {}, true},
        {"others set",
         [](tfw::ComputeResult& c) {
             c.setConfigId(1);
             c.setPlatformId(2);
             c.setDeviceId(3);
             c.setDeviceVendor("v");
             c.setDeviceType("GPU");
         },
         true},
        {"iteration_count", [](tfw::ComputeResult& c) { c.setIterationCount(0); }, false},
        {"device_name", [](tfw::ComputeResult& c) { c.setDeviceName("n"); }, false},
        {"device_driver", [](tfw::ComputeResult& c) { c.setDeviceDriver("d"); }, false},
    };
    for (const auto& c : cases) {
        tfw::Result r;
        c.change(r.computeResult());
        EXPECT_EQ(r.computeResult().isEmpty(), c.empty) << c.what;
        EXPECT_EQ(r.toJson().hasMember("compute_result"), !c.empty) << c.what;
    }
}

TEST(Result, NewResultRoundTrip)
{
    const tfw::Result r;
    EXPECT_EQ(r.version(), 2);
    EXPECT_EQ(r.benchmarkVersion(), "1.0.0");
    // An untouched result reports failure, so a result nobody filled in is not taken for a
    // success.
    EXPECT_EQ(r.status(), tfw::FAILED);
    EXPECT_EQ(r.score(), -1.0);
    EXPECT_EQ(r.loadTime(), -1);
    const zo::JsonValue v = r.toJson();
    // Neither compute_result nor gfx_result is listed, as both records are still empty. The eleven
    // other keys are written even with their default values.
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"version", "benchmark_version", "test_id", "result_id",
                                                   "status", "error_string", "score", "unit", "load_time",
                                                   "elapsed_time", "measured_time"}));
    EXPECT_EQ(v["status"].string(), "FAILED");
    tfw::Result back;
    // The score is changed first, so the equality holds only if the read brings it back to -1.
    back.setScore(3);
    ASSERT_TRUE(back.fromJsonString(r.toJsonString()));
    EXPECT_EQ(back, r);
}

TEST(Result, FullRoundTripAndKeyOrder)
{
    tfw::Result r = okResult("cl_x", 12.5);
    tfw::GfxResult& g = r.gfxResult();
    g.setFps(59.5);
    g.setFrameCount(100);
    g.setVendor("Mesa");
    g.extraData() = {"e1", "e2"};
    g.frametimes() = {16, 17};
    // Inner lists of length 2 and 1 show that the nesting survives and is neither flattened nor
    // padded.
    g.cpufreqs() = {{1000, 2000}, {3000}};
    g.setIsVsyncLimited(true);
    const zo::JsonValue v = r.toJson();
    EXPECT_EQ(keysOf(v),
              (std::vector<std::string>{"version", "benchmark_version", "test_id", "result_id", "status",
                                        "error_string", "score", "unit", "load_time", "elapsed_time",
                                        "measured_time", "compute_result", "gfx_result"}));
    // The keys mix two spellings, configId beside iteration_count. They are part of the format, so
    // making them uniform would break reading of existing texts.
    EXPECT_EQ(keysOf(v["compute_result"]),
              (std::vector<std::string>{"configId", "platformId", "deviceId", "iteration_count",
                                        "device_vendor", "device_name", "device_type", "device_driver"}));
    // Once the record is written at all, it is written whole: renderer and the surface sizes were
    // not set above and still have their keys.
    EXPECT_EQ(keysOf(v["gfx_result"]),
              (std::vector<std::string>{"fps", "frame_count", "egl_config_id", "vendor", "renderer",
                                        "graphics_version", "surface_width", "surface_height",
                                        "is_vsync_limited", "extra_data", "frametimes", "cpufreqs"}));
    tfw::Result back;
    std::string error;
    ASSERT_TRUE(back.fromJsonString(r.toJsonString(), &error)) << error;
    EXPECT_EQ(back, r);
}

TEST(Result, StatusOutsideTable)
{
    tfw::Result r;
    // 7 has no name in the status table, and the cast is the way to get it into the enum. The
    // writer puts out an empty name without complaint, and the failure comes only when that text
    // is read.
    r.setStatus(static_cast<tfw::ResultStatus>(7));
    EXPECT_EQ(r.statusName(), "");
    EXPECT_EQ(r.toJson()["status"].string(), "");
    tfw::Result back;
    std::string error;
    EXPECT_FALSE(back.fromJsonString(r.toJsonString(), &error));
    EXPECT_EQ(error, "Value of required field is incorrect: 'results[].status'");
    // The static overload takes the number itself, so names can be looked up without a result.
    EXPECT_EQ(tfw::Result::statusName(1), "INCOMPATIBLE");
    EXPECT_EQ(tfw::Result::statusName(2), "CANCELLED");
}

TEST(Result, ReaderTable)
{
    // Holds the four members that the rows built on it have in common, so that such a row varies
    // only in what stands before or after them.
    const std::string head = R"("test_id":"t","result_id":"r","status":"OK","error_string":"")";
    // The reader stops at its first problem, so each row expects one text. With version 2 the
    // benchmark_version is required; the rows with version 1 leave it out and get past it to later
    // members. Status names are matched with their case, hence the errors for "ok" and "Failed".
    // The texts are compared exactly, including the two spaces in "field  is".
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{" + head + "}", "Value of required field is null: 'results[].version'"},
        {R"({"version":"2",)" + head + "}", "Type of required field  is incorrect: 'results[].version'"},
        {R"({"version":2,)" + head + "}", "Value of required field is null: 'results[].benchmark_version'"},
        {R"({"version":2,"benchmark_version":1,)" + head + "}",
         "Type of required field  is incorrect: 'results[].benchmark_version'"},
        {R"({"version":1,"result_id":"r","status":"OK","error_string":""})",
         "Value of required field is null: 'results[].test_id'"},
        {R"({"version":1,"test_id":1,"result_id":"r","status":"OK","error_string":""})",
         "Type of required field  is incorrect: 'results[].test_id'"},
        {R"({"version":1,"test_id":"t","status":"OK","error_string":""})",
         "Value of required field is null: 'results[].result_id'"},
        {R"({"version":1,"test_id":"t","result_id":false,"status":"OK","error_string":""})",
         "Type of required field  is incorrect: 'results[].result_id'"},
        {R"({"version":1,"test_id":"t","result_id":"r","error_string":""})",
         "Value of required field is null: 'results[].status'"},
        {R"({"version":1,"test_id":"t","result_id":"r","status":0,"error_string":""})",
         "Type of required field  is incorrect: 'results[].status'"},
        {R"({"version":1,"test_id":"t","result_id":"r","status":"ok","error_string":""})",
         "Value of required field is incorrect: 'results[].status'"},
        {R"({"version":1,"test_id":"t","result_id":"r","status":"Failed","error_string":""})",
         "Value of required field is incorrect: 'results[].status'"},
        {R"({"version":1,"test_id":"t","result_id":"r","status":"OK"})",
         "Value of required field is null: 'results[].error_string'"},
        {R"({"version":1,"test_id":"t","result_id":"r","status":"OK","error_string":[]})",
         "Type of required field  is incorrect: 'results[].error_string'"},
        {R"({"version":1,)" + head + R"(,"compute_result":[]})",
         "Type of required field  is incorrect: 'results[].compute_result'"},
        {R"({"version":1,)" + head + R"(,"compute_result":{"configId":1,"platformId":2}})",
         "Value of required field is null: 'results[].compute_result.deviceId'"},
        {R"({"version":1,)" + head +
             R"(,"compute_result":{"configId":1,"platformId":2,"deviceId":3,"iteration_count":4,
             "device_vendor":"v","device_name":"n","device_type":"t","device_driver":5}})",
         "Type of required field  is incorrect: 'results[].compute_result.device_driver'"},
        {R"({"version":1,)" + head + R"(,"compute_result":{"configId":"1"}})",
         "Type of required field  is incorrect: 'results[].compute_result.configId'"},
    };
    for (const auto& c : cases) {
        // A new result for each row keeps members left over from one failed read out of the next.
        tfw::Result r;
        std::string error;
        EXPECT_FALSE(r.fromJsonString(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Result, OptionalMembersAndPartialCompute)
{
    tfw::Result r;
    r.setBenchmarkVersion("keep");
    ASSERT_TRUE(r.fromJsonString(R"({"version":1,"test_id":"t","result_id":"r","status":"CANCELLED",
        "error_string":"Test cancelled","load_time":12.9})"));
    EXPECT_EQ(r.benchmarkVersion(), "keep") << "version 1: benchmark_version not read";
    EXPECT_EQ(r.version(), 1);
    // CANCELLED is a normal status for the reader: the read succeeds and the error text is just
    // data.
    EXPECT_EQ(r.status(), tfw::CANCELLED);
    EXPECT_EQ(r.score(), -1.0);
    EXPECT_EQ(r.unit(), "");
    // The fraction is cut off, not rounded: 12.9 gives 12. The times that are missing from the
    // text stay at -1.
    EXPECT_EQ(r.loadTime(), 12);
    EXPECT_EQ(r.elapsedTime(), -1);
    EXPECT_EQ(r.measuredTime(), -1);

    tfw::Result fresh;
    ASSERT_TRUE(fresh.fromJsonString(
        R"({"version":1,"test_id":"t","result_id":"r","status":"OK","error_string":""})"));
    // A result that was never given a benchmark version keeps the one it was constructed with.
    EXPECT_EQ(fresh.benchmarkVersion(), "1.0.0");

    tfw::Result p;
    EXPECT_FALSE(
        p.fromJsonString(R"({"version":1,"test_id":"t","result_id":"r","status":"OK","error_string":"",
        "compute_result":{"configId":4,"platformId":5}})"));
    // Members are stored as they are read, so the failure at the missing deviceId leaves 4 and 5
    // behind. After a false return the result is partly changed and must not be used as if it were
    // the old one.
    EXPECT_EQ(p.computeResult().configId(), 4);
    EXPECT_EQ(p.computeResult().platformId(), 5);
    EXPECT_EQ(p.computeResult().deviceId(), -1);
}

TEST(GfxResult, ReaderListsAndDefaults)
{
    tfw::GfxResult g;
    // The value already in the list shows that reading appends here, so reading twice into the
    // same record would collect both sets of frame times.
    g.frametimes() = {1};
    g.fromJson(
        parse(R"({"frametimes":[16.9,-2.9,"x"],"cpufreqs":[[1,2],[3,4]],"extra_data":["a",3],"fps":"x"})"));
    // Fractions are cut toward zero, 16.9 to 16 and -2.9 to -2, and an element that is no number
    // becomes 0.
    EXPECT_EQ(g.frametimes(), (std::vector<int32_t>{1, 16, -2, 0})) << "appended, truncated";
    EXPECT_EQ(g.cpufreqs(), (std::vector<std::vector<int32_t>>{{1, 2}, {3, 4}}));
    // An element of the wrong kind becomes an empty string instead of being skipped, so the list
    // keeps its length.
    EXPECT_EQ(g.extraData(), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(g.fps(), -1.0);

    tfw::GfxResult n;
    n.setFps(30);
    n.fromJson(zo::JsonValue());
    EXPECT_EQ(n.fps(), 30.0) << "null leaves the record unchanged";
}

TEST(ResultGroup, EmptyGroupWrittenWithConfigurationAndEmptyResults)
{
    const tfw::ResultGroup g;
    const zo::JsonValue v = g.toJson();
    // Charts and flags are left out while empty, but results is written even then, because the
    // reader refuses a group without it.
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"configuration", "results"}));
    EXPECT_TRUE(v["configuration"].isString());
    EXPECT_EQ(v["configuration"].string(), "");
    EXPECT_TRUE(v["results"].isArray());
    EXPECT_EQ(v["results"].size(), 0u);
    // The full text is pinned, so added whitespace or a new key in an empty group would show here.
    EXPECT_EQ(g.toJsonString(), R"({"configuration":"","results":[]})");
    tfw::ResultGroup back;
    ASSERT_TRUE(back.fromJsonString(g.toJsonString()));
    EXPECT_EQ(back, g);
}

TEST(ResultGroup, AsATestReturnsIt)
{
    tfw::ResultGroup g;
    // Adding does not look at ids: both results carry the same one and both stay. Only merge drops
    // repeated ids.
    g.addResult(okResult("cl_hash", 1.25));
    g.addResult(okResult("cl_hash", 2.5));
    const zo::JsonValue v = g.toJson();
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"configuration", "results"}));
    ASSERT_EQ(v["results"].size(), 2u);
    // The builder fills in compute values and no graphics values, so only the compute record is
    // written.
    EXPECT_FALSE(v["results"][0].hasMember("gfx_result"));
    EXPECT_TRUE(v["results"][0].hasMember("compute_result"));
    EXPECT_EQ(v["results"][1]["score"].number(), 2.5);

    g.addChart(chart("c"));
    g.flags() = {"flag_a"};
    g.setConfiguration("GPU 1");
    // One chart and one flag are enough to bring in the two optional keys, which come after
    // results.
    EXPECT_EQ(keysOf(g.toJson()), (std::vector<std::string>{"configuration", "results", "charts", "flags"}));
    tfw::ResultGroup back;
    std::string error;
    ASSERT_TRUE(back.fromJsonString(g.toJsonString(), &error)) << error;
    EXPECT_EQ(back, g);
}

TEST(ResultGroup, ReaderTable)
{
    // The last row shows an error from inside a single result passing through the group with its
    // text unchanged. A null charts member is not in this table because it is accepted, while a
    // number there is refused.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"null", "Object is null: json for object 'TestResult'"},
        {R"({})", "Value of required field is null: 'results'"},
        {R"({"results":null})", "Value of required field is null: 'results'"},
        {R"({"results":{}})", "Type of required field  is incorrect: 'results'"},
        {R"({"results":[],"charts":3})", "results[].charts is not an array"},
        {R"({"results":[],"configuration":1})",
         "Type of required field  is incorrect: 'results[].configuration'"},
        {R"({"results":[{"version":1}]})", "Value of required field is null: 'results[].test_id'"},
    };
    for (const auto& c : cases) {
        tfw::ResultGroup g;
        // The group starts with one result so that the check at the end of the loop can see it
        // being removed.
        g.addResult(tfw::Result());
        std::string error;
        EXPECT_FALSE(g.fromJsonString(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A failed read is not without effect: the old results are already gone when the null
        // object or the missing member is reported.
        if (c.text == "null" || c.text == "{}") {
            EXPECT_TRUE(g.results().empty()) << "results emptied before any test";
        }
    }
}

TEST(ResultGroup, KeepOldRules)
{
    tfw::ResultGroup g;
    g.setConfiguration("cfg");
    g.addChart(chart("c"));
    g.flags() = {"f"};
    g.addResult(okResult("x", 1));
    // The results are replaced on each read, here by an empty list. A missing flags member and
    // null charts and configuration leave the old contents in place.
    ASSERT_TRUE(g.fromJsonString(R"({"results":[],"charts":null,"configuration":null})"));
    EXPECT_TRUE(g.results().empty());
    EXPECT_EQ(g.charts().size(), 1u);
    EXPECT_EQ(g.flags(), (std::vector<std::string>{"f"}));
    EXPECT_EQ(g.configuration(), "cfg");

    // A value that is present replaces the old one even when it is empty. Flags are replaced, not
    // appended, so "f" is gone, and the number 3 becomes an empty string.
    ASSERT_TRUE(g.fromJsonString(R"({"results":[],"flags":[3,"note"],"charts":[],"configuration":""})"));
    EXPECT_EQ(g.flags(), (std::vector<std::string>{"", "note"}));
    EXPECT_TRUE(g.charts().empty());
    EXPECT_EQ(g.configuration(), "");
}

TEST(ResultGroup, MergeByResultAndChartId)
{
    // Worked through, the results a=1, b=2 merged with b=20, c=30, d=40, c=31 give a=1, b=2, c=30,
    // d=40. The check for a held id has to include entries appended during the same merge,
    // otherwise c=31 would come in as a fifth result.
    tfw::ResultGroup mine;
    mine.setConfiguration("mine");
    mine.flags() = {"f"};
    mine.addResult(okResult("a", 1));
    mine.addResult(okResult("b", 2));
    mine.addChart(chart("c1"));

    tfw::ResultGroup other;
    other.setConfiguration("other");
    other.flags() = {"g"};
    other.addResult(okResult("b", 20)); // held: not taken, mine unchanged
    other.addResult(okResult("c", 30));
    other.addResult(okResult("d", 40));
    other.addResult(okResult("c", 31)); // same id appended earlier in this merge
    other.addChart(chart("c1"));
    tfw::Chart c2 = chart("c2");
    // The two charts with id c2 differ only in this axis, which tells afterwards which of them was
    // taken.
    c2.setDomainAxis("first");
    other.addChart(c2);
    tfw::Chart c2b = chart("c2");
    c2b.setDomainAxis("second");
    other.addChart(c2b);

    mine.merge(other);
    ASSERT_EQ(mine.results().size(), 4u);
    // Own results come first in their old order, then the new ones in the order of the other
    // group.
    const std::vector<std::pair<std::string, double>> expected = {{"a", 1}, {"b", 2}, {"c", 30}, {"d", 40}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(mine.results()[i].resultId(), expected[i].first);
        EXPECT_EQ(mine.results()[i].score(), expected[i].second);
    }
    ASSERT_EQ(mine.charts().size(), 2u);
    EXPECT_EQ(mine.charts()[0].chartId(), "c1");
    EXPECT_EQ(mine.charts()[1].chartId(), "c2");
    EXPECT_EQ(mine.charts()[1].domainAxis(), "first");
    // Merging takes over results and charts only; the configuration and flags of the other group
    // are ignored.
    EXPECT_EQ(mine.configuration(), "mine");
    EXPECT_EQ(mine.flags(), (std::vector<std::string>{"f"}));
}
