/*
 * Builds OpenCL programs on a live context from source strings, binaries and files, and checks the
 * resulting kernels, log entries, errors and reference counts. REQUIRE_CONTEXT supplies the
 * context with one or two devices. Where the log matters, a capture is opened just before the call
 * under test, so earlier builds do not show up in it. Refusals are compared as exact text, either
 * the name of an OpenCL error code or a sentence of the library's own. The last tests cover
 * argument binding and the helpers that turn defines into headers, file name prefixes and build
 * options.
 */
#include <qcltest/known_source.h>
#include <qcltest/qx_test_support.h>

#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <memory>
#include <stdexcept>

using qx::cl::Kernel;
using qx::cl::KernelArgs;
using qx::cl::Program;

namespace {

// Several tests count on exactly three kernels here and look them up by these names, so adding or
// renaming one changes the expected log positions as well as the map size.
const char* const kThreeKernels = "__kernel void first(__global int* a) { a[0] = 1; }\n"
                                  "__kernel void second(__global int* a, int b) { a[0] = b; }\n"
                                  "__kernel void third(__global float* a, float b) { a[0] = b; }\n";

// The undeclared name makes the build fail, and the compiler's log is later searched for it.
const char* const kBroken = "__kernel void broken(__global int* a) { a[0] = undefined_symbol; }\n";

// Turns the library's exception into a string that can be compared. Other exception types pass
// through and fail the calling test, and the text is copied into the result before the exception
// object goes away.
std::string exceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const qx::cl::Exception& e) {
        return e.text;
    }
    // This matches none of the expected texts, so a call that wrongly succeeds fails the
    // comparison.
    return "(no exception)";
}

} // namespace

TEST(Program, BuildOptionsBeginWithTheContextSwitches)
{
    REQUIRE_CONTEXT(context, 1);
    struct Case {
        bool fast, half, native;
        const char* callerOptions;
        const char* expected;
    };
    // Switches come first in the fixed order fast, half, native, and the caller's options follow
    // unchanged. With only native set and "-D A=1 " from the caller, the result is "-D
    // USENATIVEMATH -D A=1 ". Each switch brings its own trailing space, so nothing has to be
    // inserted between the parts.
    const Case cases[] = {
        {true, false, false, "", "-cl-fast-relaxed-math "},
        {true, true, true, "-D WGSIZE=128 ",
         "-cl-fast-relaxed-math -D USEHALFMATH -D USENATIVEMATH -D WGSIZE=128 "},
        {false, false, false, "", ""},
        {false, false, true, "-D A=1 ", "-D USENATIVEMATH -D A=1 "},
    };
    for (const Case& c : cases) {
        // The switches live in the shared context and are read when a program is made, so they
        // have to be set before the constructor runs.
        context->fastMath = c.fast;
        context->halfMath = c.half;
        context->nativeMath = c.native;
        Program program(context.get(), c.callerOptions, {"__kernel void k(__global int* a) { a[0] = 1; }\n"});
        EXPECT_EQ(program.options, c.expected);
    }
}

TEST(Program, FromSourcesLogsKernelsAndFindsThemByName)
{
    REQUIRE_CONTEXT(context, 1);
    zo::ScopedLogCapture capture;
    Program program(context.get(), "", {kThreeKernels});
    const std::vector<std::string> lines = capture.sink().lines();

    const int created = fwtest::lineIndex(lines, "OpenCL program created, cl sources loaded.");
    const int built = fwtest::lineIndex(lines, "OpenCL program executable has been built.");
    const int listed = fwtest::lineIndex(lines, "Kernels:");
    const int done = fwtest::lineIndex(lines, "OpenCL kernels created.");
    // One lower bound is enough: built must lie after created, and listed and done are tied to
    // built, so an entry that is missing breaks one of the following comparisons.
    ASSERT_GE(created, 0);
    EXPECT_LT(created, built);
    EXPECT_EQ(listed, built + 1);
    // The heading is followed by one entry per kernel. If it is at index 5, the three kernels take
    // 6 to 8 and the closing entry is at 9.
    EXPECT_EQ(done, listed + 4);
    for (int i = listed + 1; i < done; ++i)
        EXPECT_EQ(lines[size_t(i)].rfind("  [", 0), 0u) << lines[size_t(i)];

    ASSERT_EQ(program.kernels.size(), 3u);
    for (const char* name : {"first", "second", "third"}) {
        Kernel* kernel = program.kernel(name);
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->name, name);
        EXPECT_GT(kernel->maxWorkGroupSize, 0u);
        EXPECT_TRUE(capture.sink().contains("  [" + std::string(name) + "] Maximum work-group size: " +
                                            std::to_string(kernel->maxWorkGroupSize)));
    }
    // Unknown and null names both throw. The size check afterwards shows that a failed lookup does
    // not add an empty entry to the map.
    EXPECT_THROW(program.kernel("fourth"), std::out_of_range);
    EXPECT_THROW(program.kernel(nullptr), std::out_of_range);
    EXPECT_EQ(program.kernels.size(), 3u);
}

