/*
 * Checks how kernel sources are found on disk, put together and refused, using a temporary folder
 * per test. loadProgramSources first looks for one packed file, whose name is the define prefix,
 * the id of the file list and "@.cl"; without it, the header and the loose files are joined in
 * list order. Sources must be registered as known before they reach the compiler:
 * qcltest::writeKnownSource writes and registers a text, while dir.write just writes it. The
 * remaining tests cover the size bound, saving to files and the message for a missing kernel.
 */
#include <qcltest/known_source.h>
#include <qcltest/qx_test_support.h>

#include <qx/cl/errors.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

using qx::cl::Program;

namespace {

// Each file compiles only after the header and the files before it.
const char* const kFileA = "int fromA(void) { return HEADER_VALUE; }\n";
const char* const kFileB = "int fromB(void) { return fromA() + 1; }\n";
const char* const kFileC = "__kernel void fromC(__global int* out) { out[0] = fromB(); }\n";

// Counts the log entries that start with the prefix. A count lets a test demand exactly one entry
// or none, and comparing just the start allows for text that varies after it.
int countLines(const zo::LogSinkCapture& sink, const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : sink.lines()) {
        if (line.rfind(prefix, 0) == 0)
            ++n;
    }
    return n;
}

} // namespace

TEST(SourceLoader, BinaryIdOfFileLists)
{
    struct Case {
        std::vector<std::string> files;
        const char* id;
    };
    const Case cases[] = {
        {{"src_cl/a.cl"}, "@a.cl"},
        {{"src_cl/desktop/module/x.cl", "src_cl/desktop/y.cl"}, "@desktop@module@x.cl@desktop@y.cl"},
        {{"data/src_cl/common/z.cl"}, "@common@z.cl"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qx::cl::binaryId(c.files), c.id);
}

TEST(SourceLoader, PackedFileWinsOverLooseFiles)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    const std::vector<std::string> files = {"src_cl/m/a.cl", "src_cl/m/b.cl", "src_cl/m/c.cl"};
    // The loose files and the header would not build.
    for (const std::string& file : files)
        dir.write(file, "this does not compile\n");
    qcltest::writeKnownSource(dir, "@m@a.cl@m@b.cl@m@c.cl@.cl",
                              "__kernel void packed(__global int* out) { out[0] = 1; }\n");

    zo::ScopedLogCapture capture;
    std::unique_ptr<Program> program(qx::cl::loadProgramSources(
        context.get(), readPath, dir.path(), "", "", false, files, "#error header must not be used\n"));
    EXPECT_EQ(program->kernels.count("packed"), 1u);
    // A successful build alone does not show that the loose files were left alone, so the log must
    // not report any of them as opened.
    for (const std::string& file : files)
        EXPECT_FALSE(capture.sink().contains("OpenResource: " + readPath + file));
}

TEST(SourceLoader, DefinePrefixSelectsThePackedFile)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    qx::cl::ProgramDefines defines;
    // A packed file is built without the header, so a define can take effect there just by
    // selecting another file. This is why the prefix "@X" is part of the name.
    defines.define("X");
    qcltest::writeKnownSource(dir, "@X@a.cl@.cl", "__kernel void withX(__global int* out) { out[0] = 2; }\n");
    // Both packed files compile, so the name of the kernel is what tells which one was picked.
    qcltest::writeKnownSource(dir, "@a.cl@.cl",
                              "__kernel void withoutX(__global int* out) { out[0] = 3; }\n");
    std::unique_ptr<Program> program(qx::cl::loadProgramSources(
        context.get(), readPath, "", "", defines.prefix, false, {"src_cl/a.cl"}, defines.header));
    EXPECT_EQ(program->kernels.count("withX"), 1u);
}

