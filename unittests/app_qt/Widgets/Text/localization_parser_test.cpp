// The localisation table parser on its own: entries, text content, errors
// and the bounds that keep outside tables from driving unbounded work.
#include "Widgets/Text/LocalizationParser.h"

#include "test_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Pairs in a vector keep order and duplicates, both of which the cases check, and a map would lose
// them. The standard strings are UTF-8, to match the byte escapes in the expected values.
Entries entriesOf(const LocalizationTable& table)
{
    Entries entries;
    for (const LocalizationEntry& entry : table.entries)
        entries.emplace_back(entry.key.toStdString(), entry.text.toStdString());
    return entries;
}

// One document and the entries it must give. The label serves both as the printed form and as part
// of the test's name, so it has to be unique in the table.
struct ParseCase {
    const char* what;
    const char* xml;
    Entries expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << caseLabel(c.what);
}

class LocalizationParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LocalizationParserTable, ReadsEntriesInDocumentOrder)
{
    const LocalizationTable table = parseLocalizationXml(QString::fromUtf8(GetParam().xml));
    // Stops here with the parser's own message, which says more than a comparison with an empty
    // list.
    ASSERT_TRUE(table.ok) << table.error.toStdString();
    EXPECT_EQ(entriesOf(table), GetParam().expected);
}

