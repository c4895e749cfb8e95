// compute options, environment, descriptor and descriptor list.
#include "test_helpers.h"

#include <tfw/descriptor.h>

using namespace schemas_test;

namespace {

// Checks how a test descriptor, its compute options, its environment and a list of descriptors
// read JSON, write it and report errors. The text below is one complete descriptor; a helper
// parses it for the tests that need a filled record, while the others use short texts of their
// own. What happens to a missing member differs from one to the next: some are required, some
// return to a default and some keep the old value. A failed read can leave a record partly
// changed, so the tests also fix how far the reader gets.
const char* kResource = R"({
  "version": 1, "test_id": "cl_fft", "factory_method": "cl_fft", "title": "FFT",
  "description": "d", "group": "g", "test_id_num": 12, "data_prefix": "fft/",
  "preload_libs": ["ocl_fft.so"], "jclass": "net.x.Fft",
  "env": {"width": 1920, "height": 1080, "read_path": "/r/", "write_path": "/w/",
          "graphics": {"versions": [{"type": "GL", "major": 4, "minor": 3}],
                       "config": {"red_size": 8, "exact": true}, "fullscreen": true},
          "compute": {"type": "CL", "config_index": 2, "iter_count": 10, "dump": true,
                      "warmup": false, "fastmath": false, "verify": true, "verifyEps": 0.25},
          "locale": "en"},
  "raw_config": {"itercount": 5, "warmup": false, "scene": "city", "epsilon": "0.1",
                 "sizes": [1, 2.5], "flags": [true, false], "names": ["a", "b"], "nothing": null}
})";

tfw::Descriptor resourceDescriptor()
{
    tfw::Descriptor d;
    std::string error;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns one. If the text stops parsing, the calling test goes on with an
    // incomplete descriptor and fails further down as well.
    EXPECT_TRUE(d.fromJsonString(kResource, &error)) << error;
    return d;
}

} // namespace

TEST(Compute, DefaultsAndReadTable)
{
    tfw::Compute c;
    EXPECT_EQ(c.type(), tfw::Compute::UNSET);
    EXPECT_EQ(c.configIndex(), 0);
    EXPECT_EQ(c.iterCount(), -1);
    EXPECT_FALSE(c.dump());
    // Warm-up and fast math are on unless the text turns them off, while dump and verify are off.
    EXPECT_TRUE(c.warmup());
    EXPECT_TRUE(c.fastmath());
    EXPECT_FALSE(c.verify());
    EXPECT_EQ(c.verifyEps(), 0.0f);

    // The type is the one required member, and its name is matched with its case. The number in
    // the last column is compared only for rows without an error.
    const struct {
        std::string text;
        std::string error;
        int32_t type;
    } cases[] = {
        {R"({"type":"CL"})", "", 1},
        {R"({"type":"CS"})", "", 2},
        {R"({"type":"CU"})", "", 3},
        {R"({"type":"MTL"})", "", 4},
        {R"({"type":"RS"})", "", 5},
        {R"({"type":"UNSET"})", "", 0},
        {R"({})", "Required field is null: 'type'", 0},
        {R"({"type":null})", "Required field is null: 'type'", 0},
        {R"({"type":1})", "Type of required field is incorrect: 'type'", 0},
        {R"({"type":"cl"})", "Value of required field is incorrect: 'type'", 0},
    };
    for (const auto& k : cases) {
        tfw::Compute r;
        // Values other than the defaults go in first, so the comparison shows a read putting the
        // iteration count back to -1 and the warm-up back to true.
        r.setIterCount(99);
        r.setWarmup(false);
        std::string error;
        EXPECT_EQ(r.fromJsonString(k.text, &error), k.error.empty()) << k.text;
        EXPECT_EQ(error, k.error) << k.text;
        if (k.error.empty()) {
            tfw::Compute expected;
            expected.setType(static_cast<tfw::Compute::Type>(k.type));
            EXPECT_EQ(r, expected) << k.text << ": optional members take their defaults";
        }
    }
}