// Asks OpenCL directly for the limit on devices[0] and expects the stored value to be the same, so
// with two devices the second one has no say in maxWorkGroupSize.
TEST(Program, KernelLimitsComeFromTheFirstDevice)
{
    REQUIRE_CONTEXT(context, 2);
    Program program(context.get(), "", {kThreeKernels});
    size_t expected = 0;
    ASSERT_EQ(qx::cl::clGetKernelWorkGroupInfo(program.kernel("first")->handle, context->devices[0],
                                               CL_KERNEL_WORK_GROUP_SIZE, sizeof(expected), &expected,
                                               nullptr),
              CL_SUCCESS);
    EXPECT_EQ(program.kernel("first")->maxWorkGroupSize, expected);
}

TEST(Program, FailedBuildLogsEveryDeviceFirstAndLeaksNothing)
{
    REQUIRE_CONTEXT(context, 2);
    // Context switches are put in front of the caller's options, so this one is turned off to
    // leave the options under test alone.
    context->fastMath = false;
    // Taken before the first failing build. A program object holds a reference to its context, so
    // a leaked one would leave the count higher than this.
    const cl_uint referencesBefore = fwtest::contextReferences(*context);
    // error is the exact exception text, while logged is just the start of the log entry, because
    // what follows "file: " depends on the source location. deviceLogs is the number of build logs
    // expected, and inLog must occur in each of them.
    struct Case {
        const char* options;
        const char* source;
        const char* error;
        const char* logged;
        int deviceLogs;
        const char* inLog;
    };
    // Refused options are reported by both devices; a compile error by the
    // first, after which this implementation stops.
    const Case cases[] = {
        {"-cl-no-such-option ", "__kernel void k(__global int* a) { a[0] = 1; }\n",
         "CL_INVALID_BUILD_OPTIONS", "OpenCL error CL_INVALID_BUILD_OPTIONS [-43]\nfile: ", 2,
         "-cl-no-such-option"},
        {"", kBroken, "CL_BUILD_PROGRAM_FAILURE", "OpenCL error CL_BUILD_PROGRAM_FAILURE [-11]\nfile: ", 1,
         "undefined_symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        zo::ScopedLogCapture capture;
        EXPECT_EQ(exceptionText([&] { Program program(context.get(), c.options, {c.source}); }), c.error);

        const std::vector<std::string> lines = capture.sink().lines();
        std::vector<int> logs;
        int error = -1;
        // Each entry is tested by its beginning, since rfind with position 0 can match only there.
        // The loop records where the build logs and the error entry stand, so that their order can
        // be compared afterwards.
        for (size_t i = 0; i < lines.size(); ++i) {
            for (int device = 0; device < 2; ++device) {
                if (lines[i].rfind("CL program build log (device " + std::to_string(device) + "):\n", 0) ==
                    0) {
                    // The number of logs found so far must equal the device number, so device 0
                    // comes before device 1 and neither is logged twice.
                    EXPECT_EQ(int(logs.size()), device);
                    logs.push_back(int(i));
                }
            }
            if (lines[i].rfind(c.logged, 0) == 0)
                error = int(i);
        }
        // This has to be an ASSERT: both cases expect at least one log, and logs.back() below must
        // not run on an empty vector.
        ASSERT_EQ(int(logs.size()), c.deviceLogs);
        for (int at : logs)
            EXPECT_NE(lines[size_t(at)].find(c.inLog), std::string::npos) << lines[size_t(at)];
        // The error comes after the last build log. If no error entry was found, error is still -1
        // and this fails too.
        EXPECT_LT(logs.back(), error);
        EXPECT_FALSE(capture.sink().contains("OpenCL program executable has been built."));
        // The program object was released: it no longer holds the context.
        EXPECT_EQ(fwtest::contextReferences(*context), referencesBefore);
    }
}

// The empty list is not caught with a sentence of the library's own, unlike a wrong number of
// binaries. The text is the name of the code that OpenCL returns.
TEST(Program, EmptySourceListFailsInOpenCL)
{
    REQUIRE_CONTEXT(context, 1);
    EXPECT_EQ(exceptionText([&] { Program program(context.get(), "", {}); }), "CL_INVALID_VALUE");
}

TEST(Program, BinariesRoundTripOnTwoDevices)
{
    REQUIRE_CONTEXT(context, 2);
    std::vector<std::vector<unsigned char>> binaries;
    {
        // The inner scope destroys the source program before the rebuild, so the second program
        // has just the saved bytes to work from.
        Program program(context.get(), "", {kThreeKernels});
        binaries = program.binaries();
    }
    // Stops the test before the two index accesses if the count is wrong. There is one binary per
    // device.
    ASSERT_EQ(binaries.size(), 2u);
    EXPECT_FALSE(binaries[0].empty());
    EXPECT_FALSE(binaries[1].empty());

    // Opened after the first build, so the entries checked below belong to the program made from
    // binaries.
    zo::ScopedLogCapture capture;
    Program rebuilt(context.get(), binaries);
    EXPECT_EQ(rebuilt.options, "");
    EXPECT_TRUE(capture.sink().contains("OpenCL program created, cl binaries loaded."));
    EXPECT_TRUE(capture.sink().contains("OpenCL program executable has been built."));
    // The kernels are created on this path too, as the count of three shows, but without the
    // listing that a build from source strings logs.
    EXPECT_FALSE(capture.sink().contains("OpenCL kernels created."));
    EXPECT_EQ(rebuilt.kernels.size(), 3u);
}

TEST(Program, BinaryCountMismatchIsRefusedBeforeOpenCL)
{
    REQUIRE_CONTEXT(context, 1);
    const cl_uint referencesBefore = fwtest::contextReferences(*context);
    // Two binaries for one device. Their content plays no part, because the count is compared
    // first and the error is the library's own sentence instead of an OpenCL code.
    std::vector<std::vector<unsigned char>> two(2, std::vector<unsigned char>(4, 0));
    zo::ScopedLogCapture capture;
    EXPECT_EQ(exceptionText([&] { Program program(context.get(), two); }),
              "The number of binaries does not match the number of devices in the context");
    EXPECT_TRUE(
        capture.sink().containsPart("The number of binaries does not match the number of devices in the "
                                    "context\nfile: "));
    EXPECT_EQ(fwtest::contextReferences(*context), referencesBefore);
}

TEST(Program, FromSourceFiles)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    // The second file needs the first one before it.
    qcltest::writeKnownSource(dir, "one.cl", "#define VALUE 7\nint helper(void) { return VALUE; }\n");
    qcltest::writeKnownSource(dir, "two.cl",
                              "__kernel void usesHelper(__global int* a) { a[0] = helper(); }\n");

    // A count of 0 is refused even though a name follows it, so the count and not the argument
    // list decides how many files are read.
    EXPECT_EQ(exceptionText([&] { Program program(dir.path(), context.get(), "", 0, "one.cl"); }),
              "The number of cl source files must be 1 or more");

    zo::ScopedLogCapture capture;
    Program program(dir.path(), context.get(), "", 2, "one.cl", "two.cl");
    EXPECT_EQ(program.kernels.count("usesHelper"), 1u);
    // A program made from files logs the finished build but neither the creation entry nor the
    // kernel listing that source strings produce.
    EXPECT_FALSE(capture.sink().contains("OpenCL program created, cl sources loaded."));
    EXPECT_FALSE(capture.sink().contains("OpenCL kernels created."));
    EXPECT_TRUE(capture.sink().contains("OpenCL program executable has been built."));

    try {
        Program missing(dir.path(), context.get(), "", 2, "one.cl", "absent.cl");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message joins folder and name with a slash. The first file exists, so the error
        // names the one that could not be found.
        EXPECT_EQ(std::string(e.what()), "File not found: " + dir.path() + "/absent.cl");
    }
}

