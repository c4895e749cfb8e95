// Files, paths, timers, fixed-width texts, OpenCL error names and text
// normalisation: the parts of the framework that need no OpenCL library.

#include <qx/cl/errors.h>
#include <qx/files.h>
#include <qx/fixedstring.h>
#include <qx/timer.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A scratch folder with a few files, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qx_files_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        write("data.bin", std::string("abc\0def", 7));
        write("empty.txt", "");
        ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
    }
    void TearDown() override
    {
        unlink((dir_ + "/data.bin").c_str());
        unlink((dir_ + "/empty.txt").c_str());
        rmdir((dir_ + "/folder").c_str());
        rmdir(dir_.c_str());
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out << bytes;
    }
    static std::string errorOf(const std::string& base, const std::string& name)
    {
        try {
            qx::openInputFile(base, name);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }

    std::string dir_;
};

TEST_F(FilesTest, OpensDataFileBelowFolderInBinaryMode)
{
    std::uint64_t size = 99;
    auto stream = qx::openInputFileWithSize(dir_, "data.bin", size);
    ASSERT_TRUE(stream);
    EXPECT_EQ(size, 7u);
    std::string bytes((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("abc\0def", 7)); // read from the start, nothing lost at the NUL
}

TEST_F(FilesTest, EmptyFileHasSizeZero)
{
    std::uint64_t size = 99;
    auto stream = qx::openInputFileWithSize(dir_, "empty.txt", size);
    ASSERT_TRUE(stream);
    EXPECT_EQ(size, 0u);
}

TEST_F(FilesTest, WhatCannotBeOpenedIsFileNotFoundWithTheJoinedPath)
{
    struct Case {
        std::string base;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {dir_, "missing.bin", "File not found: " + dir_ + "/missing.bin"},
        {dir_, "folder", "File not found: " + dir_ + "/folder"}, // only regular files are data files
        {dir_, "", "File not found: " + dir_ + "/"},
        {"", "no_such_file_here", "File not found: /no_such_file_here"},
        {dir_ + "/", "missing.bin", "File not found: " + dir_ + "//missing.bin"}, // never normalised
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.base, c.name), c.expected) << c.base << " | " << c.name;

    std::uint64_t size = 5;
    EXPECT_THROW(qx::openInputFileWithSize(dir_, "folder", size), std::runtime_error);
}

TEST_F(FilesTest, BaseEndingInSeparatorStillOpens)
{
    EXPECT_TRUE(qx::openInputFile(dir_ + "/", "data.bin"));
}