TEST(Compute, WriterKeysAndUnknownType)
{
    tfw::Compute c;
    c.setType(tfw::Compute::CL);
    EXPECT_EQ(keysOf(c.toJson()), (std::vector<std::string>{"type", "config_index", "iter_count", "dump",
                                                            "warmup", "fastmath", "verify", "verifyEps"}));
    c.setType(static_cast<tfw::Compute::Type>(9));
    // An unknown type drops the key altogether, where ApiDefinition writes an empty name. Reading
    // the text back then fails because the required member is missing.
    EXPECT_FALSE(c.toJson().hasMember("type"));
}

TEST(Environment, EmptyObjectKeepsNestedRecords)
{
    tfw::Environment e;
    e.setWidth(5);
    e.setReadPath("/x");
    e.setLocale("de");
    e.graphics().setFullscreen(true);
    e.compute().setConfigIndex(3);
    // Plain members fall back to zero or empty when absent, but a missing graphics or compute
    // object leaves the nested record as it was. Code that reuses an environment for a second read
    // carries those two over.
    e.fromJson(parse("{}"));
    EXPECT_EQ(e.width(), 0);
    EXPECT_EQ(e.height(), 0);
    EXPECT_EQ(e.readPath(), "");
    EXPECT_EQ(e.writePath(), "");
    EXPECT_EQ(e.locale(), "");
    EXPECT_TRUE(e.graphics().fullscreen());
    EXPECT_EQ(e.compute().configIndex(), 3);
    EXPECT_EQ(keysOf(e.toJson()), (std::vector<std::string>{"width", "height", "read_path", "write_path",
                                                            "graphics", "compute", "locale"}));
}

TEST(Descriptor, Defaults)
{
    tfw::Descriptor d;
    EXPECT_EQ(d.version(), 1);
    EXPECT_EQ(d.testId(), "");
    // Without a configuration the value is null, not an empty object.
    EXPECT_TRUE(d.rawConfig().isNull());
    EXPECT_TRUE(d.preloadLibs().empty());
}

TEST(Descriptor, ResourceReadsWithUnknownKeysIgnored)
{
    const tfw::Descriptor d = resourceDescriptor();
    EXPECT_EQ(d.version(), 1);
    EXPECT_EQ(d.testId(), "cl_fft");
    EXPECT_EQ(d.factoryMethod(), "cl_fft");
    EXPECT_EQ(d.jclass(), "net.x.Fft");
    EXPECT_EQ(d.dataPrefix(), "fft/");
    EXPECT_EQ(d.preloadLibs(), (std::vector<std::string>{"ocl_fft.so"}));
    EXPECT_EQ(d.env().width(), 1920);
    EXPECT_EQ(d.env().graphics().versions().at(0), tfw::ApiDefinition(1, 4, 3));
    EXPECT_EQ(d.env().graphics().config().redSize(), 8);
    EXPECT_EQ(d.env().compute().type(), tfw::Compute::CL);
    EXPECT_EQ(d.env().compute().configIndex(), 2);
    EXPECT_FLOAT_EQ(d.env().compute().verifyEps(), 0.25f);

    // The same text without the four keys the descriptor does not know must give an equal record.
    // So those keys are not stored anywhere, and a descriptor that is read and written again loses
    // them.
    zo::JsonValue stripped = parse(kResource);
    for (const char* k : {"title", "description", "group", "test_id_num"})
        stripped.removeMember(k);
    tfw::Descriptor s;
    s.fromJson(stripped);
    EXPECT_EQ(s, d);
}

