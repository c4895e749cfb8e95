// The page reader on its own: the page's values, the code's initialisers,
// references, and values spread over constants.
#include "page_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using pagecheck::Value;

// Checks the page reader through tests that feed short literal texts to the pagecheck functions
// and compare the results with expectations written beside them. The tests share only kMi, which
// is 2^20 in the 128-bit Value type. In the table-driven tests std::nullopt marks a text that must
// be refused, so presence is compared first and the number second. Numbers are compared as text
// through pagecheck::toString, which gives a failure message readable digits for an __int128.
constexpr Value kMi = Value(1) << 20;

TEST(PageCheck, ReadsThePagesValues)
{
    // A comma belongs to a number only when groups of exactly three digits follow: "16,384" is
    // 16384, but "12,34" stops at 12 and "1,0000" at 1. An operator counts only when a value comes
    // after it, so "2 GiB - 1" is 2147483647 while "5 + the count" stays 5. "0.6 s" must be
    // refused, not read as 0.
    const struct {
        const char* text;
        std::optional<Value> value;
    } cases[] = {
        {"4 MiB", 4 * kMi},
        {"256 KiB", 256 * 1024},
        {"2^20", kMi},
        {"2^53", Value(1) << 53},
        {"16,384", 16384},
        {"500,000,000", 500000000},
        {"2 GiB - 1", (Value(2) << 30) - 1},
        {"64 x 2^20", 64 * kMi},
        {"4 Gi elements", Value(4) << 30},
        {"8,192 a side", 8192},
        {"4,096 each", 4096},
        {"5 + the count", 5},
        {"16 (+ 1)", 16},
        {"1,280 x 720", 1280 * 720},
        {"1,0000", 1},
        {"12,34", 12},
        {"–", std::nullopt},
        {"none", std::nullopt},
        {"linear in the bytes", std::nullopt},
        {"0.6 s", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Value> value = pagecheck::pageValue(c.text);
        EXPECT_EQ(value.has_value(), c.value.has_value()) << c.text;
        // Both sides must hold a value before either is dereferenced; a mismatch has already been
        // reported by the check above.
        if (value && c.value) {
            EXPECT_EQ(pagecheck::toString(*value), pagecheck::toString(*c.value)) << c.text;
        }
    }
}

TEST(PageCheck, EvaluatesInitialisersOrSaysWhyNot)
{
    // Knows the bare name kBase only, so the "Widget::kBase" case passes only if the evaluator
    // strips the qualifier before it asks.
    const pagecheck::Lookup lookup = [](const std::string& name) -> std::optional<Value> {
        if (name == "kBase")
            return 1024;
        return std::nullopt;
    };
    // "Widget::kBase / 2 + 3 % 2" checks precedence: 1024 / 2 is 512, 3 % 2 is 1, together 513.
    // "(1 << 31) - 1" needs arithmetic wider than a 32-bit int. A floating literal passes when it
    // is whole, so "1.5" is refused, as are the incomplete "4 *" and the leftover operand in "4
    // 4".
    const struct {
        const char* initialiser;
        std::optional<Value> value;
    } cases[] = {
        {"4 * 1024 * 1024", 4 * kMi},
        {"1u << 20", kMi},
        {"std::size_t{1} << 26", Value(1) << 26},
        {"int64_t(256) << 20", 256 * kMi},
        {"static_cast<qint64>(8) << 20", 8 * kMi},
        {"(8u << 20)", 8 * kMi},
        {"500LL * 1000 * 1000", 500000000},
        {"1'000'000", 1000000},
        {"0x7fffffff", 0x7fffffff},
        {"9007199254740992.0", Value(1) << 53},
        {"(1 << 31) - 1", (Value(1) << 31) - 1},
        {"kBase * 4", 4096},
        {"Widget::kBase / 2 + 3 % 2", 513},
        {"-1", -1},
        {"std::numeric_limits<int>::max()", std::nullopt},
        {"sizeof(int)", std::nullopt},
        {"1.5", std::nullopt},
        {"kUnknown", std::nullopt},
        {"4 *", std::nullopt},
        {"4 4", std::nullopt},
    };
    for (const auto& c : cases) {
        const pagecheck::Evaluation result = pagecheck::evaluate(c.initialiser, lookup);
        EXPECT_EQ(result.value.has_value(), c.value.has_value()) << c.initialiser << ": " << result.error;
        if (result.value && c.value) {
            EXPECT_EQ(pagecheck::toString(*result.value), pagecheck::toString(*c.value)) << c.initialiser;
        }
        // A refusal has to quote the whole initialiser in its error, so that the reader of a
        // failure can find the constant concerned.
        if (!c.value) {
            EXPECT_NE(result.error.find(c.initialiser), std::string::npos) << result.error;
        }
    }
}

TEST(PageCheck, FindsTheInitialisersOfAConstant)
{
    // Besides two plain declarations, the sample holds a comparison with kMaxKept that must not
    // count as an initialiser, and a declaration broken after "=" with a comment behind the
    // semicolon.
    const std::string cpp = "class A {\n"
                            "    static constexpr qint64 kMaxFileBytes = 256 * 1024;\n"
                            "    static const int kMaxKept{256};\n"
                            "    bool same = n == kMaxKept;\n"
                            "};\n"
                            "constexpr std::size_t kSplit =\n    std::size_t{1} << 26; // a comment\n";
    EXPECT_EQ(pagecheck::initialisersOf(cpp, "kMaxFileBytes", false), std::vector<std::string>{"256 * 1024"});
    EXPECT_EQ(pagecheck::initialisersOf(cpp, "kMaxKept", false), std::vector<std::string>{"256"});
    EXPECT_EQ(pagecheck::initialisersOf(cpp, "kSplit", false),
              std::vector<std::string>{"std::size_t{1} << 26"});
    // kMax is merely the start of two declared names, so a search that matched prefixes would fail
    // here.
    EXPECT_TRUE(pagecheck::initialisersOf(cpp, "kMax", false).empty());

    // Covers a trailing comment, a type annotation between name and "=", and an "==" that is no
    // assignment.
    const std::string python = "MAX_LABEL_BYTES = 256  # bytes\nMAX_STEM: int = 64\nif MAX_STEM == 3:\n";
    EXPECT_EQ(pagecheck::initialisersOf(python, "MAX_LABEL_BYTES", true), std::vector<std::string>{"256"});
    EXPECT_EQ(pagecheck::initialisersOf(python, "MAX_STEM", true), std::vector<std::string>{"64"});
}

TEST(PageCheck, ReadsReferencesAndTableRows)
{
    // The text in brackets and the call `Refusal()` must be dropped, while the plain identifier
    // `limit` stays as a reference without a file.
    const std::vector<pagecheck::Reference> references =
        pagecheck::referencesIn("`DatabaseManager.h:kMaxFileBytes` (the whole file); `kMaxValueBytes`, "
                                "`zo/json.h:JsonValue::kMaxDepth`, "
                                "`png.cpp` decoded, `[<n> bytes cut]`, `Refusal()`, `limit`");
    const std::vector<std::pair<std::string, std::string>> expected = {{"DatabaseManager.h", "kMaxFileBytes"},
                                                                       {"", "kMaxValueBytes"},
                                                                       {"zo/json.h", "JsonValue::kMaxDepth"},
                                                                       {"png.cpp", ""},
                                                                       {"", "limit"}};
    // Stops the test on a wrong count, because the loop below indexes references up to the
    // expected size.
    ASSERT_EQ(references.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(references[i].file, expected[i].first);
        EXPECT_EQ(references[i].symbol, expected[i].second);
    }
    // The file's extension decides which spelling is a constant: the k form in a header, capitals
    // in a Python file, and neither in the other's place.
    EXPECT_TRUE(pagecheck::isConstant("Class::kMaxDepth", "a.h"));
    EXPECT_FALSE(pagecheck::isConstant("SQLITE_LIMIT_LENGTH", "a.h"));
    EXPECT_TRUE(pagecheck::isConstant("MAX_LABEL_BYTES", "gen.py"));
    EXPECT_FALSE(pagecheck::isConstant("kMaxTextBytes", "gen.py"));

    const std::string page = "# Title\n\n"
                             "| Reader | Bound | Constant | Value | Shipped |\n"
                             "|---|---|---|---|---|\n"
                             "| **A** `x/y` | bytes | `a.h:kOne` | 1 | – |\n"
                             "| | counts | `kTwo` | 2 | – |\n"
                             "\n| Other | table |\n|---|---|\n| 1 | 2 |\n";
    const std::vector<pagecheck::Row> rows = pagecheck::tableRows(page);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].line, 5);
    // An empty first column inherits the reader of the row above, while readerCell stays empty to
    // show that it was inherited.
    EXPECT_EQ(rows[1].reader, "**A** `x/y`");
    EXPECT_TRUE(rows[1].readerCell.empty());
    EXPECT_EQ(rows[1].constantCell, "`kTwo`");
    EXPECT_EQ(rows[1].valueCell, "2");
    EXPECT_EQ(pagecheck::pathsIn("`compare/a.sqlite`, `x/y` (`:/z`, `s/*.xml`, `a.h`)"),
              (std::vector<std::string>{"compare/a.sqlite", "x/y", "a.h"}));
}

