// The scene-script language of the video-processing test: tokens, values,
// the session's evaluation loop, the control commands and the bounds that
// keep a downloaded script from crashing or hanging the test.

#include <ocl_videofilter/script_session.h>
#include "videofilter_script_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

using vftest::held;
using vftest::Script;

} // namespace

// Feeds short script sources through tokenizer and session and compares tokens, values and printed
// text with tables. A source is cut into tokens, which the session evaluates into a list of
// Variants; commands take their arguments by evaluating the tokens that follow, and problems are
// printed to stdout instead of thrown. Script bundles a registry with a session and captures that
// output; a run without a place for the text also expects that nothing was printed. Variables and
// functions last from run to run within one Script, while the budget starts anew with each run.
TEST(VideofilterTokens, SplitAtBlanksKeepingQuotedTexts)
{
    // Quote marks stay part of the token, and a quote in the middle of a word starts a new one:
    // x"in gives x and then the quoted text. A carriage return outside quotes is dropped without
    // splitting, so ab\rcd becomes abcd, but inside quotes it is kept. A quote that is never
    // closed counts as an ordinary character, and the rest is split at blanks.
    const struct {
        std::string source;
        Tokens tokens;
    } cases[] = {
        {"#createNode $node \"a  b\"", {"#createNode", "$node", "\"a  b\""}},
        {"a\t\tb\n\n   c \t\n", {"a", "b", "c"}},
        {"ab\rcd \r\n e", {"abcd", "e"}},
        {"a \"b c", {"a", "\"b", "c"}},
        {"x\"in \r\n side\"y \"\"", {"x", "\"in \r\n side\"", "y", "\"\""}},
        {"", {}},
        {" \n\t ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenizeScript(c.source), c.tokens) << c.source;
    // Empty fields are kept, so the result has one entry more than there are separators: three
    // commas give four entries, and an empty text gives one empty entry.
    EXPECT_EQ(splitString("a,,b,", ','), (Tokens{"a", "", "b", ""}));
    EXPECT_EQ(splitString("", ','), (Tokens{""}));
}

// Cutting stops after the token that passes a limit, so a source far larger
// than a budget never becomes more tokens than the budget can read.
TEST(VideofilterTokens, CuttingStopsPastTheLimits)
{
    // The token that passes the limit is still returned, so a reader can tell a source that was
    // cut from one that just fits: limit 2 gives three tokens for five words, but two for two. The
    // character limit counts quote marks too: ab and "cd" make 2 + 4 = 6, which passes 4, so ef is
    // not cut.
    const struct {
        std::string source;
        std::size_t maxTokens;
        std::size_t maxCharacters;
        Tokens tokens;
    } cases[] = {
        {"a b c d e", 2, SIZE_MAX, {"a", "b", "c"}},      {"a b", 2, SIZE_MAX, {"a", "b"}},
        {"a \"b c\" d e", 1, SIZE_MAX, {"a", "\"b c\""}}, {"ab cd ef gh", SIZE_MAX, 3, {"ab", "cd"}},
        {"ab \"cd\" ef", SIZE_MAX, 4, {"ab", "\"cd\""}},  {"a b", 0, SIZE_MAX, {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenizeScript(c.source, c.maxTokens, c.maxCharacters), c.tokens) << c.source;
    // The leading blanks alone exceed a megabyte, yet they yield no token and do not use up the
    // limit of 1. The long word is the first token, y passes the limit, and z is never cut.
    const std::string huge = std::string(1 << 20, ' ') + std::string(1 << 20, 'x') + " y z";
    EXPECT_EQ(tokenizeScript(huge, 1, SIZE_MAX), (Tokens{std::string(1 << 20, 'x'), "y"}));
}

TEST(VideofilterValues, OneTokenOrGroupGivesOneValue)
{
    // The first element sets an array's type and the others are converted to it; an array that is
    // empty or starts with a bool or another array becomes the bool false. A number is read from
    // its leading part: 12abc gives 12, and 1e3 gives 1 because without a dot it is read as an
    // int. Any other unknown word becomes 0, as a float if it contains a dot.
    const struct {
        std::string source;
        std::function<void(const Variant&)> check;
    } cases[] = {
        {"[ 1 2.7 3 ]",
         [](const Variant& v) {
             // The first element is an int, so 2.7 is cut to 2, not rounded to 3.
             EXPECT_EQ(held<std::vector<int>>(v), (std::vector<int>{1, 2, 3}));
         }},
        {"[ 1.5 2 ]",
         [](const Variant& v) {
             EXPECT_EQ(held<std::vector<float>>(v), (std::vector<float>{1.5f, 2.0f}));
         }},
        {"[ \"a text\" 3 ]",
         [](const Variant& v) {
             EXPECT_TRUE(isStringVectorVariant(v));
             // A number has no conversion to text, so it leaves an empty string in its place and
             // the array keeps its length.
             EXPECT_EQ(held<std::vector<std::string>>(v), (Tokens{"a text", ""}));
         }},
        {"[ true 1 ]", [](const Variant& v) { EXPECT_FALSE(held<bool>(v)); }},
        {"[ ]", [](const Variant& v) { EXPECT_FALSE(held<bool>(v)); }},
        {"[ [ 1 ] 2 ]", [](const Variant& v) { EXPECT_FALSE(held<bool>(v)); }},
        {"{ a { b } c }",
         [](const Variant& v) {
             ScriptFunction* f = held<ScriptFunction*>(v);
             ASSERT_NE(f, nullptr);
             // The outer braces are removed and the inner ones kept as plain tokens; the body is
             // not evaluated until something runs it.
             EXPECT_EQ(f->tokens, (Tokens{"a", "{", "b", "}", "c"}));
             EXPECT_EQ(f->cursor, 0u);
         }},
        {"\"two  words\"", [](const Variant& v) { EXPECT_EQ(held<std::string>(v), "two  words"); }},
        {"\"\"", [](const Variant& v) { EXPECT_EQ(held<std::string>(v), ""); }},
        {"12abc", [](const Variant& v) { EXPECT_EQ(held<int>(v), 12); }},
        {"1e3", [](const Variant& v) { EXPECT_EQ(held<int>(v), 1); }},
        {".5", [](const Variant& v) { EXPECT_EQ(held<float>(v), 0.5f); }},
        {"-4", [](const Variant& v) { EXPECT_EQ(held<int>(v), -4); }},
        {"-", [](const Variant& v) { EXPECT_EQ(held<ScriptOperation>(v).code, 1); }},
        {">=", [](const Variant& v) { EXPECT_EQ(held<ScriptOperation>(v).code, 8); }},
        {"true", [](const Variant& v) { EXPECT_TRUE(held<bool>(v)); }},
        {"flase", [](const Variant& v) { EXPECT_EQ(held<int>(v), 0); }},
        {"x.y", [](const Variant& v) { EXPECT_EQ(held<float>(v), 0.0f); }},
        {"]", [](const Variant& v) { EXPECT_TRUE(v.holds<EndOfArray>()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Script script;
        // one() expects exactly one value and no printed text, so the odd spellings in the table
        // must also pass without a parse error.
        c.check(script.one(c.source));
    }
}

TEST(VideofilterValues, UnsetVariableIsEmptyAndDefinedAfterwards)
{
    Script script;
    EXPECT_FALSE(script.session.hasVariable("never"));
    // Reading an unset variable is no error: it yields an empty Variant and creates the entry,
    // which is why hasVariable() changes its answer.
    EXPECT_TRUE(script.one("$never").empty());
    EXPECT_TRUE(script.session.hasVariable("never"));

    script.session.variable("list") = makeVariant(std::vector<int>{4, 5});
    EXPECT_EQ(held<std::vector<int>>(script.one("$list")), (std::vector<int>{4, 5}));
    // A variable inside an array counts as one element. Its list is not spliced in, and since a
    // list has no float value it becomes 0.
    EXPECT_EQ(held<std::vector<float>>(script.one("[ 1.5 $list ]")), (std::vector<float>{1.5f, 0.0f}));
}

TEST(VideofilterValues, NumbersIgnoreACommaDecimalLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is installed";
    // Both locales are switched, since C number functions follow the one and C++ streams the
    // other. With a comma as decimal sign, a parser that follows the locale would stop at the dot
    // and read 2.
    const std::locale oldCpp = std::locale::global(std::locale("de_DE.UTF-8"));
    Script script;
    const Variant value = script.one("2.5");
    std::locale::global(oldCpp);
    // Restored last, because setting a named global C++ locale also changes the C locale. Both are
    // back before the check, so a failure does not carry over into other tests.
    std::setlocale(LC_ALL, oldC.c_str());
    EXPECT_EQ(held<float>(value), 2.5f);
}

TEST(VideofilterValues, ConversionsAndCopies)
{
    EXPECT_EQ(variantToInt(makeVariant<float>(-2.9f)), -2);
    EXPECT_EQ(variantToInt(makeVariant<float>(NAN)), 0);
    // Out of range values are clamped and NaN becomes 0, since a plain cast of either to int is
    // undefined in C++.
    EXPECT_EQ(variantToInt(makeVariant<float>(1e20f)), std::numeric_limits<int>::max());
    // Conversions exist only between certain types, and the rest give the target's zero value: a
    // bool is not a number, a float is not a condition, and an int is not a text.
    EXPECT_EQ(variantToInt(makeVariant<bool>(true)), 0);
    EXPECT_EQ(variantToFloat(makeVariant<int>(3)), 3.0f);
    EXPECT_TRUE(variantToBool(makeVariant<int>(-1)));
    EXPECT_FALSE(variantToBool(makeVariant<float>(1.0f)));
    EXPECT_EQ(variantToString(makeVariant<int>(1)), "");

    Variant text = makeVariant<std::string>("abc");
    Variant copy = text;
    text = Variant();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(held<std::string>(copy), "abc");
    // Assigning a value to itself must not release the held text before it is copied.
    copy = copy;
    EXPECT_EQ(held<std::string>(copy), "abc");
}

TEST(VideofilterSession, EvaluationOrderAndControlCommands)
{
    // A good #if leaves its condition first and then the values of the chosen block. After a wrong
    // argument the command leaves no value, but the arguments it read are gone: #call 5 6 leaves
    // only 6. A misspelt command is skipped alone, so its arguments remain as plain values. Int
    // sums and products wrap, so 65536 * 65536, which is 2 to the power 32, gives 0, while the two
    // divisions that have no int result are reported.
    const struct {
        std::string name;
        std::string source;
        std::vector<std::string> values; // a compact spelling of each value
        std::string printed;
    } cases[] = {
        {"empty source", "", {}, ""},
        {"if true runs the first block", "#if true { 1 2 } { 3 }", {"bool 1", "int 1", "int 2"}, ""},
        {"if false runs the second block", "#if false { 1 2 } { 3 }", {"bool 1", "int 3"}, ""},
        {"if with an int condition runs neither block",
         "#if 1 { 1 } { 2 } 4",
         {"int 4"},
         "parse error call 1th parameter type must be boolean\n"},
        {"if without blocks",
         "#if true 1 2",
         {},
         "parse error call 2nd parameter type must be ScriptFunction*\n"},
        {"call of a non-function",
         "#call 5 6",
         {"int 6"},
         "parse error call 1th parameter type must be ScriptFunction*\n"},
        {"misspelt command", "#compaer 1 2", {"int 1", "int 2"}, "parse error invalid command: compaer\n"},
        {"compare 7 / 2", "#compare 7 / 2", {"int 3"}, ""},
        {"compare -7 / 2 truncates", "#compare -7 / 2", {"int -3"}, ""},
        {"compare mixes int and float",
         "#compare 7 < 2.5",
         {},
         "parse error the 1th and 3rd parameter type must be same (int or float)\n"},
        {"compare floats", "#compare 1.5 + 1.5", {"float 3"}, ""},
        {"compare ints equal", "#compare 2 == 2", {"bool 1"}, ""},
        {"compare ints",
         "#compare 2 >= 3 #compare 2 <= 3 #compare 6 * 7 #compare 6 - 7",
         {"bool 0", "bool 1", "int 42", "int -1"},
         ""},
        {"compare without operator",
         "#compare 1 2 3",
         {},
         "parse error call 2nd parameter type must be ScriptOperation\n"},
        {"sum wraps in 32 bits", "#compare 2147483647 + 1", {"int -2147483648"}, ""},
        {"product wraps in 32 bits", "#compare 65536 * 65536", {"int 0"}, ""},
        {"NaN compares false",
         "#compare #compare 0.0 / 0.0 < 1.0 #compare #compare 0.0 / 0.0 == #compare 0.0 / 0.0 "
         "#compare #compare 0.0 / 0.0 >= 1.0",
         {"bool 0", "bool 0", "bool 0"},
         ""},
        {"division by zero", "#compare 1 / 0 5", {"int 5"}, "parse error integer division by zero\n"},
        {"smallest int by -1",
         "#compare #compare -2147483647 - 1 / -1",
         {},
         "parse error integer division overflows\n"},
        {"float division by zero follows IEEE", "#compare 1.0 / 0.0", {"float inf"}, ""},
        {"unclosed block ends silently", "1 { 2 3", {"int 1"}, ""},
        {"unclosed array ends silently", "1 [ 2 3", {"int 1"}, ""},
        {"arguments missing at the end", "#compare 1 +", {}, ""},
    };
    const auto spell = [](const Variant& v) -> std::string {
        if (const int* i = v.get<int>())
            return "int " + std::to_string(*i);
        // Floats are spelt by their whole part, so 3.0 reads as float 3; a case whose result has a
        // fraction would need another spelling. Infinity has no whole part and is told apart
        // first.
        if (const float* f = v.get<float>())
            return std::isinf(*f) ? "float inf" : "float " + std::to_string(truncateToInt(*f));
        if (const bool* b = v.get<bool>())
            return "bool " + std::to_string(*b);
        if (v.holds<ScriptFunction*>())
            return "function";
        return "other";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        std::string printed;
        std::vector<std::string> spelt;
        for (const Variant& v : script.run(c.source, &printed))
            spelt.push_back(spell(v));
        EXPECT_EQ(spelt, c.values);
        EXPECT_EQ(printed, c.printed);
        // Checked after the failing cases too: no error may leave a function on the call stack.
        EXPECT_EQ(script.session.callDepth(), 0u);
    }
}

TEST(VideofilterSession, CalledFunctionYieldsItsBodyBetweenTheCallAndWhatFollows)
{
    Script script;
    // The function is made in one run and used in later ones, so it must live as long as the
    // session and not just for the run that created it.
    ScriptFunction* f = held<ScriptFunction*>(script.one("{ 1 #compare 2 + 3 }"));
    script.session.variable("f") = makeVariant(f);

    const std::vector<Variant> values = script.run("#call $f 7");
    ASSERT_EQ(values.size(), 4u);
    // #call leaves the function itself as its value, and only then do the body's values follow:
    // the function, 1, 2 + 3 = 5, and the caller's 7.
    EXPECT_EQ(held<ScriptFunction*>(values[0]), f);
    EXPECT_EQ(held<int>(values[1]), 1);
    EXPECT_EQ(held<int>(values[2]), 5);
    EXPECT_EQ(held<int>(values[3]), 7);
    // The cursor is rewound when the body ends; left at the end, the next call would find no
    // tokens.
    EXPECT_EQ(f->cursor, 0u);

    // Called again, it starts from its first token.
    EXPECT_EQ(script.run("#call $f").size(), 3u);
}

TEST(VideofilterSession, ArgumentsRunOnFromACalledFunctionIntoItsCaller)
{
    Script script;
    // The body stops in the middle of a #compare. Its missing right side is taken from the tokens
    // after the call, so 40 + 2 gives 42 and only 9 is left for the caller.
    script.session.variable("half") = script.one("{ #compare 40 + }");
    const std::vector<Variant> values = script.run("#call $half 2 9");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].holds<ScriptFunction*>());
    EXPECT_EQ(held<int>(values[1]), 42);
    EXPECT_EQ(held<int>(values[2]), 9);
}

TEST(VideofilterSession, BudgetStopsASelfCallingFunction)
{
    Script script;
    // The body names $loop before that variable is set. This works because a body is stored as
    // tokens and looks up its variables only when it runs.
    ScriptFunction* loop = held<ScriptFunction*>(script.one("{ #call $loop }"));
    script.session.variable("loop") = makeVariant(loop);

    std::string printed;
    script.run("#call $loop", &printed);
    EXPECT_EQ(printed.rfind("parse error ", 0), 0u) << printed;
    // One newline means a single error, although many calls are open when the run stops.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(script.session.callDepth(), 0u);
    // Stopping early must also rewind the function, or a later call would start in the middle of
    // its body.
    EXPECT_EQ(loop->cursor, 0u);

    // The next run has its own budget.
    EXPECT_EQ(held<int>(script.one("3")), 3);
}

// A source longer than the budget runs as far as before: up to the budget,
// then one parse error.
TEST(VideofilterSession, ASourceBeyondTheBudgetStopsAtTheBudget)
{
    Script script;
    ScriptSession::Budget budget;
    budget.tokens = 5;
    script.session.setBudget(budget);
    std::string printed;
    const std::vector<Variant> values = script.run("1 2 3 4 5 6 7 8 9", &printed);
    // Tokens one to five are evaluated and their values kept; reading the sixth ends the run.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(held<int>(values[4]), 5);
    EXPECT_EQ(printed.rfind("parse error ", 0), 0u) << printed;
    EXPECT_TRUE(script.session.budgetExhausted());
    // Exactly five tokens still fit the budget. The flag left by the run before is cleared, and
    // tokensRead() counts this run alone.
    EXPECT_EQ(script.run("1 2 3 4 5").size(), 5u);
    EXPECT_FALSE(script.session.budgetExhausted());
    EXPECT_EQ(script.session.tokensRead(), 5u);
}

TEST(VideofilterSession, BudgetCountsCharactersToo)
{
    Script script;
    ScriptSession::Budget budget;
    budget.characters = 1000;
    script.session.setBudget(budget);
    std::string printed;
    // The first text fits into 1000 characters, but the second brings the sum past 1200. Only the
    // first value remains, and the 1 behind them is never read.
    EXPECT_EQ(
        script.run("\"" + std::string(600, 'x') + "\" \"" + std::string(600, 'y') + "\" 1", &printed).size(),
        1u);
    EXPECT_EQ(printed.rfind("parse error ", 0), 0u) << printed;
}

TEST(VideofilterSession, NestingIsCappedWithOneErrorPerValue)
{
    const std::string deep = std::string(100000, '[');
    std::string source;
    // The blanks matter: without them the brackets would form one long token and nothing would
    // nest.
    for (char c : deep) {
        source += c;
        source += ' ';
    }
    Script script;
    std::string printed;
    EXPECT_TRUE(script.run(source + " 5", &printed).size() <= 1u);
    // The depth cap has to act before the recursion uses up the native stack, which 100000 levels
    // could do.
    EXPECT_NE(printed.find("parse error values nest deeper than 128 levels\n"), std::string::npos);

    std::string commands;
    // Each #call evaluates the next token as its argument, so a row of commands nests just like
    // brackets and must meet the same cap.
    for (int i = 0; i < 50000; ++i)
        commands += "#call ";
    script.run(commands, &printed);
    EXPECT_NE(printed.find("parse error values nest deeper than"), std::string::npos);
}

TEST(VideofilterSession, RegistryKeepsTheFirstCommandOfAKeyword)
{
    struct Seven : Command {
        const char* name() const override { return "compare"; }
        Variant& execute(Variant& result, ScriptSession&) override { return result = makeVariant<int>(7); }
    };
    Script script;
    // The registry already knows compare, so this second command with the same keyword must not
    // replace it: 1 + 1 still gives 2 and not 7.
    script.registry.add(new Seven);
    EXPECT_EQ(held<int>(script.one("#compare 1 + 1")), 2);
    EXPECT_NE(script.registry.find("call"), nullptr);
    // Keywords are matched with their case, and an unknown one gives a null pointer.
    EXPECT_EQ(script.registry.find("Call"), nullptr);
}