TEST(SourceLoader, LooseFilesFollowTheHeaderAndAMissingOneIsSkipped)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    qcltest::writeKnownSource(dir, "src_cl/m/a.cl", kFileA);
    // The second function is put into c.cl, so the program still builds although b.cl does not
    // exist. The build needs the header, then a.cl, then c.cl, because each part uses a name from
    // the one before.
    qcltest::writeKnownSource(dir, "src_cl/m/c.cl", std::string(kFileB) + kFileC);

    zo::ScopedLogCapture capture;
    std::unique_ptr<Program> program(qx::cl::loadProgramSources(
        context.get(), readPath, "", "", "", false, {"src_cl/m/a.cl", "src_cl/m/b.cl", "src_cl/m/c.cl"},
        "#define HEADER_VALUE 41\n"));
    EXPECT_EQ(program->kernels.count("fromC"), 1u);
    // One missing file out of three is logged and skipped. It is an error when none is found, as
    // the next test shows.
    EXPECT_EQ(countLines(capture.sink(), "File not found: "), 1);
    EXPECT_TRUE(capture.sink().contains("File not found: " + readPath + "src_cl/m/b.cl"));
}

TEST(SourceLoader, NothingFound)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    zo::ScopedLogCapture capture;
    try {
        qx::cl::loadProgramSources(context.get(), dir.path() + "/", "", "", "", false, {"src_cl/none.cl"},
                                   "");
        FAIL() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ(e.text, "Can't find opencl source/binary files");
    }
    // The log entry carries the source location after the text, while the exception holds the
    // sentence alone.
    EXPECT_TRUE(capture.sink().containsPart("Can't find opencl source/binary files\nfile: "));
}

TEST(SourceLoader, LoadFiles)
{
    fwtest::TempDir dir;
    const std::string a = qcltest::writeKnownSource(dir, "a.txt", "first");
    const std::string b = qcltest::writeKnownSource(dir, "b.txt", "");
    // The first argument says how many paths follow. An empty file is a valid result and keeps its
    // place in the list, so texts match paths by index.
    const std::vector<std::string> texts = qx::cl::loadFiles(2, a.c_str(), b.c_str());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "");

    const std::string missing = dir.path() + "/missing.txt";
    zo::ScopedLogCapture capture;
    try {
        // Here a missing file ends the whole call, even though the first one could be read, unlike
        // the skipping that loadProgramSources does.
        qx::cl::loadFiles(2, a.c_str(), missing.c_str());
        FAIL() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ(e.text, "Error opening file");
    }
    EXPECT_TRUE(capture.sink().contains("File not found: " + missing));
}

TEST(SourceLoader, ASourceFileOverTheBoundIsRefusedUnread)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    // written is the name on disk and listed the name asked for. They differ in the packed case,
    // where "src_cl/packed.cl" leads to "@packed.cl@.cl" and the error must name the file that was
    // really found.
    struct Case {
        const char* written;
        const char* listed;
        uint64_t size;
        bool refused;
    };
    const Case cases[] = {
        {"src_cl/at.cl", "src_cl/at.cl", qx::cl::kMaxSourceFileBytes, false},
        {"src_cl/over.cl", "src_cl/over.cl", qx::cl::kMaxSourceFileBytes + 1, true},
        {"@packed.cl@.cl", "src_cl/packed.cl", qx::cl::kMaxSourceFileBytes + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        std::string text = kFileC;
        // The kernel stays at the front and spaces fill the rest, so the file at the bound still
        // compiles with the fromB supplied by the header.
        text.resize(size_t(c.size), ' ');
        const std::string path = qcltest::writeKnownSource(dir, c.written, text);
        std::vector<std::string> errors;
        zo::ScopedLogCapture capture;
        try {
            qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false, {c.listed},
                                       "int fromB(void) { return 0; }\n");
        } catch (const std::runtime_error& e) {
            errors.push_back(e.what());
        }
        // The same file is also read through loadFiles, in a try block of its own, so that a
        // refusal by the first call does not hide the second.
        try {
            EXPECT_EQ(qx::cl::loadFiles(1, path.c_str()).at(0).size(), c.size);
        } catch (const std::runtime_error& e) {
            errors.push_back(e.what());
        }
        const std::string refusal = "OpenCL source file too large: " + path + " (over 1048576 bytes)";
        if (c.refused) {
            // Both ways must give the same message, hence a list of two equal strings. Each
            // refusal is also logged once.
            EXPECT_EQ(errors, std::vector<std::string>(2, refusal));
            EXPECT_EQ(countLines(capture.sink(), refusal), 2);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(countLines(capture.sink(), "OpenCL source file too large"), 0);
        }
    }
}