TEST(PageCheck, SpreadsValuesOverConstants)
{
    // Joins valueItems and spread, and turns an empty result into the single text "none", which no
    // number can produce.
    auto spread = [](const std::string& cell, std::size_t count) {
        std::vector<std::string> out;
        const auto values = pagecheck::spread(pagecheck::valueItems(cell), count);
        if (!values)
            return std::vector<std::string>{"none"};
        for (Value v : *values)
            out.push_back(pagecheck::toString(v));
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(spread("4 MiB; 4,096; 256", 3), (Texts{"4194304", "4096", "256"}));
    // Three plain values leave three of the six constants, so "4,096 each" is repeated three times
    // at its own place in the order.
    EXPECT_EQ(spread("16,384, 16,384; 4,096 each; 256", 6),
              (Texts{"16384", "16384", "4096", "4096", "4096", "256"}));
    EXPECT_EQ(spread("2^20 tokens, 2^26 characters; 128", 3), (Texts{"1048576", "67108864", "128"}));
    // Remarks use up no constant, so 64 alone fills the single place.
    EXPECT_EQ(spread("–; none; 64", 1), (Texts{"64"}));
    // Too few and too many values are both refused; nothing is padded or cut off.
    EXPECT_EQ(spread("1; 2", 3), (Texts{"none"}));
    EXPECT_EQ(spread("1; 2; 3", 2), (Texts{"none"}));
}

} // namespace
