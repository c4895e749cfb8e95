#pragma once
// The development runner as the plug-in tests start it: one run of the
// runner program with the build's data folder, its exit status and result
// JSON; the size of a dumped PNG; the result-service client's journal; and a
// fixture with a temporary write folder and service folder per test.

#include <qcltest/plugin_test_support.h>

#include <qx/png.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace plugtest {

struct RunOutput {
    int exitCode = -1;
    std::string json; // all of standard output, which the runner keeps for the result JSON
};

// Runs the runner in folder when one is given; its standard error goes to
// errorFile when one is given (else to the test's own).
inline RunOutput runRunner(const std::string& arguments, const std::string& folder = "",
                           const std::string& errorFile = "")
{
    RunOutput output;
    const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") + TESTRUNNER + " --data " +
                                QCL_TEST_DATA + " --log-level 4 " + arguments +
                                (errorFile.empty() ? "" : " 2>'" + errorFile + "'");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    output.json = text;
    return output;
}

// The events recorded in the result-service client's journal below folder.
inline std::vector<std::string> journalEvents(const std::string& folder)
{
    std::vector<std::string> events;
    std::ifstream in(folder + "wirebox_journal.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        zo::JsonValue entry;
        if (entry.fromString(line))
            events.push_back(entry["event"].stringD(""));
    }
    return events;
}

// Width and height from a PNG file's header; 0 x 0 when it is not a PNG.
inline std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in || !std::equal(signature, signature + 8, header) ||
        std::string(header + 12, header + 16) != "IHDR")
        return {0, 0};
    auto word = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) |
               (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    return {word(16), word(20)};
}

class TestRunnerToolTest : public ::testing::Test {
protected:
    std::string folders() const
    {
        return " --write-path " + out_.path() + " --service-data " + service_.path();
    }

    // A frame the runner dumped into the write folder, decoded (no pixels
    // when it is missing or damaged).
    qx::PNG::Image dumpedFrame(const std::string& name) const
    {
        const std::string bytes = plugtest::readFile(out_.path() + name);
        return qx::PNG::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), name,
                               false);
    }

    plugtest::TempDir out_;
    plugtest::TempDir service_;
};

} // namespace plugtest
