// The query contract of the record source: statuses, the failure lines on
// standard output, stepping through objects and the typed readers.

#include <platform/sysinfo/linux_records.h>
#include <platform/sysinfo/record_source.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Checks what a query reports from its start to its close, and how the typed readers treat fields
// of the wrong kind. runAndCapture runs a query with standard output captured, so a failure shows
// up in two places: the printed line and the status. A failed query gives null from its first
// step, just like one without objects, and only the status tells them apart.
const std::string kLaptop = std::string(QCL_PLATFORM_FIXTURES) + "/laptop";

// Returns the printed text and hands the query back through the parameter, replacing what was in
// it. The capture has to be ended before the next one starts, as GoogleTest allows one at a time.
std::string runAndCapture(const RecordSource& source, const std::string& recordClass, RecordQuery& query)
{
    testing::internal::CaptureStdout();
    query = RecordQuery::run(source, recordClass);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(RecordQuery, SourceThatCannotRunPrintsOneLineAndYieldsNothing)
{
    LinuxRecordSource source("/nonexistent/quintor/root");
    RecordQuery query;
    // The code is a negative errno shown as 32 bits: 0xfffffffe is -2, for a folder that does not
    // exist.
    EXPECT_EQ(runAndCapture(source, record_class::kComputerSystem, query),
              "Could not connect. Error code = 0xfffffffe\n");
    EXPECT_LT(query.status(), 0);
    EXPECT_EQ(query.next(), nullptr);
    // Stepping must not turn the failure into kRecordEnd, or a caller that checks the status after
    // its loop would take it for a normal end.
    EXPECT_LT(query.status(), 0);
    query.close();
}

TEST(RecordQuery, RootThatIsAFileCannotRun)
{
    LinuxRecordSource source(kLaptop + "/etc/os-release");
    RecordQuery query;
    // 0xffffffec is -20: the root exists but is not a folder.
    EXPECT_EQ(runAndCapture(source, record_class::kProcessor, query),
              "Could not connect. Error code = 0xffffffec\n");
    EXPECT_EQ(query.next(), nullptr);
}

TEST(RecordQuery, UnknownClassFailsTheQuery)
{
    LinuxRecordSource source(kLaptop);
    RecordQuery query;
    EXPECT_EQ(runAndCapture(source, "NoSuchClass", query), "Query failed. Error code = 0xffffffea\n");
    EXPECT_EQ(query.status(), kRecordUnknownClass);
    EXPECT_EQ(query.next(), nullptr);
}

TEST(RecordQuery, ClassWithoutObjectsIsASuccessfulEmptyQuery)
{
    // The laptop has no accelerometer: no folder, no object, no line.
    LinuxRecordSource source(kLaptop);
    RecordQuery query;
    EXPECT_EQ(runAndCapture(source, record_class::kAccelerometer, query), "");
    EXPECT_EQ(query.status(), kRecordOk);
    EXPECT_EQ(query.next(), nullptr);
    // The status changes from kRecordOk to kRecordEnd only when next finds nothing more.
    EXPECT_EQ(query.status(), kRecordEnd);
}

TEST(RecordQuery, StepsThroughObjectsUntilClose)
{
    LinuxRecordSource source(kLaptop);
    RecordQuery query;
    EXPECT_EQ(runAndCapture(source, record_class::kVideoController, query), "");
    const Record* first = query.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(query.status(), kRecordOk);
    ASSERT_NE(query.next(), nullptr);
    EXPECT_EQ(query.next(), nullptr);
    EXPECT_EQ(query.status(), kRecordEnd);

    RecordQuery again = RecordQuery::run(source, record_class::kVideoController);
    // Closed before the first step, so both video controllers are still pending and must be
    // dropped.
    again.close();
    EXPECT_EQ(again.next(), nullptr);
}

TEST(RecordReaders, ReadOnlyTheirOwnKindAndKeepTheOutputOtherwise)
{
    Record record;
    record.setText("Text", "  -12abc");
    record.setText("Word", "abc");
    record.setText("Huge", "99999999999999999999999");
    record.setUInt("Small", 1600);
    // 2 to the power of 40 does not fit into 32 bits, so readRecordUInt has to refuse it instead
    // of cutting it.
    record.setUInt64("Large", 1ull << 40);

    std::string text = "kept";
    EXPECT_TRUE(readRecordString(&record, "Text", text));
    EXPECT_EQ(text, "  -12abc");
    text = "kept";
    EXPECT_FALSE(readRecordString(&record, "Small", text));
    EXPECT_FALSE(readRecordString(&record, "Missing", text));
    EXPECT_FALSE(readRecordString(nullptr, "Text", text));
    // Checked once for the three failures above: wrong kind, missing field and null record.
    EXPECT_EQ(text, "kept");

    uint32_t u = 7;
    EXPECT_TRUE(readRecordUInt(&record, "Small", u));
    EXPECT_EQ(u, 1600u);
    u = 7;
    EXPECT_FALSE(readRecordUInt(&record, "Large", u));
    EXPECT_FALSE(readRecordUInt(&record, "Text", u));
    EXPECT_EQ(u, 7u);

    struct Case {
        const char* name;
        bool ok;
        int64_t value;
    };
    // Where ok is false the value is 5, the number v starts with, which proves that the output was
    // left alone. "Huge" is too large for 64 bits, and "Small" is refused because it is a 32-bit
    // field.
    const Case cases[] = {
        {"Text", true, -12},               // leading blanks skipped, the rest ignored
        {"Large", true, int64_t(1) << 40}, // taken whole, not cut to 32 bits
        {"Word", false, 5},
        {"Huge", false, 5},
        {"Small", false, 5},
        {"Missing", false, 5},
    };
    for (const Case& c : cases) {
        int64_t v = 5;
        EXPECT_EQ(readRecordInt64(&record, c.name, v), c.ok) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
}

TEST(RecordReaders, StatusTextIsLowerCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(recordStatusHex(0), "0");
    EXPECT_EQ(recordStatusHex(0x1A), "1a");
    // Negative codes appear as their 32-bit pattern, without a sign.
    EXPECT_EQ(recordStatusHex(-1), "ffffffff");
}