TEST(Program, ASourceFileOverTheBoundIsRefusedNamingIt)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    // The bound itself is accepted and one byte more is refused. An empty error marks the case
    // that has to build.
    const struct {
        const char* name;
        uint64_t size;
        const char* error;
    } cases[] = {
        {"at.cl", qx::cl::kMaxSourceFileBytes, ""},
        {"over.cl", qx::cl::kMaxSourceFileBytes + 1, " (over 1048576 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "__kernel void padded(__global int* a) { a[0] = 1; }\n";
        // Trailing spaces bring the file to the exact size without changing what it compiles to.
        text.resize(size_t(c.size), ' ');
        qcltest::writeKnownSource(dir, c.name, text);
        std::string error;
        try {
            Program program(dir.path(), context.get(), "", 1, c.name);
            EXPECT_EQ(program.kernels.count("padded"), 1u);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // error stays empty when the program was built, so this one comparison covers both the
        // accepted and the refused file.
        EXPECT_EQ(error, *c.error ? "File too large: " + dir.path() + "/" + c.name + c.error : "");
    }
}

TEST(Program, ALongBuildLogIsCutToItsBound)
{
    REQUIRE_CONTEXT(context, 1);
    // The compiler repeats the undeclared name and its source line in the log.
    const std::string name(40000, 'u');
    const std::string source = "__kernel void k(__global int* a) { a[0] = " + name + "; }\n";
    zo::ScopedLogCapture capture;
    EXPECT_EQ(exceptionText([&] { Program program(context.get(), "", {source}); }),
              "CL_BUILD_PROGRAM_FAILURE");
    const std::string prefix = "CL program build log (device 0):\n";
    int logs = 0;
    for (const std::string& line : capture.sink().lines()) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        ++logs;
        // Searches from the end, because the compiler's own text may hold a line that starts with
        // a bracket. The marker is the last such line.
        const size_t marker = line.rfind("\n[");
        ASSERT_NE(marker, std::string::npos);
        // Exactly kMaxBuildLogBytes of the compiler's text are kept between the prefix and the
        // marker.
        EXPECT_EQ(marker, prefix.size() + qx::cl::kMaxBuildLogBytes);
        const std::string tail = line.substr(marker);
        // The tail has the form "\n[N bytes cut]", and " bytes cut]" is 11 characters long.
        EXPECT_EQ(tail.substr(tail.size() - 11), " bytes cut]") << tail;
        // Skipping the line break and the bracket leaves the number, and stoul stops at the space
        // after it. The log holds the 40000-character name plus other text, so the part cut off
        // must be larger than 40000 minus the bound.
        EXPECT_GT(std::stoul(tail.substr(2)), name.size() - qx::cl::kMaxBuildLogBytes);
    }
    EXPECT_EQ(logs, 1);
}

