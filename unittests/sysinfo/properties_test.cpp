// The system-information store: typed values as text, readers, prefix
// iteration, the flat JSON form and merging, independence of the locale.

#include <sysinf/properties.h>
#include <sysinf/properties_metatype.h>

#include <zo/json.h>

#include <gtest/gtest.h>

#include <QVariant>

#include <clocale>
#include <cstdint>
#include <functional>
#include <locale>
#include <vector>

using sysinf::Properties;
using sysinf::Property;

namespace {

// One way of filling the key and what every reader must then return. The as... members belong to
// the free readers such as getIntValue; a 0 or false there often means that the stored type does
// not fit the reader, not that the text is zero.
struct StoreCase {
    const char* what;
    std::function<void(Properties&)> fill;
    const char* text;
    const char* type;
    int asInt;
    int64_t asLong;
    double asDouble;
    bool asBool;
};

const std::string kKey = "cpu/count";

// Numbers and booleans answer only the reader of their own type, while strings are parsed by all
// four. Parsing takes the longest leading number: "1e3" is 1 as an int but 1000 as a double, and
// "0x10" stops at the x and gives 0. A number out of range gives 0 instead of a cut-off value, so
// "8589934592" is 0 as an int yet complete as a long. Doubles keep six significant digits, so the
// same number set as a double reads back as 8.58993e9.
const std::vector<StoreCase>& storeCases()
{
    static const std::vector<StoreCase> cases = {
        {"int reads only as int", [](Properties& s) { s.setInt(kKey, 4); }, "4", "int", 4, 0, 0.0, false},
        {"negative int", [](Properties& s) { s.setInt(kKey, -7); }, "-7", "int", -7, 0, 0.0, false},
        {"long reads only as long", [](Properties& s) { s.setLong(kKey, 8589934592LL); }, "8589934592",
         "long", 0, 8589934592LL, 0.0, false},
        {"smallest long", [](Properties& s) { s.setLong(kKey, INT64_MIN); }, "-9223372036854775808", "long",
         0, INT64_MIN, 0.0, false},
        {"bool", [](Properties& s) { s.setBool(kKey, true); }, "1", "bool", 0, 0, 0.0, true},
        {"double keeps six digits", [](Properties& s) { s.setDouble(kKey, 8589934592.0); }, "8.58993e+09",
         "double", 0, 0, 8.58993e9, false},
        {"double without fraction", [](Properties& s) { s.setDouble(kKey, 4.0); }, "4", "double", 0, 0, 4.0,
         false},
        {"double fraction", [](Properties& s) { s.setDouble(kKey, 0.95); }, "0.95", "double", 0, 0, 0.95,
         false},
        {"double exponent", [](Properties& s) { s.setDouble(kKey, 1234567.0); }, "1.23457e+06", "double", 0,
         0, 1234570.0, false},
        {"text number reads as every type", [](Properties& s) { s.setString(kKey, "12"); }, "12", "string",
         12, 12, 12.0, false},
        {"text one reads as true", [](Properties& s) { s.setString(kKey, "1"); }, "1", "string", 1, 1, 1.0,
         true},
        {"text YES is not true", [](Properties& s) { s.setString(kKey, "YES"); }, "YES", "string", 0, 0, 0.0,
         false},
        {"text too large for int", [](Properties& s) { s.setString(kKey, "8589934592"); }, "8589934592",
         "string", 0, 8589934592LL, 8589934592.0, false},
        {"text too large for long", [](Properties& s) { s.setString(kKey, "99999999999999999999"); },
         "99999999999999999999", "string", 0, 0, 1e20, false},
        {"text prefix", [](Properties& s) { s.setString(kKey, " 12abc"); }, " 12abc", "string", 12, 12, 12.0,
         false},
        {"text fraction", [](Properties& s) { s.setString(kKey, "3.7"); }, "3.7", "string", 3, 3, 3.7, false},
        {"text exponent", [](Properties& s) { s.setString(kKey, "1e3"); }, "1e3", "string", 1, 1, 1000.0,
         true},
        {"text hexadecimal", [](Properties& s) { s.setString(kKey, "0x10"); }, "0x10", "string", 0, 0, 0.0,
         false},
        {"empty text", [](Properties& s) { s.setString(kKey, ""); }, "", "string", 0, 0, 0.0, false},
        {"text ends at NUL", [](Properties& s) { s.setString(kKey, std::string("5\0 9", 4)); }, "5", "string",
         5, 5, 5.0, false},
        {"last set decides the type",
         [](Properties& s) {
             // Both calls write the text "4", so only the type can show that the second replaced
             // the first; as a string it now also reads as a long and a double.
             s.setInt(kKey, 4);
             s.setString(kKey, "4");
         },
         "4", "string", 4, 4, 4.0, false},
        {"merged number is a double", [](Properties& s) { s.mergeJson(R"({"cpu/count": 4})"); }, "4",
         "double", 0, 0, 4.0, false},
        {"merged boolean", [](Properties& s) { s.mergeJson(R"({"cpu/count": true})"); }, "1", "bool", 0, 0,
         0.0, true},
        {"merged text true", [](Properties& s) { s.mergeJson(R"({"cpu/count": "true"})"); }, "true", "string",
         0, 0, 0.0, false},
        {"merged large number", [](Properties& s) { s.mergeJson(R"({"cpu/count": 12345678})"); },
         "1.23457e+07", "double", 0, 0, 12345700.0, false},
    };
    return cases;
}

TEST(PropertiesTest, ValuesAndTypedReadsFollowTheStoredType)
{
    // Each case gets its own store, and the trace adds the name of the case to any failure inside
    // the loop.
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.what);
        Properties store;
        c.fill(store);
        const Property* p = store.find(kKey);
        // The checks below go through the pointer, so a missing key must end the test here.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->value(), c.text);
        EXPECT_EQ(p->type(), c.type);
        // The default must not come back, even for the case with an empty text: a key that exists
        // with no text is not an absent key.
        EXPECT_EQ(store.getString(kKey, "default"), c.text);
        EXPECT_EQ(sysinf::getStringValue(store, kKey), c.text);
        EXPECT_EQ(sysinf::getIntValue(store, kKey), c.asInt);
        EXPECT_EQ(sysinf::getLongValue(store, kKey), c.asLong);
        EXPECT_DOUBLE_EQ(sysinf::getDoubleValue(store, kKey), c.asDouble);
        EXPECT_EQ(sysinf::getBoolValue(store, kKey), c.asBool);
        EXPECT_EQ(store.iterate("").atEnd(), false);
    }
}

