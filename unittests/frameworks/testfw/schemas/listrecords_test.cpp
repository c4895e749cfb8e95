// list and view records.
#include "test_helpers.h"

#include <tfw/listrecords.h>

using namespace schemas_test;

namespace {

// Takes the postfixes literally, so a test controls how many variants exist and what each is
// called. Unless results are given, there is one result type with an empty postfix and the unit
// "Frames/s", which makes result type index 0 the only valid one.
tfw::TestInfo entry(const std::string& name, const std::vector<std::string>& postfixes,
                    const std::vector<std::string>& requirements = {},
                    const std::vector<tfw::ResultInfo>& results = {tfw::ResultInfo("", "Frames/s")})
{
    zo::JsonValue j;
    j["test_name"] = name;
    j["group_name"] = "group";
    j["run_order"] = 1;
    j["variant_postfixes"].resize(0);
    for (const auto& p : postfixes)
        j["variant_postfixes"].push_back(zo::JsonValue(p));
    j["minimum_api"].resize(0);
    j["requirements"].resize(0);
    for (const auto& r : requirements)
        j["requirements"].push_back(zo::JsonValue(r));
    j["results"].resize(0);
    for (const auto& r : results)
        j["results"].push_back(r.toJson());
    return tfw::TestInfo::fromJson(j);
}

} // namespace

TEST(TestItem, Defaults)
{
    const tfw::TestItem t;
    EXPECT_EQ(t.testId(), "");
    // The flag defaults to true, so code that builds items for a list has to clear it where no
    // group starts.
    EXPECT_TRUE(t.isFirstInGroup());
    EXPECT_FALSE(t.isSelected());
    EXPECT_FALSE(t.isAvailable());
    EXPECT_EQ(t.incompatibleText(), "NotSupported");
    EXPECT_EQ(t.variantIndex(), 0);
}

TEST(TestItem, VariantIndexTable)
{
    // The entry has two postfixes, so only indices 0 and 1 select one. Any other index is kept as
    // given, not clamped, and the postfix falls back to empty text, which leaves the bare name as
    // the id.
    const struct {
        int32_t index;
        std::string postfix;
    } cases[] = {{0, ""}, {1, "_off"}, {2, ""}, {3, ""}, {-1, ""}, {-2147483647 - 1, ""}};
    for (const auto& c : cases) {
        tfw::TestItem t;
        t.setTestInfo(entry("cl_x", {"", "_off"}));
        t.setVariantIndex(c.index);
        EXPECT_EQ(t.variantIndex(), c.index);
        EXPECT_EQ(t.variantPostfix(), c.postfix) << c.index;
        EXPECT_EQ(t.testId(), "cl_x" + c.postfix) << c.index;
    }
    tfw::TestItem neg;
    neg.setVariantIndex(-1);
    // Widening the 32-bit -1 must set all 64 bits. Zero extension would give 4294967295 instead.
    EXPECT_EQ(neg.variantIndex64(), ~uint64_t(0)) << "sign-extended";
}

TEST(TestItem, HasRequirement)
{
    tfw::TestItem t;
    t.setTestInfo(entry("x", {""}, {"single_context"}));
    EXPECT_FALSE(t.hasRequirement("runalone"));
    EXPECT_TRUE(t.hasRequirement("single_context"));
    // The requirement has to be found at the end, at the start and in the middle of the list.
    for (const auto& reqs : std::vector<std::vector<std::string>>{
             {"single_context", "runalone"}, {"runalone", "single_context"}, {"z", "runalone", "a"}}) {
        t.setTestInfo(entry("x", {""}, reqs));
        EXPECT_TRUE(t.hasRequirement("runalone"));
    }
}

TEST(TestItem, JsonRoundTrip)
{
    tfw::TestItem t;
    // The values set here differ from the defaults, so a field lost on the way through JSON makes
    // the final comparison fail.
    t.setTestInfo(entry("cl_x", {"", "_off"}, {"runalone"}));
    t.setVariantIndex(1);
    t.setIsFirstInGroup(false);
    t.setIsSelected(true);
    t.setIsAvailable(true);
    t.setIncompatibleText("Missing_single_context");
    const zo::JsonValue v = t.toJson();
    // The list is not alphabetical and the comparison is order-sensitive, so it pins the order in
    // which members are written as well as their names.
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"testInfo_", "variantIndex_", "isFirstInGroup_",
                                                   "isSelected_", "isAvailable_", "incompatibleText_"}));
    tfw::TestItem back;
    ASSERT_TRUE(back.fromJsonString(t.toJsonString()));
    EXPECT_EQ(back, t);

    tfw::TestItem neg;
    neg.setVariantIndex(-1);
    // The index is written as a signed number. Going through the 64-bit unsigned form would
    // produce a huge positive value.
    EXPECT_EQ(neg.toJson()["variantIndex_"].number(), -1.0);

    std::string error;
    // The entry has no default when reading: without "testInfo_" the whole read fails, and the
    // message comes from the nested TestInfo reader.
    EXPECT_FALSE(back.fromJsonString(R"({"variantIndex_":1})", &error));
    EXPECT_EQ(error, "Type of required field is incorrect: 'TestInfo.test_name'");
}