TEST(Descriptor, RoundTripIncludingRawConfigAndPreloadLibs)
{
    const tfw::Descriptor d = resourceDescriptor();
    const std::string text = d.toJsonString();
    tfw::Descriptor back;
    std::string error;
    ASSERT_TRUE(back.fromJsonString(text, &error)) << error;
    EXPECT_EQ(back, d);
    EXPECT_EQ(back.rawConfig(), d.rawConfig());
    // Comparing texts is stricter than comparing records, as it also covers the order of members
    // and the way numbers are written.
    EXPECT_EQ(back.toJsonString(), text);
    // The order is the writer's own, not that of the text read: jclass comes last here although it
    // stands before env in the source.
    EXPECT_EQ(keysOf(d.toJson()),
              (std::vector<std::string>{"version", "test_id", "factory_method", "data_prefix", "preload_libs",
                                        "env", "raw_config", "jclass"}));
    // raw_config keeps its own member order.
    EXPECT_EQ(keysOf(back.rawConfig()), keysOf(parse(kResource)["raw_config"]));

    // A copy is independent.
    tfw::Descriptor copy = d;
    // The configuration is changed by copying it out, editing the copy and setting it again. The
    // original descriptor must still answer 5 afterwards.
    zo::JsonValue raw = copy.rawConfig();
    raw["itercount"] = 7;
    copy.setRawConfig(raw);
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("itercount"), 5);
    EXPECT_DOUBLE_EQ(copy.rawConfigNumber("itercount"), 7);
}