// Every way a program is made from files refuses a source the build does not
// know before any program is created or built, naming the file; once a test
// registers the same text it builds.
TEST(SourceLoader, AnUnknownSourceNeverReachesTheCompiler)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    const std::string small = "__kernel void lateComer(__global int* out) { out[0] = 5; }\n";
    // These texts are written with dir.write and so are not registered. The last one is an
    // ordinary kernel, which shows that being unknown is reason enough for a refusal.
    const struct {
        const char* name;
        std::string text;
    } sources[] = {
        {"doubling.cl",
         qcltest::doublingMacros(
             "__kernel void grow(__global float* out) { float x = out[0]; out[0] = A16 x; }\n")},
        {"endless.cl",
         "__kernel void endless(__global volatile int* out) { while (out[0] >= 0) out[1]++; }\n"},
        {"small.cl", small},
    };
    // make loads a source in one particular way, and named gives the path that the error must
    // start with. The paths differ because the packed way has to report the packed file and not
    // the listed one.
    const struct {
        const char* how;
        std::function<void(const std::string& name)> make;
        std::function<std::string(const std::string& name)> named;
    } ways[] = {
        {"loose file",
         [&](const std::string& name) {
             qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false, {"src_cl/" + name}, "");
         },
         [&](const std::string& name) { return readPath + "src_cl/" + name; }},
        {"packed file",
         [&](const std::string& name) {
             qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false, {"src_cl/" + name},
                                        "#error the loose file is not read\n");
         },
         [&](const std::string& name) { return readPath + "@" + name + "@.cl"; }},
        {"file list",
         [&](const std::string& name) {
             const std::string path = readPath + "src_cl/" + name;
             qx::cl::loadFiles(1, path.c_str());
         },
         [&](const std::string& name) { return readPath + "src_cl/" + name; }},
        {"program of files",
         [&](const std::string& name) {
             // The temporary string lives until the end of the full expression, so the pointer
             // stays valid while the constructor reads the file.
             Program(dir.path(), context.get(), "", 1, ("src_cl/" + name).c_str());
         },
         [&](const std::string& name) { return dir.path() + "/src_cl/" + name; }},
    };
    for (const auto& source : sources) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(source.name) + ", " + way.how);
            dir.write("src_cl/" + std::string(source.name), source.text);
            // A packed file left by an earlier pass would win over the loose one, so it is removed
            // to keep each way independent of the order. remove just returns false if there is
            // none.
            std::filesystem::remove(readPath + "@" + source.name + "@.cl");
            if (std::string(way.how) == "packed file")
                dir.write("@" + std::string(source.name) + "@.cl", source.text);
            std::string error = "(no error)";
            zo::ScopedLogCapture capture;
            try {
                way.make(source.name);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            // The whole message is compared. A load that succeeds leaves "(no error)" and fails
            // here.
            EXPECT_EQ(error, way.named(source.name) + ": not a source this build knows");
            // The error must come before OpenCL is involved, so the log may show neither a created
            // nor a built program.
            EXPECT_EQ(countLines(capture.sink(), "OpenCL program created"), 0);
            EXPECT_EQ(countLines(capture.sink(), "OpenCL program executable has been built."), 0);
        }
    }

    // Registering the text is enough, wherever the file came from. The loose file is still there
    // from the loop, but the last pass removed the packed one, so it is written again.
    qcltest::knownSource(small);
    dir.write("@small.cl@.cl", small);
    std::unique_ptr<Program> packed(
        qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false, {"src_cl/small.cl"}, ""));
    EXPECT_EQ(packed->kernels.count("lateComer"), 1u);
    Program loose(dir.path(), context.get(), "", 1, "src_cl/small.cl");
    EXPECT_EQ(loose.kernels.count("lateComer"), 1u);
}