// Child elements of an entry give no entries of their own: their text joins the parent's with no
// separator, so "three" and "four" become "threefour". A piece of pure white space is dropped,
// while the space in "one " stays because it belongs to a piece with other characters. Text
// directly under the root belongs to no entry. The escapes expect UTF-8: &#233; and &#xE9; are the
// same character, C3 A9, and &#x20AC; is E2 82 AC. Markers pass through, as rewriting them is left
// to the dictionary.
INSTANTIATE_TEST_SUITE_P(
    Tables, LocalizationParserTable,
    ::testing::Values(
        ParseCase{"plain",
                  R"(<resources><string name="a">A</string><string name="b">B</string></resources>)",
                  {{"a", "A"}, {"b", "B"}}},
        ParseCase{"any element names",
                  R"(<?xml version="1.0" encoding="utf-8"?><root><entry name="k">v</entry></root>)",
                  {{"k", "v"}}},
        ParseCase{"duplicates all listed",
                  R"(<resources><string name="k">first</string><string name="k">second</string></resources>)",
                  {{"k", "first"}, {"k", "second"}}},
        ParseCase{"nested text concatenated",
                  R"(<r><string name="k">one <b>two</b> three<i><u>four</u></i></string></r>)",
                  {{"k", "one two threefour"}}},
        ParseCase{
            "missing name gives the empty key", R"(<r><string>nameless</string></r>)", {{"", "nameless"}}},
        ParseCase{"entities and CDATA",
                  R"(<r><string name="k">a &lt;b&gt; &amp; <![CDATA[<c> ]]></string></r>)",
                  {{"k", "a <b> & <c> "}}},
        ParseCase{
            "predefined entities and character references",
            R"(<r><string name="&quot;&apos;">&lt;&gt;&amp;&apos;&quot;&#233;&#xE9;&#x20AC;</string></r>)",
            {{"\"'", "<>&'\"\xC3\xA9\xC3\xA9\xE2\x82\xAC"}}},
        ParseCase{"white space between elements dropped",
                  "<r>\n  <string name=\"k\">\n  <b>x</b>\n  </string>\n  text at the top\n</r>",
                  {{"k", "x"}}},
        ParseCase{
            "markers kept", R"(<r><string name="k">%1$s%% and %s</string></r>)", {{"k", "%1$s%% and %s"}}},
        ParseCase{"empty table", "<resources/>", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return caseLabel(info.param.what); });

TEST(LocalizationParser, RefusesMalformedTextWithTheReadersMessage)
{
    // Nothing at all, an unclosed element, text without a root, and a second root. In the last one
    // entry "a" is complete before the error appears, yet the list must be empty: a failed parse
    // hands out no partial table.
    for (const char* xml : {"", "<resources><string name=\"a\">A</resources>", "no xml at all",
                            "<r><string name=\"a\">A</string></r><second/>"}) {
        const LocalizationTable table = parseLocalizationXml(QString::fromUtf8(xml));
        EXPECT_FALSE(table.ok) << xml;
        EXPECT_FALSE(table.error.isEmpty()) << xml;
        EXPECT_TRUE(table.entries.isEmpty()) << xml;
    }
}

TEST(LocalizationParser, BoundsNestingAndEntryCount)
{
    // The innermost of exactly kMaxDepth nested elements is still accepted. The wrapper "w" adds
    // the one level that is too many.
    const int depth = LocalizationLimits::kMaxDepth;
    QString atLimit, pastLimit;
    for (int i = 0; i < depth; ++i)
        atLimit += QStringLiteral("<e name=\"k\">");
    atLimit += QStringLiteral("x");
    for (int i = 0; i < depth; ++i)
        atLimit += QStringLiteral("</e>");
    pastLimit = QStringLiteral("<w>") + atLimit + QStringLiteral("</w>");
    EXPECT_TRUE(parseLocalizationXml(atLimit).ok);
    EXPECT_FALSE(parseLocalizationXml(pastLimit).ok);

    QString many = QStringLiteral("<r>");
    // The loop includes its limit and so writes kMaxEntries + 1 entries. They all share one key,
    // so the bound counts the entries listed and not the distinct keys.
    for (int i = 0; i <= LocalizationLimits::kMaxEntries; ++i)
        many += QStringLiteral("<s name=\"k\">v</s>");
    many += QStringLiteral("</r>");
    const LocalizationTable table = parseLocalizationXml(many);
    // Too many entries refuse the table as a whole; the first kMaxEntries are not kept. An
    // overlong entry, by contrast, is dropped by itself.
    EXPECT_FALSE(table.ok);
    EXPECT_TRUE(table.entries.isEmpty());
}

TEST(LocalizationParser, DropsEntriesLongerThanTheBound)
{
    // Only the over-long entries go; the text is counted across its parts
    // (text, CDATA, entity) and in characters, not bytes.
    const int bound = LocalizationLimits::kMaxEntryLength;
    // Each é is two bytes in UTF-8, so a count in bytes would already put the accepted text past
    // the bound.
    const QString half(bound / 2, QChar(0xe9));
    // The three parts add up to the bound exactly: half, then bound - half - 1 in the CDATA
    // section, then 1 for &amp;, which is five characters in the source but one in the text.
    const QString atBound = half + QStringLiteral("<![CDATA[") +
                            QString(bound - half.size() - 1, QLatin1Char('c')) + QStringLiteral("]]>&amp;");
    const QString pastBound = atBound + QStringLiteral("x");
    const QString longKey(bound + 1, QLatin1Char('k'));
    // Five entries: "a" exactly at the bound, "b" one past it, "c" short, one whose key is a
    // character too long and one whose key just fits.
    const QString xml = QStringLiteral("<r><s name=\"a\">%1</s><s name=\"b\">%2</s><s name=\"c\">one</s>"
                                       "<s name=\"%3\">two</s><s name=\"%4\">three</s></r>")
                            .arg(atBound, pastBound, longKey, longKey.left(bound));

    const LocalizationTable table = parseLocalizationXml(xml);
    ASSERT_TRUE(table.ok) << table.error.toStdString();
    // These are "b", for its text, and the entry with the overlong key.
    EXPECT_EQ(table.dropped, 2);
    ASSERT_EQ(table.entries.size(), 3);
    EXPECT_EQ(table.entries[0].key, QStringLiteral("a"));
    EXPECT_EQ(table.entries[0].text.size(), bound);
    // "c" follows a dropped entry, so a drop does not stop the reading.
    EXPECT_EQ(table.entries[1].key, QStringLiteral("c"));
    // Key and text are measured separately: this key alone fills the bound, and the five
    // characters of "three" on top do no harm.
    EXPECT_EQ(table.entries[2].key, longKey.left(bound));
    EXPECT_EQ(table.entries[2].text, QStringLiteral("three"));
}

// Nothing that could expand is read: a DTD is refused where it stands, so an
// entity it declares never becomes text, and so is any entity reference the
// reader reports (one to an external declaration).
TEST(LocalizationParser, RefusesDtdsAndEntityReferences)
{
    // 4,000 characters referenced 1,000 times: 4,000,000 characters of text.
    QString bomb =
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY e "%1">]><r><s name="k">)").arg(QString(4000, 'x'));
    // Each reference is only three characters long, so the document itself stays small and no
    // limit on its size would catch it.
    for (int i = 0; i < 1000; ++i)
        bomb += QStringLiteral("&e;");
    bomb += QStringLiteral("</s></r>");
    const QString dtd = QStringLiteral("a document type declaration (DTD) is not accepted");
    // The second case declares no entity and is refused as well, so the declaration itself is what
    // counts. The third has a reference in its body too, but reports the DTD, which comes first.
    const struct {
        const char* what;
        QString xml;
        QString error;
    } cases[] = {
        {"internal entity", bomb, dtd},
        {"DTD without entities", QStringLiteral(R"(<!DOCTYPE r><r><s name="k">v</s></r>)"), dtd},
        {"external DTD", QStringLiteral(R"(<!DOCTYPE r SYSTEM "strings.dtd"><r><s name="k">&ext;</s></r>)"),
         dtd},
    };
    for (const auto& c : cases) {
        const LocalizationTable table = parseLocalizationXml(c.xml);
        EXPECT_FALSE(table.ok) << c.what;
        EXPECT_EQ(table.error, c.error) << c.what;
        EXPECT_TRUE(table.entries.isEmpty()) << c.what;
        // The count is reset along with the entries, so a caller that adds up the characters of
        // several tables is not charged for a refused one.
        EXPECT_EQ(table.characters, 0) << c.what;
    }
}

