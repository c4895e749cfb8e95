// translate over the compiled-in English table, and linkifyUrls.
#include "PresentationLayer/MessageBox.h"
#include "Widgets/Text/TimeText.h"
#include "Widgets/Text/Translate.h"

#include <qcltest/compiled_dictionary.h>
#include "test_names.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One call of translate and the text it must give. A key the table does not have is expected back
// unchanged, with or without arguments.
struct TranslateCase {
    const char* key;
    std::vector<const char*> arguments;
    const char* expected;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the struct. The
// argument count keeps the two NoSuchKey cases apart: they print as NoSuchKey_0 and NoSuchKey_2.
void PrintTo(const TranslateCase& c, std::ostream* os)
{
    *os << c.key << "_" << c.arguments.size();
}

QStringList toList(const std::vector<const char*>& arguments)
{
    QStringList list;
    for (const char* argument : arguments)
        list.append(QString::fromUtf8(argument));
    return list;
}

class TranslateTable : public ::testing::TestWithParam<TranslateCase> {
protected:
    // Runs once before the first test of the suite, so the table is there even when a filter picks
    // this suite alone.
    static void SetUpTestSuite() { loadCompiledDictionary(); }
};

TEST_P(TranslateTable, FillsArgumentsInOrder)
{
    const TranslateCase& c = GetParam();
    // Compared as std::string, so a failure prints readable UTF-8 text.
    EXPECT_EQ(translate(QString::fromUtf8(c.key), toList(c.arguments)).toStdString(), c.expected);
}

// Arguments are filled one after the other, and a later one may fill a marker that an earlier one
// brought in: for IsLoading, "%2 beta" goes in first and "QuintorCL" then replaces its %2, which
// gives "QuintorCL beta is loading". An argument without a marker, such as "surplus", leaves no
// trace in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateTable,
    ::testing::Values(TranslateCase{"Version", {"1.5.8"}, "Version 1.5.8"},
                      TranslateCase{"TabHome", {}, "Home"}, TranslateCase{"NoSuchKey", {}, "NoSuchKey"},
                      TranslateCase{"NoSuchKey", {"ignored", "too"}, "NoSuchKey"},
                      TranslateCase{"NetworkErrorBody", {"timeout", "surplus"}, "Network error: timeout"},
                      TranslateCase{"IsLoading", {"%2 beta", "QuintorCL"}, "QuintorCL beta is loading"},
                      TranslateCase{"SyncronizingLoadingString",
                                    {"42", "13", "251"},
                                    "Synchronizing files 42%% (13 / 251 MB)"}));

// The box texts of the message keys: title and body with the error text.
struct KeyCase {
    // The stem of two table keys: the test appends "Title" and "Body" to it, so NetworkError looks
    // up NetworkErrorTitle and NetworkErrorBody.
    const char* key;
    // Passed as the only argument of the body. FocusLost has a body without a place for it, so its
    // "ignored" must not show up.
    const char* text;
    const char* title;
    const char* body;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.key;
}

class MessageKeyTexts : public ::testing::TestWithParam<KeyCase> {
protected:
    static void SetUpTestSuite() { loadCompiledDictionary(); }
};