TEST(SourceLoader, SaveBinaryAndLines)
{
    fwtest::TempDir dir;
    // Just the first device's binary is saved, so the 9 does not appear in the file. The expected
    // string is given a length of 3 because the zero byte would otherwise end it.
    qx::cl::saveBinary({{1, 0, 2}, {9}}, dir.path() + "/bin");
    EXPECT_EQ(dir.read("bin"), std::string("\x01\x00\x02", 3));
    qx::cl::saveLines({"one", "two"}, dir.path() + "/lines");
    // Each line ends with a line break, including the last.
    EXPECT_EQ(dir.read("lines"), "one\ntwo\n");
    // A missing folder is not created, and a path that names a folder cannot be opened as a file.
    // Both are reported by an exception.
    EXPECT_THROW(qx::cl::saveBinary({{1}}, dir.path() + "/no/such/folder/bin"), std::runtime_error);
    EXPECT_THROW(qx::cl::saveLines({"x"}, dir.path()), std::runtime_error);
}

// A kernel the program does not have is an error that names the kernel and
// the files the program was built from, so that a FAILED result says which.
TEST(SourceLoader, AMissingKernelIsNamedWithTheProgramsFiles)
{
    REQUIRE_CONTEXT(context, 1);
    fwtest::TempDir dir;
    const std::string readPath = dir.path() + "/";
    qcltest::writeKnownSource(dir, "src_cl/m/a.cl", kFileA);
    qcltest::writeKnownSource(dir, "src_cl/m/c.cl", std::string(kFileB) + kFileC);
    qcltest::writeKnownSource(dir, "@p.cl@.cl", "__kernel void packed(__global int* out) { out[0] = 1; }\n");
    qcltest::writeKnownSource(dir, "src_cl/q.cl", "__kernel void fromQ(__global int* out) { out[0] = 1; }\n");

    struct Case {
        std::function<std::unique_ptr<Program>()> make;
        std::string error;
    };
    const Case cases[] = {
        {[&] {
             // b.cl was not written, so it is skipped while loading and must also be left out of
             // the list in the message.
             return qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false,
                                               {"src_cl/m/a.cl", "src_cl/m/b.cl", "src_cl/m/c.cl"},
                                               "#define HEADER_VALUE 41\n");
         },
         "OpenCL kernel 'missing' not found in the program built from " + readPath + "src_cl/m/a.cl, " +
             readPath + "src_cl/m/c.cl"},
        {[&] {
             // The message names the packed file that was read and not the "src_cl/p.cl" that was
             // asked for.
             return qx::cl::loadProgramSources(context.get(), readPath, "", "", "", false, {"src_cl/p.cl"},
                                               "int fromB(void) { return 1; }\n");
         },
         "OpenCL kernel 'missing' not found in the program built from " + readPath + "@p.cl@.cl"},
        {[&] { return std::make_unique<Program>(readPath, context.get(), "", 1, "src_cl/q.cl"); },
         "OpenCL kernel 'missing' not found in the program built from src_cl/q.cl in " + readPath},
        {[&] {
             // Strings handed over directly have no file name, so the message says so instead of
             // showing an empty list.
             return std::make_unique<Program>(
                 context.get(), "",
                 std::vector<std::string>{"#define HEADER_VALUE 1\n", kFileA, kFileB, kFileC});
         },
         "OpenCL kernel 'missing' not found in the program built from sources not read from files"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Program> program;
        zo::ScopedLogCapture quiet;
        // Building must succeed before the lookup is tried. ASSERT ends the test here, since
        // program would be null in the next step.
        ASSERT_NO_THROW(program = c.make()) << c.error;
        try {
            program->kernel("missing");
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // The program stays usable after the failed lookup, and its first map entry still holds a
        // kernel.
        EXPECT_NE(program->kernels.begin()->second.get(), nullptr);
    }
}