TEST(ResultItem, OutOfRangeSelections)
{
    // Index 0 is the only one the entry defines; 1 lies just past the end and -1 before the start.
    for (int32_t typeIndex : {0, 1, -1}) {
        tfw::ResultItem r;
        r.setTestInfo(entry("cl_fft", {""}));
        r.setResultTypeIndex(typeIndex);
        // No results have been added yet, so even index 0 selects nothing. The accessors then
        // report a zero score and a failed status with an error key.
        EXPECT_EQ(r.score(), 0.0);
        EXPECT_EQ(r.fps(), 0.0);
        EXPECT_EQ(r.status(), tfw::FAILED);
        EXPECT_EQ(r.errorString(), "Results_NA");
        tfw::ResultGroup g;
        tfw::Result one;
        one.setStatus(tfw::OK);
        one.setScore(5);
        g.addResult(one);
        r.setResultGroup(g);
        // The group now holds one result, so index 0 reads it while 1 and -1 still take the
        // fallback. The unit comes from the TestInfo entry, not from the stored result.
        if (typeIndex == 0) {
            EXPECT_EQ(r.score(), 5.0);
            EXPECT_EQ(r.status(), tfw::OK);
            EXPECT_EQ(r.errorString(), "");
            EXPECT_EQ(r.unit(), "Frames/s");
        } else {
            EXPECT_EQ(r.score(), 0.0);
            EXPECT_EQ(r.status(), tfw::FAILED);
            EXPECT_EQ(r.errorString(), "Results_NA");
            EXPECT_EQ(r.unit(), "");
            EXPECT_EQ(r.resultPostfix(), "");
        }
    }
}

TEST(ResultItem, Ids)
{
    tfw::ResultItem r;
    r.setTestInfo(
        entry("cl_fft", {"", "_off"}, {}, {tfw::ResultInfo("", "Frames"), tfw::ResultInfo("_b", "x")}));
    EXPECT_EQ(r.resultId(), "cl_fft");
    // The base forms drop the "cl_" prefix, which prefix() returns separately.
    EXPECT_EQ(r.baseResultId(), "fft");
    EXPECT_EQ(r.descriptionKey(), "cl_fft_desc");
    EXPECT_EQ(r.testNameWithVariant(), "cl_fft");
    EXPECT_EQ(r.baseName(), "fft");
    EXPECT_EQ(r.prefix(), "cl_");
    EXPECT_EQ(r.testGroupKey(), "group");
    EXPECT_TRUE(r.isFrames());
    EXPECT_EQ(r.fpsUnit(), "Fps");
    EXPECT_TRUE(r.isVisible());
    r.setVariantIndex(1);
    r.setResultTypeIndex(1);
    // The id is built as name, variant postfix, result postfix: "cl_fft" + "_off" + "_b".
    EXPECT_EQ(r.resultId(), "cl_fft_off_b");
    EXPECT_EQ(r.baseResultId(), "fft_off_b");
    // The unit follows the selected result type, which is now "x" instead of "Frames".
    EXPECT_FALSE(r.isFrames());
}

TEST(ResultItem, IsFramesTable)
{
    // The unit must match "Frames" exactly, including case; a rate such as "Frames/s" does not
    // count.
    for (const auto& c : std::vector<std::pair<std::string, bool>>{
             {"Frames", true}, {"Frames/s", false}, {"frames", false}, {"", false}}) {
        tfw::ResultItem r;
        r.setTestInfo(entry("x", {""}, {}, {tfw::ResultInfo("", c.first)}));
        EXPECT_EQ(r.isFrames(), c.second) << c.first;
    }
}