// The kept keys and texts are counted in characters against the caller's
// bound; one more than it refuses the table.
TEST(LocalizationParser, BoundsTheCharactersKept)
{
    // Keys "a" and "bb", texts of 3 and 4 characters (é is one): 10.
    const QString xml = QString::fromUtf8("<r><s name=\"a\">xyz</s><s name=\"bb\">\xC3\xA9&amp;<i>ij</i></s>"
                                          "<s name=\"\">   </s></r>");
    // The sum is 1 + 3 for "a" and 2 + 4 for "bb", whose text is "é&ij". The third entry has an
    // empty key and a text of white space only, so it costs nothing but is still listed.
    const LocalizationTable atBound = parseLocalizationXml(xml, 10);
    ASSERT_TRUE(atBound.ok) << atBound.error.toStdString();
    EXPECT_EQ(atBound.characters, 10);
    EXPECT_EQ(atBound.entries.size(), 3);

    // One less than needed: the bound is inclusive, and passing it loses the whole table, even the
    // entries that fitted.
    const LocalizationTable past = parseLocalizationXml(xml, 9);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.error, QStringLiteral("keys and texts of more than 9 characters"));
    EXPECT_TRUE(past.entries.isEmpty());
    EXPECT_EQ(past.characters, 0);
}

TEST(LocalizationParser, StopsExpandingNestedEntities)
{
    // Ten levels of ten references each would expand to 10^10 characters.
    QString xml = QStringLiteral("<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxx\">");
    // e0 holds 10 characters and every further level multiplies by ten, so e1 stands for 100 and
    // e9 for 10 * 10^9.
    for (int level = 1; level < 10; ++level) {
        QString refs;
        for (int i = 0; i < 10; ++i)
            refs += QStringLiteral("&e%1;").arg(level - 1);
        // The level is filled in first and the references second. They hold no percent sign, so
        // the chained calls cannot mix up the markers.
        xml += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(level).arg(refs);
    }
    xml += QStringLiteral("]><r><s name=\"k\">&e9;</s></r>");

    const LocalizationTable table = parseLocalizationXml(xml);
    // Reaching this line at all is part of the test, since a full expansion would not fit in
    // ordinary memory.
    EXPECT_FALSE(table.ok);
    EXPECT_TRUE(table.entries.isEmpty());
}

} // namespace