TEST(Descriptor, RawConfigAccessors)
{
    const tfw::Descriptor d = resourceDescriptor();
    EXPECT_TRUE(d.hasRawConfig("itercount"));
    // A member that is present but null counts as not set.
    EXPECT_FALSE(d.hasRawConfig("nothing"));
    EXPECT_FALSE(d.hasRawConfig("absent"));
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("itercount"), 5);
    // The default is used only if the member is missing or of the wrong kind, so the result is 5
    // and not 1.
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("itercount", 1), 5);
    // The member holds the text "0.1", which is not converted to a number, so the default 0.5
    // comes back. The same call without a default is an error, as the table below shows.
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("epsilon", 0.5), 0.5);
    EXPECT_FALSE(d.rawConfigBool("warmup"));
    EXPECT_TRUE(d.rawConfigBool("fastmath", true));
    EXPECT_EQ(d.rawConfigString("scene"), "city");
    EXPECT_EQ(d.rawConfigString("missing", std::string("def")), "def");
    EXPECT_EQ(d.rawConfigNumberArray("sizes"), (std::vector<double>{1, 2.5}));
    EXPECT_EQ(d.rawConfigBoolArray("flags"), (std::vector<bool>{true, false}));
    EXPECT_EQ(d.rawConfigStringArray("names"), (std::vector<std::string>{"a", "b"}));

    // Array readers tell two errors apart: names is an array whose elements are no numbers, while
    // scene is no array at all. The lambdas refer to the local descriptor, so they may only run
    // inside this test.
    const struct {
        std::function<void()> f;
        std::string error;
    } cases[] = {
        {[&] { d.rawConfigNumber("epsilon"); }, "'epsilon' not set or invalid type"},
        {[&] { d.rawConfigBool("itercount"); }, "'itercount' not set or invalid type"},
        {[&] { d.rawConfigString("nothing"); }, "'nothing' not set or invalid type"},
        {[&] { d.rawConfigNumberArray("names"); }, "array element is not number value"},
        {[&] { d.rawConfigStringArray("scene"); }, "'scene' not set or not array type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.f), c.error);
}

TEST(Descriptor, WithoutRawConfig)
{
    tfw::Descriptor d;
    // A configuration is set first to show that a text without raw_config clears it, unlike
    // preload_libs and data_prefix, which keep their old values.
    d.setRawConfig(parse(R"({"x":1})"));
    ASSERT_TRUE(d.fromJsonString(R"({"version":1,"test_id":"t","factory_method":"f"})"));
    EXPECT_TRUE(d.rawConfig().isNull());
    EXPECT_FALSE(d.hasRawConfig("itercount"));
    EXPECT_DOUBLE_EQ(d.rawConfigNumber("itercount", 3), 3);
    EXPECT_TRUE(d.rawConfigBool("warmup", true));
    EXPECT_EQ(d.rawConfigString("scene", std::string("s")), "s");
    // From here on no default is given, and the calls that just returned one become errors.
    EXPECT_EQ(errorOf([&] { d.rawConfigNumber("itercount"); }), "'itercount' not set or invalid type");
    EXPECT_EQ(errorOf([&] { d.rawConfigBool("warmup"); }), "'warmup' not set or invalid type");
    EXPECT_EQ(errorOf([&] { d.rawConfigString("scene"); }), "'scene' not set or invalid type");
    EXPECT_EQ(errorOf([&] { d.rawConfigBoolArray("b"); }), "'b' not set or not array type");
    EXPECT_EQ(errorOf([&] { d.rawConfigNumberArray("n"); }), "'n' not set or not array type");
    EXPECT_EQ(errorOf([&] { d.rawConfigStringArray("s"); }), "'s' not set or not array type");
    // Written with raw_config null.
    const zo::JsonValue v = d.toJson();
    // The key is written even for a null value, whereas an empty preload_libs is left out.
    EXPECT_TRUE(v.hasMember("raw_config"));
    EXPECT_TRUE(v["raw_config"].isNull());
}

TEST(Descriptor, ErrorTable)
{
    // Version, test_id and factory_method are required, and each has a row for being missing and
    // one for the wrong kind. The last row shows an error from the nested compute options coming
    // through as it is, with no path to say where it arose.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"null", "Object is null."},
        {R"({"test_id":"t","factory_method":"f"})", "Value of required field is null: 'version'"},
        {R"({"version":null,"test_id":"t","factory_method":"f"})",
         "Value of required field is null: 'version'"},
        {R"({"version":"1","test_id":"t","factory_method":"f"})",
         "Type of required field  is incorrect: 'version'"},
        {R"({"version":1,"factory_method":"f"})", "Value of required field is null: 'test_id'"},
        {R"({"version":1,"test_id":3,"factory_method":"f"})",
         "Type of required field  is incorrect: 'test_id'"},
        {R"({"version":1,"test_id":"t"})", "Value of required field is null: 'factory_method'"},
        {R"({"version":1,"test_id":"t","factory_method":[]})",
         "Type of required field  is incorrect: 'factory_method'"},
        {R"({"version":1,"test_id":"t","factory_method":"f","preload_libs":["a",1]})",
         "preload_libs array must contain strings"},
        {R"({"version":1,"test_id":"t","factory_method":"f","env":{"compute":{}}})",
         "Required field is null: 'type'"},
    };
    for (const auto& c : cases) {
        tfw::Descriptor d;
        std::string error;
        EXPECT_FALSE(d.fromJsonString(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Descriptor, PreloadLibsFailureAfterEarlierFieldsTaken)
{
    tfw::Descriptor d;
    d.setPreloadLibs({"old.so"});
    d.setDataPrefix("old/");
    // The reader stops at the bad library list. What it had read by then is already stored, with
    // the version cut from 3.9 to 3, so a descriptor whose read failed is not the old one any
    // more.
    EXPECT_FALSE(d.fromJsonString(
        R"({"version":3.9,"test_id":"t","factory_method":"f","jclass":"J","preload_libs":[1],"data_prefix":"new/"})"));
    EXPECT_EQ(d.version(), 3);
    EXPECT_EQ(d.testId(), "t");
    EXPECT_EQ(d.factoryMethod(), "f");
    EXPECT_EQ(d.jclass(), "J");
    EXPECT_EQ(d.preloadLibs(), (std::vector<std::string>{"old.so"})); // only a complete list replaces it
    EXPECT_EQ(d.dataPrefix(), "old/");                                // not reached
}

TEST(Descriptor, KeepOldRulesForPreloadLibsAndDataPrefix)
{
    const std::string base = R"("version":1,"test_id":"t","factory_method":"f")";
    // A preload_libs member that is not an array is ignored, but an array with an element that is
    // not a string is an error, as the error table shows.
    const struct {
        std::string extra;
        std::vector<std::string> libs;
        std::string prefix;
    } cases[] = {
        {"", {"old.so"}, "old/"},                                           // missing: both kept
        {R"(,"preload_libs":null,"data_prefix":null)", {"old.so"}, "old/"}, // null: kept
        {R"(,"preload_libs":"x.so","data_prefix":5)", {"old.so"}, "old/"},  // other kind: kept
        {R"(,"preload_libs":[],"data_prefix":"")", {}, ""},                 // empty values replace
        {R"(,"preload_libs":["a","b"],"data_prefix":"p/")", {"a", "b"}, "p/"},
    };
    for (const auto& c : cases) {
        tfw::Descriptor d;
        d.setPreloadLibs({"old.so"});
        d.setDataPrefix("old/");
        // Each extra part brings its own leading comma, so an empty one still gives valid JSON.
        const std::string text = "{" + base + c.extra + "}";
        ASSERT_TRUE(d.fromJsonString(text)) << text;
        EXPECT_EQ(d.preloadLibs(), c.libs) << text;
        EXPECT_EQ(d.dataPrefix(), c.prefix) << text;
    }
}

TEST(Descriptor, EmptyPreloadLibsNotWritten)
{
    tfw::Descriptor d;
    ASSERT_TRUE(d.fromJsonString(R"({"version":1,"test_id":"t","factory_method":"f","preload_libs":[]})"));
    EXPECT_TRUE(d.preloadLibs().empty());
    // An empty list and a missing one look the same once written. Reading such a text over a
    // descriptor that has libraries therefore keeps them and does not clear them.
    EXPECT_FALSE(d.toJson().hasMember("preload_libs"));
    EXPECT_EQ(keysOf(d.toJson()), (std::vector<std::string>{"version", "test_id", "factory_method",
                                                            "data_prefix", "env", "raw_config", "jclass"}));
}

TEST(DescriptorList, WriteAndRead)
{
    tfw::DescriptorList list;
    // An empty list is written as null, not as an empty array, and null is read back below as an
    // empty list.
    EXPECT_TRUE(list.toJson().isNull());
    EXPECT_EQ(list.toJsonString(), "null");

    tfw::Descriptor a, b;
    a.setTestId("a");
    a.setFactoryMethod("fa");
    b.setTestId("b");
    b.setFactoryMethod("fb");
    list.descriptors() = {a, b};
    const zo::JsonValue v = list.toJson();
    ASSERT_TRUE(v.isArray());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]["test_id"].string(), "a");
    EXPECT_EQ(v[1]["test_id"].string(), "b");

    tfw::DescriptorList back;
    ASSERT_TRUE(back.fromJsonString(list.toJsonString()));
    EXPECT_EQ(back, list);

    // Read over in place: a descriptor whose element lacks data_prefix keeps it;
    // surplus descriptors are dropped from the end.
    tfw::DescriptorList held;
    tfw::Descriptor p;
    p.setDataPrefix("keep/");
    // Three entries are held and the text has one element, so the list shrinks to one. The first
    // entry is read over, not replaced by a new one, and values from earlier use can show through.
    // Read into a new list where that is not wanted.
    held.descriptors() = {p, p, p};
    ASSERT_TRUE(held.fromJsonString(R"([{"version":1,"test_id":"x","factory_method":"y"}])"));
    ASSERT_EQ(held.descriptors().size(), 1u);
    EXPECT_EQ(held.descriptors()[0].dataPrefix(), "keep/");
    EXPECT_EQ(held.descriptors()[0].testId(), "x");

    ASSERT_TRUE(held.fromJsonString("null"));
    EXPECT_TRUE(held.descriptors().empty());

    // First failing element propagates, the ones before it read.
    tfw::DescriptorList partial;
    std::string error;
    EXPECT_FALSE(partial.fromJsonString(R"([{"version":1,"test_id":"x","factory_method":"y"},{"version":1}])",
                                        &error));
    EXPECT_EQ(error, "Value of required field is null: 'test_id'");
    // The list has its full length before the elements are read, so the entry that failed is there
    // too, incomplete. After an error the length does not tell how many descriptors are usable.
    ASSERT_EQ(partial.descriptors().size(), 2u);
    EXPECT_EQ(partial.descriptors()[0].testId(), "x");

    // Implementer's choice: neither an array nor null is refused, list unchanged.
    tfw::DescriptorList other;
    other.descriptors() = {a};
    // The kind of the value is checked before the list is touched, so this failure, unlike the one
    // above, leaves the old contents whole.
    EXPECT_FALSE(other.fromJsonString(R"({"a":1})", &error));
    EXPECT_EQ(error, "Type of json object is incorrect: 'descriptors'");
    EXPECT_EQ(other.descriptors().size(), 1u);
}