TEST(PropertiesTest, PropertyParsesItsTextWhateverItsType)
{
    Property p;
    p.setValue(int64_t(8589934592LL));
    // 8589934592 is 2 to the power of 33 and does not fit an int, so the result is 0 and not the
    // low bits.
    EXPECT_EQ(p.toInt(), 0);
    EXPECT_EQ(p.toLong(), 8589934592LL);
    EXPECT_DOUBLE_EQ(p.toDouble(), 8589934592.0);
    // This also checks how the literal is taken: a character pointer converts to bool more readily
    // than to std::string, and as a bool it would be stored as "1" and read as true.
    p.setValue("2");
    EXPECT_FALSE(p.toBool()); // only 0 and 1 are booleans
    // A boolean is kept as the text "1", which parses as the integer 1.
    p.setValue(true);
    EXPECT_EQ(p.toInt(), 1);
}

TEST(PropertiesTest, AbsentKeysReadAsDefaults)
{
    Properties store;
    EXPECT_EQ(store.find("a"), nullptr);
    EXPECT_FALSE(store.has("a"));
    // getString lets the caller choose the fallback, while the free readers always fall back to an
    // empty text, 0 or false.
    EXPECT_EQ(store.getString("a", "fallback"), "fallback");
    EXPECT_EQ(sysinf::getStringValue(store, "a"), "");
    EXPECT_EQ(sysinf::getIntValue(store, "a"), 0);
    EXPECT_EQ(sysinf::getLongValue(store, "a"), 0);
    EXPECT_EQ(sysinf::getDoubleValue(store, "a"), 0.0);
    EXPECT_FALSE(sysinf::getBoolValue(store, "a"));
    EXPECT_TRUE(store.iterate("").atEnd());
}

