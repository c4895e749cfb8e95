/*
 * Checks the small runtime library the other modules build on: text formatting, JSON values,
 * number reading, logging, the register of unfinished work and an owning pointer. Most tests build
 * a value or object and compare its text or state with a fixed expectation. The logger and the
 * register are also reached from a separately loaded module, which must end up in the host's own
 * instances. Some tests change state of the whole process, namely the locale and the time zone,
 * and have to restore it before they return, or later tests would run under it.
 */
#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>
#include <zo/scoped_ptr.h>
#include <zo/strings.h>
#include <zo/unfinished.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <locale>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(FormatStrHelper, ReplacesMarkersInOrder)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    // Arguments fill the markers from left to right, whichever letter the marker has: a bool
    // prints as 1 or 0 for both %s and %d. A marker without an argument stays in the text, an
    // argument without a marker is dropped, and a lone percent sign is ordinary text.
    const Case cases[] = {
        {"no markers", zo::format::str("no markers")},
        {"a=1 b=x", zo::format::str("a=%s b=%s", 1, "x")},
        {"bool 1 0", zo::format::str("bool %s %d", true, false)},
        {"left %s", zo::format::str("left %s")},
        {"extra", zo::format::str("extra", 5)},
        {"100%", zo::format::str("100%")},
        {"-3 2.5", (zo::FormatStrHelper("%d %s") % -3 % 2.5).run()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.actual);
}

TEST(FormatStrHelper, NumbersIgnoreTheUsersLocale)
{
    // Keeps the locale found at the start, so both ways out of the test can put it back.
    const std::locale old = std::locale::global(std::locale::classic());
    try {
        // The constructor throws when the system lacks the locale. Installing a named locale
        // globally also sets the C library's, so stream and printf formatting are both affected.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        // Must come before FAIL, which returns from the test at once.
        std::locale::global(old);
        FAIL() << "de_DE.UTF-8 locale not installed (package locales-all)";
    }
    // Runs while the German locale is in force, where a number formatted by the user's rules would
    // read 1,5.
    EXPECT_EQ("1.5", zo::format::str("%s", 1.5));
    std::locale::global(old);
}