TEST_P(MessageKeyTexts, TitleAndBodyWithTheErrorText)
{
    const KeyCase& c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    // The title is looked up without arguments; the error text belongs in the body alone.
    EXPECT_EQ(translate(key + "Title").toStdString(), c.title);
    EXPECT_EQ(translate(key + "Body", {QString::fromUtf8(c.text)}).toStdString(), c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageKeyTexts,
    ::testing::Values(
        KeyCase{"NetworkError", "timeout", "Network error", "Network error: timeout"},
        KeyCase{"FocusLost", "ignored", "Focus lost",
                "You have switched to another window, therefore benchmarking is cancelled. Please avoid "
                "multitasking during the benchmark is running."},
        KeyCase{"InternalError", "bad_alloc", "Internal error", "An internal error occurred: bad_alloc"},
        KeyCase{"BenchmarkError", "No configuration selected.", "Benchmark error",
                "The benchmark could not run: No configuration selected."},
        KeyCase{"STATUS_CANNOT_CREATE_TEST", "no factory", "Cannot create test",
                "The test could not be created: no factory"},
        KeyCase{"AlreadyRunning", "QuintorCL", "Error", "QuintorCL is already running"},
        KeyCase{"DataNotUpdated", "time unknown", "Data not updated",
                "The data could not be updated because no data server answered. The program works with the "
                "data of its last complete synchronization (time unknown)."}));

// A stamp of the synchronised folder reads as the moment it names, in the
// local time zone (here UTC+05:30) and the C locale's long format; one that
// is not a time says so.
TEST(StampText, ATimeOrTimeUnknown)
{
    // A plain TEST has no fixture to load the table, so this one loads it itself.
    loadCompiledDictionary();
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore at the end relies on that difference.
    const QByteArray zone = qgetenv("TZ");
    // POSIX writes the offset as what must be added to local time to reach UTC, so the minus sign
    // here means east of Greenwich: UTC+05:30.
    qputenv("TZ", "IST-5:30");
    // Makes the C library read the changed TZ; setting the variable alone need not reach its
    // cached zone data.
    tzset();
    // 05:06:07 UTC plus 5:30 is 10:36:07 on the same day. 23:00 at +01:00 is 22:00 UTC, and plus
    // 5:30 that is 03:30 on the next day, here in the next year. Month 13 fails as a date even
    // though the stamp has the right shape.
    const struct {
        const char* stamp;
        const char* expected;
    } cases[] = {
        {"2026-03-04T05:06:07Z", "Wednesday, 4 March 2026 10:36:07 IST"},
        {"2026-12-31T23:00:00+01:00", "Friday, 1 January 2027 03:30:00 IST"},
        {"", "time unknown"},
        {"undated", "time unknown"},
        {"2026-13-04T05:06:07Z", "time unknown"},
    };
    // EXPECT rather than ASSERT, because an early return would skip the restore below and leave
    // the changed zone to later tests in the process.
    for (const auto& c : cases)
        EXPECT_EQ(stampText(QString::fromLatin1(c.stamp)).toStdString(), c.expected) << c.stamp;
    // Puts back exactly what was there: an unset variable is removed again instead of being set to
    // an empty string.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    // Needed a second time, so that the C library also goes back to the restored zone.
    tzset();
}

struct LinkCase {
    const char* text;
    const char* expected;
};

// The label keeps letters and digits, turns other bytes into "_" and stops at 32 characters; the
// empty text prints as "empty".
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << caseLabel(c.text);
}

class LinkifyTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkifyTable, WrapsEveryAddress)
{
    EXPECT_EQ(linkifyUrls(QString::fromUtf8(GetParam().text)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkifyTable,
    ::testing::Values(LinkCase{"http://a.example/x is first",
                               "<A href=\"http://a.example/x\">http://a.example/x</A> is first"},
                      LinkCase{"Read https://a.example/page.",
                               "Read <A href=\"https://a.example/page.\">https://a.example/page.</A>"},
                      LinkCase{"a http://x.example  b\tc https://y.example/%1 d",
                               "a <A href=\"http://x.example\">http://x.example</A>  b\tc "
                               "<A href=\"https://y.example/%1\">https://y.example/%1</A> d"},
                      LinkCase{"no address, ftp://x.example or http:/ here",
                               "no address, ftp://x.example or http:/ here"},
                      // A no-break, an em and an ideographic space end an address too.
                      LinkCase{"see http://a.example/x\u00a0next, https://b.example\u2003then "
                               "http://c.example\u3000end",
                               "see <A href=\"http://a.example/x\">http://a.example/x</A>\u00a0next, "
                               "<A href=\"https://b.example\">https://b.example</A>\u2003then "
                               "<A href=\"http://c.example\">http://c.example</A>\u3000end"},
                      LinkCase{"", ""}));

} // namespace