TEST(PropertiesTest, MergeSkipsWhatItCannotStore)
{
    // Null, arrays and nested objects are skipped, as is a whole text that is not a valid JSON
    // object. The truncated case shows that a merge does not stop halfway: its 1.5 for "a" stands
    // complete before the error, yet "a" keeps its old value. The last two rows are the
    // counterpart, where a storable value replaces both text and type.
    const struct {
        const char* text;
        const char* value;
        const char* type;
    } cases[] = {
        {R"({"a": null})", "x", "string"},
        {R"({"a": [1, 2]})", "x", "string"},
        {R"({"a": {"b": 1}})", "x", "string"},
        {"not json", "x", "string"},
        {"", "x", "string"},
        {"null", "x", "string"},
        {"[1, 2]", "x", "string"},
        {"42", "x", "string"},
        {R"({"a": 1.5, "b": 2)", "x", "string"}, // truncated text
        {R"({"a": false})", "0", "bool"},
        {R"({"a": 0.95})", "0.95", "double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Properties store;
        // "a" starts with a value and a type, so a skipped entry shows as both being unchanged;
        // "keep" is never named in the JSON and must survive every merge.
        store.setString("a", "x");
        store.setInt("keep", 3);
        store.mergeJson(c.text);
        EXPECT_EQ(store.find("a")->value(), c.value);
        EXPECT_EQ(store.find("a")->type(), c.type);
        EXPECT_EQ(store.find("keep")->value(), "3");
        EXPECT_EQ(store.find("keep")->type(), "int");
        // "b" occurs inside the nested object and in the truncated text, and must not get into the
        // store from either.
        EXPECT_FALSE(store.has("b"));
    }
}

TEST(PropertiesTest, JsonFormIsFlatWithStringValuesAndMergesBackAsStrings)
{
    Properties store;
    EXPECT_EQ("{}", store.toJson(false)) << "an empty store is still an object";
    // Each of the four setters' types is used once, and not in key order, so the expected list
    // also shows the sorting.
    store.setInt("cpu/count", 4);
    store.setBool("features/wifi", true);
    store.setString("api/gl/features/GL_VERSION", "4.5 Mesa");
    store.setDouble("battery/level", 0.87);

    zo::JsonValue json;
    ASSERT_TRUE(json.fromString(store.toJson(false)));
    ASSERT_TRUE(json.isObject());
    std::vector<std::pair<std::string, std::string>> members;
    for (auto it = json.beginObject(); it != json.endObject(); ++it) {
        // Even 4 and true are written as "4" and "1" in quotes, so the JSON form carries no types.
        ASSERT_TRUE(it.value().isString()) << it.key();
        members.emplace_back(it.key(), it.value().string());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"api/gl/features/GL_VERSION", "4.5 Mesa"},
        {"battery/level", "0.87"},
        {"cpu/count", "4"},
        {"features/wifi", "1"},
    };
    EXPECT_EQ(members, expected);
    EXPECT_EQ(store.toJson(true).find('\n') != std::string::npos, true);

    Properties copy;
    // Merging the indented form shows that it is as readable as the compact one.
    copy.mergeJson(store.toJson(true));
    // Walks the copy in step with the expected members. The check for the end inside the loop
    // catches missing keys, the one after it catches surplus keys, and the type is "string"
    // throughout because the original types were lost in the JSON.
    auto it = copy.iterate("");
    for (const auto& m : expected) {
        ASSERT_FALSE(it.atEnd());
        EXPECT_EQ(it.key(), m.first);
        EXPECT_EQ(it.value().value(), m.second);
        EXPECT_EQ(it.value().type(), "string");
        it.next();
    }
    EXPECT_TRUE(it.atEnd());
}

TEST(PropertiesTest, PrefixIterationFollowsByteOrder)
{
    Properties store;
    // The keys are set out of order, so sorted results cannot come from the order of insertion.
    for (const char* key : {"gpu/2/name", "gpu/10/name", "gpu/1/name", "gpu/count", "cpu/2/name",
                            "cpu/10/name", "display/0/res/x"})
        store.setString(key, key);

    const auto visit = [&](const std::string& prefix) {
        std::vector<std::string> keys;
        for (auto it = store.iterate(prefix); !it.atEnd(); it.next())
            keys.push_back(it.key());
        return keys;
    };
    using Keys = std::vector<std::string>;
    // A prefix is plain text and knows nothing of path parts, so "gpu/1" also covers
    // "gpu/10/name"; a closing slash is needed to mean GPU 1 alone. In byte order "/" comes just
    // before "0", which puts "gpu/1/name" ahead of "gpu/10/name".
    EXPECT_EQ(visit("gpu/1"), (Keys{"gpu/1/name", "gpu/10/name"}));
    EXPECT_EQ(visit("gpu/1/"), (Keys{"gpu/1/name"}));
    // Indexes sort as text, so 10 comes before 2; code that needs numeric order cannot rely on the
    // iteration.
    EXPECT_EQ(visit("gpu/"), (Keys{"gpu/1/name", "gpu/10/name", "gpu/2/name", "gpu/count"}));
    // "fpu" would stand between existing keys, so the search lands on "gpu/1/name" and has to
    // notice at once that it does not match. "zzz" lies behind the last key.
    EXPECT_EQ(visit("fpu"), Keys{});
    EXPECT_EQ(visit("zzz"), Keys{});
    EXPECT_EQ(visit(""), (Keys{"cpu/10/name", "cpu/2/name", "display/0/res/x", "gpu/1/name", "gpu/10/name",
                               "gpu/2/name", "gpu/count"}));
}