TEST(ResultItem, GroupAccessorsAndJson)
{
    tfw::ResultItem r;
    r.setTestInfo(entry("cl_fft", {""}));
    tfw::ResultGroup g;
    g.setConfiguration("GPU");
    g.addResult(tfw::Result());
    r.setResultGroup(g);
    EXPECT_EQ(r.configurationName(), "GPU");
    EXPECT_FALSE(r.hasFlags());
    g.flags() = {"a"};
    r.setResultGroup(g);
    EXPECT_TRUE(r.hasFlags());
    EXPECT_EQ(r.flags(), (std::vector<std::string>{"a"}));

    EXPECT_EQ(keysOf(r.toJson()), (std::vector<std::string>{"testInfo_", "resultGroup_", "variantIndex_",
                                                            "resultTypeIndex_", "isFirstInGroup_"}));
    r.setIsFirstInGroup(true);
    tfw::ResultItem back;
    ASSERT_TRUE(back.fromJsonString(r.toJsonString()));
    EXPECT_EQ(back, r);

    zo::JsonValue v = r.toJson();
    // A missing member reaches the nested reader as null, so the error names the nested object
    // rather than the absent key.
    v.removeMember("resultGroup_");
    EXPECT_EQ(errorOf([&] { back.fromJson(v); }), "Object is null: json for object 'TestResult'");
}

TEST(CompareResult, VariantAndIdsTable)
{
    // The setter stores "on" as empty text, so the default variant adds nothing to an id. The
    // match is case-sensitive: "On" is kept and shows up in the ids. The test id leaves out the
    // sub type, so "off" with "hd" gives "CL_fft_off" for the test but "CL_fft_off_hd" for the
    // result.
    const struct {
        std::string variant, subType;
        std::string stored, resultId, apiTestId, apiResultId;
    } cases[] = {
        {"on", "", "", "fft", "CL_fft", "CL_fft"},
        {"", "", "", "fft", "CL_fft", "CL_fft"},
        {"off", "", "off", "fft_off", "CL_fft_off", "CL_fft_off"},
        {"off", "hd", "off", "fft_off_hd", "CL_fft_off", "CL_fft_off_hd"},
        {"on", "hd", "", "fft_hd", "CL_fft", "CL_fft_hd"},
        {"On", "", "On", "fft_On", "CL_fft_On", "CL_fft_On"},
    };
    for (const auto& c : cases) {
        tfw::CompareResult r;
        r.setApi("CL");
        r.setTestBase("fft");
        r.setVariant(c.variant);
        r.setSubType(c.subType);
        EXPECT_EQ(r.variant(), c.stored) << c.variant;
        EXPECT_EQ(r.resultId(), c.resultId) << c.variant << "/" << c.subType;
        EXPECT_EQ(r.apiTestId(), c.apiTestId) << c.variant << "/" << c.subType;
        EXPECT_EQ(r.apiResultId(), c.apiResultId) << c.variant << "/" << c.subType;
    }
}

TEST(CompareResult, DefaultsAndJson)
{
    tfw::CompareResult r;
    // The default of -1 marks a missing score, and CompareItem reports it as failed.
    EXPECT_EQ(r.score(), -1.0);
    EXPECT_EQ(r.fps(), -1.0);
    EXPECT_EQ(keysOf(r.toJson()),
              (std::vector<std::string>{"variant_", "testBase_", "subType_", "os_", "api_", "testFamily_",
                                        "deviceName_", "deviceImage_", "score_", "fps_"}));
    tfw::CompareResult back;
    // Members absent from the text are accepted here. Reading also bypasses the setter's
    // conversion of "on" to empty text.
    ASSERT_TRUE(back.fromJsonString(R"({"variant_":"on","score_":12.5,"deviceName_":"GPU"})"));
    EXPECT_EQ(back.variant(), "on") << "the reader assigns directly";
    EXPECT_EQ(back.score(), 12.5);
    EXPECT_EQ(back.deviceName(), "GPU");
    r.setOs("linux");
    r.setTestFamily("fam");
    r.setDeviceImage("img.png");
    r.setFps(30);
    // The target still holds "on", 12.5 and "GPU" from the earlier read. Equality therefore shows
    // that the full text overwrites old values, including with empty ones.
    ASSERT_TRUE(back.fromJsonString(r.toJsonString()));
    EXPECT_EQ(back, r);
}

TEST(CompareItem, StatusTable)
{
    // The status depends only on whether the score is above zero, so 0.001 is already OK. The
    // error text stays the same whatever the status, so callers must look at the status first.
    for (const auto& c : std::vector<std::pair<double, tfw::ResultStatus>>{
             {-1.0, tfw::FAILED}, {0.0, tfw::FAILED}, {0.001, tfw::OK}, {100.0, tfw::OK}}) {
        tfw::CompareItem item;
        tfw::CompareResult r;
        r.setScore(c.first);
        r.setDeviceName("Dev");
        r.setDeviceImage("dev.png");
        item.setCompareResult(r);
        EXPECT_EQ(item.compareStatus(), c.second) << c.first;
        EXPECT_EQ(item.compareErrorString(), "Results_NA");
        EXPECT_EQ(item.compareScore(), c.first);
        EXPECT_EQ(item.compareDeviceName(), "Dev");
        EXPECT_EQ(item.compareDeviceImage(), "dev.png");
    }
    EXPECT_EQ(tfw::CompareItem().compareStatus(), tfw::FAILED);
}