TEST_F(FilesTest, OpenResourceLogsAndReportsMissingOnlyWhenAsked)
{
    zo::ScopedLogCapture capture;
    std::uint64_t size = 7;
    std::ifstream* stream = qx::openResourceWithSize(dir_ + "/data.bin", size, true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(size, 7u);
    delete stream;

    const std::string missing = dir_ + "/missing.bin";
    EXPECT_EQ(qx::openResourceWithSize(missing, size, false), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(qx::OpenResource(dir_ + "/folder", true), nullptr);
    EXPECT_EQ(qx::OpenResource("", false), nullptr);

    const std::vector<std::string> expected = {
        "OpenResource: " + dir_ + "/data.bin", "OpenResource: " + missing,
        "OpenResource: " + dir_ + "/folder", "File not found: " + dir_ + "/folder", "OpenResource: "};
    EXPECT_EQ(capture.sink().lines(), expected);
}

TEST(PathsTest, OneHolderForTheModule)
{
    qx::Paths* paths = qx::Paths::instance();
    ASSERT_NE(paths, nullptr);
    paths->readPath = "/data/read/";
    paths->writePath = "/data/write";
    EXPECT_EQ(qx::Paths::instance(), paths);
    EXPECT_EQ(qx::Paths::instance()->readPath, "/data/read/");
    EXPECT_EQ(qx::Paths::instance()->writePath, "/data/write");
}

// A counter that the test moves by hand: 1,000,000 ticks per second.
class ManualClock : public qx::Clock {
public:
    std::int64_t counter() const override { return now; }
    std::int64_t frequency() const override { return 1000000; }
    std::int64_t now = 5000;
};

TEST(TimerTest, CountsCompletedIntervals)
{
    ManualClock clock;
    qx::Timer timer(clock);
    EXPECT_EQ(timer.elapsedMs(), 0); // never started

    timer.start();
    clock.now += 1999; // 1999 microseconds
    timer.stop();
    EXPECT_EQ(timer.elapsedUs(), 1999);
    EXPECT_EQ(timer.elapsedMs(), 1); // truncated

    clock.now += 1; // a second stop counts from the same start again
    timer.stop();
    EXPECT_EQ(timer.elapsedUs(), 1999 + 2000);

    timer.reset();
    EXPECT_EQ(timer.elapsedUs(), 0);
    clock.now += 500;
    timer.stop(); // reset keeps the start value
    EXPECT_EQ(timer.elapsedUs(), 2500);

    timer.reset();
    timer.start();
    clock.now += 3000000;
    timer.stop();
    EXPECT_EQ(timer.elapsedMs(), 3000);
}

TEST(TimerTest, DefaultClockAdvancesAcrossSleep)
{
    qx::Timer timer;
    timer.start();
    qx::sleep(2);
    timer.stop();
    EXPECT_GE(timer.elapsedUs(), 2000);
}

TEST(FixedStringTest, PadsAndFormatsIndependentlyOfLocale)
{
    // A user locale with a decimal comma must not change the text.
    const std::locale previous;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        FAIL() << "locale de_DE.UTF-8 not installed (package locales-all)";
    }
    EXPECT_EQ(qx::toFixedString(42u, 5, '0'), "00042");
    EXPECT_EQ(qx::toFixedString(123456u, 3, '0'), "123456");
    EXPECT_EQ(qx::toFixedString(2.5f, 6, 2, '0'), "002.50");
    EXPECT_EQ(qx::toFixedString(0.5f, 8, 7, ' '), "0.5000000");
    EXPECT_EQ(qx::toFixedString(-1.25f, 7, 1, ' '), "   -1.2");
    std::locale::global(previous);
}

TEST(ErrorNameTest, NamesOfOpenCL11CodesElseUnknown)
{
    const std::pair<cl_int, const char*> cases[] = {
        {-1, "CL_DEVICE_NOT_FOUND"},
        {-5, "CL_OUT_OF_RESOURCES"},
        {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
        {-15, "CL_UNKNOWN_ERROR"},
        {-29, "CL_UNKNOWN_ERROR"},
        {-30, "CL_INVALID_VALUE"},
        {-38, "CL_INVALID_MEM_OBJECT"},
        {-59, "CL_INVALID_OPERATION"},
        {-64, "CL_INVALID_PROPERTY"},
        {-65, "CL_UNKNOWN_ERROR"}, // OpenCL 1.2 CL_INVALID_IMAGE_DESCRIPTOR
        {-1001, "CL_UNKNOWN_ERROR"},
        {0, "CL_UNKNOWN_ERROR"},
        {3, "CL_UNKNOWN_ERROR"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(qx::cl::errorName(c.first), c.second) << c.first;
}

TEST(ErrorNameTest, CheckErrorLogsCodeAndPositionThenThrowsTheName)
{
    zo::ScopedLogCapture capture;
    EXPECT_NO_THROW(qx::cl::checkError(CL_SUCCESS, "a.cpp", 1));
    EXPECT_TRUE(capture.sink().lines().empty());

    const char* text = nullptr;
    try {
        qx::cl::checkError(-1001, "queue.cpp", 42);
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "CL_UNKNOWN_ERROR");

    try {
        throw qx::cl::Exception("Kernel not found", "program.cpp", 7);
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "Kernel not found");

    EXPECT_FALSE(qx::cl::reportError(-5, "context.cpp", 9)); // logged, not thrown
    EXPECT_TRUE(qx::cl::reportError(CL_SUCCESS, "context.cpp", 9));

    ASSERT_EQ(capture.sink().messages().size(), 3u);
    EXPECT_EQ(capture.sink().messages()[0].severity(), zo::log::kError);
    EXPECT_EQ(capture.sink().messages()[0].full(),
              "OpenCL error CL_UNKNOWN_ERROR [-1001]\nfile: queue.cpp, line: 42");
    EXPECT_EQ(capture.sink().messages()[1].full(), "Kernel not found\nfile: program.cpp, line: 7");
    EXPECT_EQ(capture.sink().messages()[2].full(),
              "OpenCL error CL_OUT_OF_RESOURCES [-5]\nfile: context.cpp, line: 9");
}

TEST(NormalizeTest, TrimsAndCollapsesBlanksTabsAndLineBreaks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  First\t\nSecond ", "First Second"},
        {"     ", ""},
        {"", ""},
        {"\r\n\tName\r\n", "Name"},
        {"A  \t B\n\nC", "A B C"},
        {"Plain", "Plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::cl::normalizeWhitespace(c.first), c.second) << '"' << c.first << '"';

    EXPECT_EQ(qx::cl::normalizeWhitespace("a--b-c-", "+", "-"), "a+b+c");
    EXPECT_EQ(qx::cl::normalizeWhitespace(" a  b ", "  ", " "),
              "a  b"); // the replacement is not searched again
    EXPECT_EQ(qx::cl::trim("xxabcxx", "x"), "abc");
    EXPECT_EQ(qx::cl::trim("xxx", "x"), "");
}

} // namespace