TEST(PropertiesTest, IndexedKeys)
{
    // The index goes between the two parts, even when the second part has slashes of its own. It
    // is written as it is, without padding or a range check, so -1 gives "cpu/-1/name".
    EXPECT_EQ(sysinf::makeIndexedKey("display", "res/x", 0), "display/0/res/x");
    EXPECT_EQ(sysinf::makeIndexedKey("cpu", "name", 3), "cpu/3/name");
    EXPECT_EQ(sysinf::makeIndexedKey("cpu", "name", 10), "cpu/10/name");
    EXPECT_EQ(sysinf::makeIndexedKey("cpu", "name", -1), "cpu/-1/name");
}

TEST(PropertiesTest, CopiesAreIndependent)
{
    Properties a;
    a.setInt("x", 1);
    Properties b = a;
    // One change replaces a shared key and the next adds a new one; neither may show in the
    // original.
    b.setInt("x", 2);
    b.setInt("y", 3);
    EXPECT_EQ(a.find("x")->value(), "1");
    EXPECT_FALSE(a.has("y"));
    a = b;
    EXPECT_EQ(a.find("y")->value(), "3");
}

// Qt takes the C locale from the environment; the store's texts must not.
TEST(PropertiesTest, CommaDecimalLocaleChangesNoText)
{
    // Covers the ways a decimal point passes through the store: doubles written as text, a long
    // that a locale could group into thousands, a text parsed on reading, and JSON numbers parsed
    // on merging. The same calls run under both locales.
    const auto fill = [](Properties& s) {
        s.setDouble("battery/level", 0.87);
        s.setDouble("display/0/diagonal", 1234567.0);
        s.setLong("memory/size", 17179869184LL);
        s.setString("x", "2.5");
        s.mergeJson(R"({"y": 0.125, "z": 1e-7})");
    };
    Properties plain;
    fill(plain);
    const std::string plainJson = plain.toJson(false);

    // The call returns a pointer into storage that a later setlocale may overwrite, so the name is
    // copied into a string at once.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    // A default-constructed locale is a copy of the current global one, so it has to be taken
    // before the change.
    const std::locale oldCpp;
    // This comes before the C++ locale on purpose: it fails with a readable message when the
    // locale is not installed, whereas constructing std::locale with an unknown name throws.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is needed (locales-all)";
    std::locale::global(std::locale("de_DE.UTF-8"));

    Properties local;
    fill(local);
    const std::string localJson = local.toJson(false);
    // The readers have to run while the comma locale is active. A parser that followed the locale
    // would stop at the point in "2.5" and give 2.
    const double x = sysinf::getDoubleValue(local, "x");
    const double y = sysinf::getDoubleValue(local, "y");
    // With three significant digits, 1863.02 needs the exponent form, since its exponent 3 is not
    // below the precision; the result is "1.86e+03" with a point.
    const std::string formatted = sysinf::formatGeneral(1863.02, 3);

    // Both locales are put back before the checks, so that later tests run as before. The C locale
    // comes last because setting the global C++ locale can change it as well.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());

    EXPECT_EQ(localJson, plainJson);
    EXPECT_NE(localJson.find("\"0.87\""), std::string::npos);
    // The exponent has at least two digits, so 1e-7 from the JSON is stored as "1e-07".
    EXPECT_NE(localJson.find("\"1e-07\""), std::string::npos);
    EXPECT_DOUBLE_EQ(x, 2.5);
    EXPECT_DOUBLE_EQ(y, 0.125);
    EXPECT_EQ(formatted, "1.86e+03");
}

TEST(PropertiesTest, QueuedSignalsCarryTheStoreByValue)
{
    // Queued signals find their argument types by name, so the type has to be registered first,
    // and under its full name with the namespace.
    const int id = sysinf::registerPropertiesMetaType();
    EXPECT_EQ(QMetaType::type("sysinf::Properties"), id);
    Properties store;
    store.setInt("cpu/count", 2);
    // The store goes into the variant and comes out again as Qt would carry it in a queued call;
    // text and type must both survive, since an int read back as a string would behave differently
    // in the readers.
    const QVariant v = QVariant::fromValue(store);
    const Properties back = v.value<Properties>();
    EXPECT_EQ(back.find("cpu/count")->value(), "2");
    EXPECT_EQ(back.find("cpu/count")->type(), "int");
}

} // namespace
