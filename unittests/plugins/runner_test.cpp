// Headless runs of both plug-in files through the development runner, which
// makes the application's calls: valid result JSON, the dump pictures of the
// diagnostic test, and the result-service sessions in the client's journal.

#include "plugin_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Starts the runner as a child process and judges it from outside: by its exit code, the last line
// it prints, the files it leaves and the journal of the service client. runRunner collects the
// first two in a RunOutput, while the fixture gives each test a fresh output folder and a fresh
// service folder. pngSize and journalEvents then read those folders, and both treat a missing file
// as an empty result, so a test can also check that nothing was written.
struct RunOutput {
    int exitCode = -1;
    std::string json; // the last line of standard output
};

// The command goes through a shell, so blanks separate arguments and a path must not contain any.
// If the pipe cannot be opened, the result keeps the exit code -1 and an empty text.
RunOutput runRunner(const std::string& arguments)
{
    RunOutput output;
    const std::string command =
        std::string(TESTRUNNER) + " --data " + QCL_TEST_DATA + " --log-level 4 " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    // pclose waits for the child, so the folders are complete when this function returns.
    const int status = pclose(pipe);
    // Anything but a normal exit becomes -1, which none of the tests expects.
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The closing line feeds have to go first, or the search for the last line would find an empty
    // one behind them.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Drops all output before the last line. Text without a line feed is taken whole.
    output.json = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    return output;
}

// The events recorded in the result-service client's journal below folder.
std::vector<std::string> journalEvents(const std::string& folder)
{
    std::vector<std::string> events;
    std::ifstream in(folder + "wirebox_journal.jsonl");
    std::string line;
    // A missing journal ends the loop at once and gives an empty list. A line that is not valid
    // JSON is skipped.
    while (std::getline(in, line)) {
        zo::JsonValue entry;
        if (entry.fromString(line))
            events.push_back(entry["event"].stringD(""));
    }
    return events;
}

// Width and height from a PNG file's header; 0 x 0 when it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path)
{
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 for "IHDR",
    // then width and height. A shorter or missing file makes the read fail and gives 0 x 0.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in || !std::equal(signature, signature + 8, header) ||
        std::string(header + 12, header + 16) != "IHDR")
        return {0, 0};
    // PNG stores numbers with the highest byte first. Each byte is widened before the shift, as
    // shifting it as an int could reach the sign bit.
    auto word = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) |
               (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    return {word(16), word(20)};
}

class TestRunnerToolTest : public ::testing::Test {
protected:
    // Starts with a blank so that it can be put straight behind the plug-in's path.
    std::string folders() const
    {
        return " --write-path " + out_.path() + " --service-data " + service_.path();
    }

    plugtest::TempDir out_;
    plugtest::TempDir service_;
};

TEST_F(TestRunnerToolTest, DiagnosticRunDumpsFramesAndCallsNoService)
{
    const RunOutput run =
        runRunner(std::string(SELFCHECK_PLUGIN) + folders() + " --set itercount=2 --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_selfcheck", group.results()[0].testId());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    EXPECT_EQ(1.0, group.results()[0].score());
    EXPECT_EQ("status", group.results()[0].unit());
    // The frame loop also ends at its five-second limit, which a loaded
    // machine can reach after the first frame: every frame drawn is dumped.
    const int frames = group.results()[0].computeResult().iterationCount();
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2);
    for (int frame = 0; frame < 2; ++frame) {
        const std::string name = "ocl_selfcheck_000" + std::to_string(frame) + ".png";
        const auto size = pngSize(out_.path() + name);
        // A frame that was not drawn must have no file, and pngSize reports that as 0. One
        // comparison so covers both cases.
        EXPECT_EQ(frame < frames ? 640u : 0u, size.first) << name;
        EXPECT_EQ(frame < frames ? 360u : 0u, size.second) << name;
    }
    EXPECT_TRUE(journalEvents(service_.path()).empty()) << "the diagnostic test opens no session";
}

TEST_F(TestRunnerToolTest, HashingRunReportsToTheServiceAndNeverDumps)
{
    const RunOutput run = runRunner(std::string(HASHMINER_PLUGIN) + folders() +
                                    " --set itercount=1 --set warmup=false --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_hashminer", group.results()[0].testId());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    EXPECT_GT(group.results()[0].score(), 0.0);
    EXPECT_EQ("mhash/sec", group.results()[0].unit());
    // Compares the whole list, so a missing, repeated or swapped event fails as well.
    EXPECT_EQ(std::vector<std::string>({"begin", "end"}), journalEvents(service_.path()));
    // The run asked for dump=true, and the hashing test must still leave no picture.
    for (const std::string& file : out_.files())
        EXPECT_EQ(std::string::npos, file.find(".png")) << file;
}

TEST_F(TestRunnerToolTest, HashingRunWithoutTheServiceFails)
{
    const RunOutput run = runRunner(std::string(HASHMINER_PLUGIN) + folders() + " --no-service");
    // A failed test still prints its result as JSON, so the reason can be checked below along with
    // the exit code.
    EXPECT_EQ(2, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_hashminer", group.results()[0].testId());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    EXPECT_EQ("NETWORK_ERROR", group.results()[0].errorString());
}

TEST_F(TestRunnerToolTest, DiagnosticRunDrawsIntoAnOpenGLWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    const RunOutput run = runRunner(std::string(SELFCHECK_PLUGIN) + folders() +
                                    " --gl --size 320x180 --set itercount=2 --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    // The run sets dump=true as the first test does; only --gl makes the difference.
    EXPECT_TRUE(out_.files().empty()) << "frames are shown, not saved, when there is graphics";
}

} // namespace