TEST(KernelArgs, BindsInOrderAndAccumulatesErrors)
{
    REQUIRE_CONTEXT(context, 1);
    Program program(context.get(), "",
                    {"__kernel void k(__global int* a, int b, float c) { a[0] = b + (int)c; }\n"});
    qx::cl::Buffer buffer(context.get(), CL_MEM_READ_WRITE, sizeof(int));

    // Each << binds at the current index and then moves it on, so three bindings leave index at 3.
    KernelArgs good(program.kernel("k"));
    good << &buffer << int32_t(3) << 2.0f;
    EXPECT_EQ(good.error(), 0);
    EXPECT_EQ(good.index, 3);

    // The second binding passes a buffer where an int is expected; the third
    // still goes to index 2.
    KernelArgs bad(program.kernel("k"));
    bad << &buffer << &buffer << 2.0f;
    // A failed binding is remembered while the index still advances. Otherwise the float after it
    // would land on argument 1 instead of 2.
    EXPECT_NE(bad.error(), 0);
    EXPECT_EQ(bad.index, 3);
    EXPECT_EQ(program.kernel("k")->setArg(1, int32_t(1)), CL_SUCCESS);
    // The kernel has arguments 0 to 2, so index 7 gives OpenCL's own code back instead of an
    // exception.
    EXPECT_EQ(program.kernel("k")->setArg(7, int32_t(1)), CL_INVALID_ARG_INDEX);
    // An unsigned value is accepted for the float parameter, since both are four bytes and OpenCL
    // checks the size but not the type.
    EXPECT_EQ(program.kernel("k")->setArg(2, 1u), CL_SUCCESS);
}

TEST(ProgramDefines, HeaderAndPrefix)
{
    // One call to define feeds two strings: header gets a "#define" line to put before the
    // sources, and prefix gets "@" and the name, which becomes the start of a packed file's name.
    qx::cl::ProgramDefines defines;
    defines.define("USEIMG").define("USE_UNORM");
    EXPECT_EQ(defines.header, "#define USEIMG\n#define USE_UNORM\n");
    EXPECT_EQ(defines.prefix, "@USEIMG@USE_UNORM");
}

TEST(AppendDefine, IntegerAndFloatAccumulate)
{
    // A user locale with a decimal comma changes nothing.
    struct GlobalLocale {
        std::locale previous;
        GlobalLocale() : previous(std::locale()) {}
        // The global locale belongs to the whole process. Restoring it in a destructor also covers
        // the early return that FAIL makes below.
        ~GlobalLocale() { std::locale::global(previous); }
    } restore;
    try {
        // In this locale a stream would write 0.5 as "0,5", which is no valid number in a define.
        // The constructor throws if the locale is not installed, and the test then fails instead
        // of passing without having tested anything.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        FAIL() << "locale de_DE.UTF-8 not installed (package locales-all)";
    }
    std::string options;
    EXPECT_EQ(qx::cl::appendDefine(options, "WGSIZE", 128), "-D WGSIZE=128 ");
    // The value is added to the same string, and the trailing space of the entry before keeps the
    // two apart. The "f" suffix makes the constant a float in the kernel source instead of a
    // double.
    qx::cl::appendDefine(options, "SCALE", 0.5f);
    EXPECT_EQ(options, "-D WGSIZE=128 -D SCALE=0.50000000000000f ");
    std::string negative;
    EXPECT_EQ(qx::cl::appendDefine(negative, "N", -3), "-D N=-3 ");
}