TEST(JsonValue, BuildsObjectsInMemberOrderAndReadsBack)
{
    // Indexing a fresh value with a key turns it into an object and adds the member. The keys are
    // deliberately not in alphabetical order, so a sorted container would give different text.
    zo::JsonValue v;
    v["zeta"] = 1;
    v["alpha"] = "text";
    v["mid"] = true;
    v["list"].resize(2);
    v["list"][size_t(0)] = 2.5;
    v["list"][size_t(1)] = zo::JsonValue();
    EXPECT_EQ(R"({"zeta":1,"alpha":"text","mid":true,"list":[2.5,null]})", v.toString());

    zo::JsonValue back;
    ASSERT_TRUE(back.fromString(v.toString()));
    EXPECT_EQ(v, back);
    std::vector<std::string> keys;
    // The order must survive parsing too, not only writing.
    for (auto it = back.beginObject(); it != back.endObject(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid", "list"}), keys);
}

// An empty object and an empty array must stay distinct from a value never set, which is null.
TEST(JsonValue, EmptyContainersAreWrittenAsSuch)
{
    EXPECT_EQ("{}", zo::JsonValue::object().toString());
    EXPECT_EQ("[]", zo::JsonValue::array().toString());
    EXPECT_EQ("null", zo::JsonValue().toString());
}

TEST(JsonValue, ConstLookupsGiveNullAndDefaults)
{
    zo::JsonValue v;
    v["n"] = 3;
    // The const reference selects the lookups that cannot add members; on the non-const value,
    // indexing would create them.
    const zo::JsonValue& c = v;
    EXPECT_TRUE(c["missing"].isNull());
    EXPECT_TRUE(c.find("missing").isNull());
    EXPECT_TRUE(c[size_t(4)].isNull());
    // The value is an object with one member, yet its size is 0: members are not counted as
    // elements.
    EXPECT_EQ(0u, c.size());
    // The default is for a missing or unsuitable value. The number 3 is returned as it is, but
    // asked for as a string or a boolean it yields the default.
    EXPECT_EQ(3.0, c["n"].numberD(-1));
    EXPECT_EQ("d", c["n"].stringD("d"));
    EXPECT_TRUE(c["n"].booleanD(true));
    EXPECT_FALSE(v.hasMember("missing")); // the const lookup added nothing
}

TEST(JsonValue, ParseFailuresFollowThePolicy)
{
    zo::JsonValue v;
    // Starts with a value, so that the null check below shows a failed parse clears what was there
    // before.
    v = 5;
    zo::Result result;
    EXPECT_FALSE(v.fromString("{broken", result));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.message().empty());
    EXPECT_TRUE(v.isNull());

    // The result passed in decides how a failure is reported: an ordinary one records it, this
    // shared one makes the call throw. Empty text is a parse error as well.
    EXPECT_THROW(v.fromString("", zo::Result::s_throwingResult), std::runtime_error);
    EXPECT_TRUE(zo::Result::s_throwingResult.ok()); // the shared policy keeps no state
}

TEST(JsonValue, InvalidUtf8IsReplacedOnOutput)
{
    zo::JsonValue v;
    v["name"] = std::string("dev\xff\xfe"
                            "ice");
    std::string text;
    EXPECT_NO_THROW(v.toString(text, false));
    // Each invalid byte becomes U+FFFD, written as UTF-8.
    EXPECT_EQ("{\"name\":\"dev\xEF\xBF\xBD\xEF\xBF\xBDice\"}", text);
    zo::JsonValue back;
    // The written text is valid and parses again, but what returns is the replaced form; the
    // original bytes are gone.
    ASSERT_TRUE(back.fromString(text));
    EXPECT_EQ("dev\xEF\xBF\xBD\xEF\xBF\xBDice", back["name"].string());
}

// Wraps the number 1 in depth pairs: nested("[", "]", 2) gives [[1]]. The closing texts follow in
// the same form, so a mixed opener such as [{"a": needs }] as its closer and counts as two levels.
std::string nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(JsonValue, NestingBeyondTheBoundIsAParseError)
{
    const int limit = zo::JsonValue::kMaxDepth;
    struct Case {
        std::string text;
        bool parses;
    };
    // Depth counts arrays and objects alike, so half the limit of mixed pairs just fits. In the
    // last case the string is a single escaped backslash and ends there; the nested part then lies
    // inside the outer bracket, limit + 1 levels in all, and is refused.
    const Case cases[] = {
        {nested("[", "]", limit), true},
        {nested("{\"a\":", "}", limit), true},
        {nested("[{\"a\":", "}]", limit / 2), true},
        {nested("[", "]", limit + 1), false},
        {nested("{\"a\":", "}", limit + 1), false},
        // Deep enough to overflow the stack of a recursive reader.
        {nested("[", "]", 200000), false},
        {nested("{\"a\":", "}", 200000), false},
        {std::string(200000, '['), false}, // never closed
        // Brackets inside strings do not nest; an escaped quote does not
        // end a string, an escaped backslash before its quote does.
        {"{\"a\":\"" + std::string(limit + 1, '[') + "\"}", true},
        {"[\"\\\"" + std::string(limit + 1, '{') + "\"]", true},
        {"[\"\\\\\"," + nested("[", "]", limit) + "]", false},
    };
    for (const auto& c : cases) {
        zo::JsonValue v;
        zo::Result result;
        // Shows the length on failure rather than the text, which can run to more than a million
        // characters.
        EXPECT_EQ(c.parses, v.fromString(c.text, result)) << c.text.size();
        EXPECT_EQ(c.parses, result.ok());
        if (c.parses) {
            // Holds because the inputs are written without spaces, just as the writer writes them.
            EXPECT_EQ(c.text, v.toString());
        } else {
            EXPECT_TRUE(v.isNull());
            EXPECT_FALSE(result.message().empty());
        }
    }
    zo::Result result;
    EXPECT_FALSE(zo::JsonValue().fromString(nested("[", "]", limit + 1), result));
    EXPECT_NE(std::string::npos, result.message().find("nested deeper than 512 levels")) << result.message();
}

TEST(JsonValue, TreesBuiltDeeperThanTheParseBoundCompareAndFree)
{
    // Built by code, not parsed: comparing and freeing must not recurse.
    const int depth = 300000;
    // Walks down with a pointer, adding array and object levels in turn and setting the leaf last,
    // so that building needs no recursion either.
    const auto build = [depth](const char* leaf) {
        zo::JsonValue root;
        zo::JsonValue* v = &root;
        for (int i = 0; i < depth; ++i)
            v = (i % 2) ? &(*v)["k"] : &(*v)[size_t(0)];
        *v = leaf;
        return root;
    };
    zo::JsonValue a = build("x");
    zo::JsonValue b = build("x");
    zo::JsonValue c = build("y");
    EXPECT_TRUE(a == b);
    // The trees differ only in the innermost leaf, so the comparison has to go through all 300000
    // levels to see it.
    EXPECT_FALSE(a == c);
    // One tree is freed by an explicit clear, the other two by their destructors at the end of the
    // test; both ways must cope with the depth.
    a.clear();
    EXPECT_TRUE(a.isNull());
}

TEST(JsonValue, NumbersIgnoreTheUsersDecimalSeparator)
{
    // A comma, and a separator of more than one byte.
    for (const char* name : {"de_DE.UTF-8", "ps_AF.UTF-8"}) {
        // A null return means the locale is missing and nothing was changed; the plain one is set
        // all the same before FAIL leaves the test.
        if (!std::setlocale(LC_ALL, name)) {
            std::setlocale(LC_ALL, "C");
            FAIL() << name << " locale not installed (package locales-all)";
        }
        zo::JsonValue v;
        v["x"] = 0.25;
        // Writing and parsing happen under the foreign locale, while the checks wait until it is
        // restored: a failing ASSERT returns at once and would otherwise leave it set.
        const std::string text = v.toString();
        zo::JsonValue back;
        const bool parsed = back.fromString(R"({"y": 1.75})");
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(R"({"x":0.25})", text) << name;
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(1.75, back["y"].number()) << name;
    }
}

TEST(Atof, ReadsDecimalTextWhateverTheUsersLocale)
{
    // locales-all is installed with the build dependencies: a comma locale
    // and one whose decimal separator has more than one byte.
    for (const char* name : {"C", "de_DE.UTF-8", "ps_AF.UTF-8"}) {
        ASSERT_NE(nullptr, std::setlocale(LC_ALL, name)) << name;
        // Reading skips leading blanks and stops at the first character that does not fit, so
        // "0,5" gives 0 even where the comma is the decimal separator. Text without a number,
        // empty text and null give 0, and a value too large for a double gives HUGE_VAL.
        struct Case {
            const char* text;
            double expected;
        } const cases[] = {
            {"0.5", 0.5}, {"-12.25e1", -122.5}, {"  3.75 rest", 3.75}, {"7", 7.0},          {"0,5", 0.0},
            {"", 0.0},    {"abc", 0.0},         {nullptr, 0.0},        {"1e400", HUGE_VAL},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.expected, zo::atof(c.text)) << name << " " << (c.text ? c.text : "null");
        // The caller's locale is left as it was.
        EXPECT_STREQ(name, std::setlocale(LC_ALL, nullptr));
    }
    std::setlocale(LC_ALL, "C");
}

TEST(Logger, SinksHonourMinimumSeverity)
{
    // A logger of its own, so neither the process-wide one nor its sinks take part. The first sink
    // sets no minimum and takes both messages.
    zo::log::Logger logger;
    zo::LogSinkCapture all, errors;
    errors.setMinSeverity(zo::log::kError);
    logger.addSink(&all);
    logger.addSink(&errors);
    logger.write(zo::log::kDetail, "detail");
    logger.write(zo::log::kError, "error");
    EXPECT_EQ((std::vector<std::string>{"detail", "error"}), all.lines());
    EXPECT_EQ((std::vector<std::string>{"error"}), errors.lines());
}

TEST(Logger, ASecondLoadedLibraryLogsIntoTheHostsLogger)
{
    // Provides the process-wide logger for the scope; without one the module's line would be
    // dropped.
    zo::ScopedLogCapture capture;
    // RTLD_LOCAL keeps the module's symbols to itself. Its line can reach the capture only if
    // module and test use the same copy of the runtime library.
    void* module = dlopen(LOGPROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto write = reinterpret_cast<void (*)(const char*)>(dlsym(module, "logprobe_write"));
    ASSERT_NE(nullptr, write);
    write("from the module");
    dlclose(module);
    EXPECT_TRUE(capture.sink().contains("from the module"));
}

TEST(Logger, ALineWithoutAProcessWideLoggerIsDroppedAndSaysSo)
{
    // A precondition: a process-wide logger left behind by another test would take the line and
    // spoil the case.
    ASSERT_EQ(nullptr, zo::log::Logger::theGlobal());
    EXPECT_FALSE(zo::log::Logger::log(zo::log::kInfo, "nobody listens"));
    zo::ScopedLogCapture capture;
    EXPECT_TRUE(zo::log::Logger::log(zo::log::kInfo, "taken"));
    EXPECT_TRUE(capture.sink().contains("taken"));
}

// The log file's line: local time with milliseconds and the offset from UTC,
// the severity letter, the text; in several time zones (POSIX TZ rules, no
// zone database needed).
TEST(Logger, StampedLinesCarryTheLocalTimeWithMillisecondsAndTheSeverityLetter)
{
    const char* previous = std::getenv("TZ");
    // A copy, since the environment may overwrite the text behind the pointer when TZ is set.
    // Afterwards the pointer only tells whether TZ was set at all.
    const std::string saved = previous ? previous : "";
    // 2026-03-01T08:05:07.042Z
    const zo::log::Message::Clock::time_point time{std::chrono::milliseconds(1772352307042LL)};
    // POSIX zone rules count hours west of UTC, so the sign is the reverse of the printed offset:
    // CET-1 is +01:00, and 3:30 turns 08:05 into 04:35 at -03:30. A severity outside the known
    // ones is written as a question mark.
    struct Case {
        const char* tz;
        int severity;
        const char* line;
    } const cases[] = {
        {"UTC0", zo::log::kInfo, "2026-03-01T08:05:07.042+00:00 I started"},
        {"CET-1", zo::log::kWarning, "2026-03-01T09:05:07.042+01:00 W started"},
        {"<-0330>3:30", zo::log::kError, "2026-03-01T04:35:07.042-03:30 E started"},
        {"UTC0", zo::log::kTrace, "2026-03-01T08:05:07.042+00:00 T started"},
        {"UTC0", zo::log::kDetail, "2026-03-01T08:05:07.042+00:00 D started"},
        {"UTC0", 9, "2026-03-01T08:05:07.042+00:00 ? started"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // Makes the C library read TZ again; the changed variable alone need not affect
        // conversions to local time.
        tzset();
        EXPECT_EQ(c.line, zo::log::stampedLine(zo::log::Message(c.severity, "started", time))) << c.tz;
    }
    // Each line of a text that spans lines carries the stamp; a final line
    // feed stays as it is.
    EXPECT_EQ("2026-03-01T08:05:07.042+00:00 T update:\n2026-03-01T08:05:07.042+00:00 T {\"a\": 1}\n",
              zo::log::stampedLine(zo::log::Message(zo::log::kTrace, "update:\n{\"a\": 1}\n", time)));
    // An unset TZ has to be unset again: an empty value is not the same and may select UTC.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // A message is stamped when it is made.
    const auto before = zo::log::Message::Clock::now();
    const zo::log::Message now(zo::log::kInfo, "now");
    EXPECT_LE(before, now.time());
    EXPECT_LE(now.time(), zo::log::Message::Clock::now());
}

TEST(UnfinishedWork, ASecondLoadedLibraryNotesItsWorkInTheHostsRegister)
{
    // The shared register, not a local one, as the module reaches the same instance through the
    // library.
    zo::UnfinishedWork& work = zo::UnfinishedWork::instance();
    void* module = dlopen(LOGPROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto begin = reinterpret_cast<unsigned long long (*)(const char*)>(dlsym(module, "logprobe_begin_work"));
    ASSERT_NE(nullptr, begin);
    const zo::UnfinishedWork::Ticket ticket = begin("a build in the module");
    // Compares the whole list, so the register must have been empty before the module noted its
    // work.
    EXPECT_EQ(std::vector<std::string>{"a build in the module"}, work.underWay());
    // A ticket issued inside the module is valid here, which holds only if both sides use one
    // register.
    work.end(ticket);
    dlclose(module);
    EXPECT_EQ(0u, work.count());
}

TEST(UnfinishedWork, AWaitEndsWhenFewEnoughRunAtItsLimitOrWhenItIsStopped)
{
    zo::UnfinishedWork work;
    const zo::UnfinishedWork::Ticket first = work.begin("first");
    const zo::UnfinishedWork::Ticket second = work.begin("second");
    EXPECT_NE(first, second);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), work.underWay());

    // Stopped at once, and at its limit, with both under way.
    int asked = 0;
    // The stop function says yes the first time it is asked, so the wait returns false without
    // using its hour, and the count shows it was asked exactly once.
    EXPECT_FALSE(work.waitUntilAtMost(0, std::chrono::hours(1), [&asked] { return ++asked > 0; }));
    EXPECT_EQ(1, asked);
    // Two pieces run and one is allowed; with no time to wait the answer is false at once.
    // Allowing two is already met and gives true without waiting.
    EXPECT_FALSE(work.waitUntilAtMost(1, std::chrono::milliseconds(0)));
    EXPECT_TRUE(work.waitUntilAtMost(2, std::chrono::hours(1)));

    // The end of a piece on another thread ends a wait for at most one.
    std::thread ender([&work, first] { work.end(first); });
    EXPECT_TRUE(work.waitUntilAtMost(1, std::chrono::hours(1)));
    ender.join();
    EXPECT_EQ(std::vector<std::string>{"second"}, work.underWay());
    work.end(first); // no longer under way: ignored
    work.end(second);
    EXPECT_EQ(0u, work.count());
}

TEST(ScopedPtr, OwnsAndReleases)
{
    // Counts its living objects in a variable outside them, so the test can see each construction
    // and destruction even after the object is gone.
    struct Counted {
        explicit Counted(int* c) : count(c) { ++*count; }
        ~Counted() { --*count; }
        int* count;
    };
    int live = 0;
    {
        zo::scoped_ptr<Counted> p(new Counted(&live));
        EXPECT_EQ(1, live);
        // The new object is built before reset destroys the old one, so the count goes from 1 to 2
        // and back to 1.
        p.reset(new Counted(&live));
        EXPECT_EQ(1, live);
        // After release the pointer holds nothing and the caller has to delete the object.
        Counted* raw = p.release();
        EXPECT_EQ(nullptr, p.get());
        delete raw;
        EXPECT_EQ(0, live);
        // Left in the pointer on purpose: the end of the scope must destroy it and bring the count
        // back to 0.
        p.reset(new Counted(&live));
    }
    EXPECT_EQ(0, live);
}

} // namespace