TEST(CompareItem, FromResultItemAndJson)
{
    tfw::ResultItem r;
    r.setTestInfo(entry("cl_fft", {""}));
    r.setIsFirstInGroup(true);
    // Only the own result is filled from the argument; the compared result stays at its defaults
    // until it is set.
    tfw::CompareItem item(r);
    EXPECT_EQ(item.resultId(), "cl_fft");
    EXPECT_EQ(item.compareResult(), tfw::CompareResult());
    tfw::CompareResult cr;
    cr.setTestBase("fft");
    cr.setScore(3);
    item.setCompareResult(cr);
    const zo::JsonValue v = item.toJson();
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"yourResult_", "compareResult_"}));
    EXPECT_EQ(v["yourResult_"], r.toJson());
    tfw::CompareItem back;
    ASSERT_TRUE(back.fromJsonString(item.toJsonString()));
    EXPECT_EQ(back, item);
}

TEST(Configuration, AccessorsAndMask)
{
    tfw::Configuration c;
    EXPECT_TRUE(c.isEnabled());
    EXPECT_EQ(c.apiTypeMask(), 0);
    c.setApiDefinitions({tfw::ApiDefinition(1, 4, 5), tfw::ApiDefinition(16, 1, 2)});
    // Each definition contributes its type value as a bit: 1 | 16 = 17.
    EXPECT_EQ(c.apiTypeMask(), 17);
    c.setFeatures({"single_context", "battery"});
    // The setter sorts the list, so the order passed in is not kept.
    EXPECT_EQ(c.features(), (std::vector<std::string>{"battery", "single_context"}));
    c.setStatus("STATUS_OCL10");
    c.setEnabled(false);
    EXPECT_EQ(c.status(), "STATUS_OCL10");
    EXPECT_FALSE(c.isEnabled());
}

TEST(Configuration, Json)
{
    tfw::Configuration c;
    c.setName("GPU A");
    c.setType("dGPU");
    // Empty lists are left out of the JSON; the two members appear only once they have content.
    EXPECT_EQ(keysOf(c.toJson()), (std::vector<std::string>{"name_", "type_"}));
    c.setApiDefinitions({tfw::ApiDefinition(16, 1, 2)});
    c.setFeatures({"single_context"});
    c.setStatus("x");
    EXPECT_EQ(keysOf(c.toJson()),
              (std::vector<std::string>{"name_", "type_", "apiDefinitions_", "features_"}));

    tfw::Configuration back;
    ASSERT_TRUE(back.fromJsonString(c.toJsonString()));
    EXPECT_EQ(back.name(), "GPU A");
    EXPECT_EQ(back.type(), "dGPU");
    EXPECT_EQ(back.apiDefinitions(), c.apiDefinitions());
    EXPECT_EQ(back.features(), c.features());
    EXPECT_EQ(back.status(), "") << "status is not written";

    // The reader appends and does not sort.
    ASSERT_TRUE(back.fromJsonString(R"({"name_":"n","features_":["z","a"]})"));
    // "single_context" is left from the previous read, and the new names follow in text order.
    // Reading into a used object thus accumulates features, whereas an absent list, as with the
    // API definitions, leaves the old entries in place.
    EXPECT_EQ(back.features(), (std::vector<std::string>{"single_context", "z", "a"}));
    EXPECT_EQ(back.apiDefinitions().size(), 1u);
    std::string error;
    // An unknown type name inside the list fails the whole read, with the message from the API
    // type conversion.
    EXPECT_FALSE(back.fromJsonString(R"({"apiDefinitions_":[{"type":"xx"}]})", &error));
    EXPECT_EQ(error, "Incorrect api type string");
}

TEST(Session, Accessors)
{
    tfw::Session s;
    EXPECT_EQ(s.configurationName(), "");
    s.setSessionId(1700000000123LL);
    // This id is far above the 32-bit limit of 2147483647, so it is lost if any step narrows it.
    s.setConfigurationName("cfg");
    s.setFinished(true);
    EXPECT_EQ(s.sessionId(), 1700000000123LL);
    EXPECT_EQ(s.configurationName(), "cfg");
    EXPECT_TRUE(s.isFinished());
}
