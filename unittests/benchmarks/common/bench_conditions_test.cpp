/*
 * Tests the helpers that fix and report the conditions of a benchmark run: core lists are parsed,
 * the process is pinned from its command line, and the pinning is printed back as text. The
 * pinning tests read the process's cores first and compare them with what pinProcess reports.
 * Pinning changes state the whole process shares, its CPU affinity and environment variables, so
 * the test that narrows it to one core restores the cores at the end. The last test covers the
 * median and range that describe repeated timings.
 */
#include "bench_conditions.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct CoreListCase {
    const char* text;
    bool valid;
    std::vector<int> cores;
};

TEST(BenchConditions, CoreListsReadAsTasksetWritesThem)
{
    // Accepted lists come back sorted and without duplicates: 7,6,6-7 gives 6 and 7. Ranges
    // include both ends, and one that runs backwards is refused.
    const CoreListCase cases[] = {
        {"6,7", true, {6, 7}},      {"4-7", true, {4, 5, 6, 7}},
        {"0,2-3", true, {0, 2, 3}}, {"7,6,6-7", true, {6, 7}},
        {"3-3", true, {3}},         {"", false, {}},
        {"6,", false, {}},          {",6", false, {}},
        {"7-6", false, {}},         {"6-", false, {}},
        {"a", false, {}},           {"6 7", false, {}},
        {"-1", false, {}},          {"99999999999999999999", false, {}},
    };
    for (const CoreListCase& c : cases) {
        // Starts with a stray 42, so a parser that appended instead of replacing would fail.
        std::vector<int> cores{42};
        std::string error;
        EXPECT_EQ(bench::parseCoreList(c.text, cores, error), c.valid) << '"' << c.text << '"';
        if (c.valid)
            EXPECT_EQ(cores, c.cores) << '"' << c.text << '"';
        else
            EXPECT_FALSE(error.empty()) << '"' << c.text << '"';
    }
}

std::vector<int> currentCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    std::vector<int> cores;
    // Goes up from core 0, so the list is ascending like the one pinProcess reports.
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    }
    return cores;
}

// Pinning to the cores the process has already keeps them and hands the
// thread count to the CPU OpenCL device and OpenMP through the environment.
TEST(BenchConditions, PinningSetsTheThreadCountForOpenClAndThePeers)
{
    const std::vector<int> cores = currentCores();
    std::string list;
    for (int core : cores)
        list += (list.empty() ? "" : ",") + std::to_string(core);
    std::vector<std::string> words = {"bench", "--cores", list, "--threads", "3"};
    // argv points into the strings, so words must stay alive and unchanged through the pinProcess
    // call.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    const bench::Pinning pinning = bench::pinProcess(int(argv.size()), argv.data());
    EXPECT_EQ(pinning.cores(), cores);
    EXPECT_EQ(pinning.threads(), 3);
    EXPECT_STREQ(std::getenv("POCL_MAX_PTHREAD_COUNT"), "3");
    EXPECT_STREQ(std::getenv("OMP_NUM_THREADS"), "3");
    EXPECT_EQ(pinning.coreList(), list);
    EXPECT_NE(bench::conditionsLine(pinning).find("3 threads"), std::string::npos);
}

// One core prints as its number alone, in the pinning's list and in the
// cores in force; the process gets its cores back afterwards.
TEST(BenchConditions, OneCorePrintsAsItsNumber)
{
    const std::vector<int> cores = currentCores();
    ASSERT_FALSE(cores.empty());
    const std::string core = std::to_string(cores.back());
    std::vector<std::string> words = {"bench", "--cores", core};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    const bench::Pinning pinning = bench::pinProcess(int(argv.size()), argv.data());
    EXPECT_EQ(pinning.cores(), std::vector<int>{cores.back()});
    EXPECT_EQ(pinning.threads(), 1);
    EXPECT_EQ(pinning.coreList(), core);
    EXPECT_EQ(bench::coresInForce(), core);
    const std::string line = bench::conditionsLine(pinning);
    // rfind with position 0 tests for a prefix; the load printed after it varies from run to run.
    EXPECT_EQ(line.rfind("cores " + core + ", 1 thread (POCL_MAX_PTHREAD_COUNT=1); load ", 0), 0u) << line;
    EXPECT_EQ(bench::conditionsLine(pinning, true).rfind("cores " + core + "; load ", 0), 0u);

    // The checks since the pinning are EXPECTs, which carry on after a failure, so the cores are
    // restored in that case too.
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
}

TEST(BenchConditions, WithoutArgumentsEveryCoreOfTheProcessGetsOneThread)
{
    const std::vector<int> cores = currentCores();
    char name[] = "bench";
    char* argv[] = {name};
    const bench::Pinning pinning = bench::pinProcess(1, argv);
    EXPECT_EQ(pinning.cores(), cores);
    EXPECT_EQ(pinning.threads(), int(cores.size()));
}

TEST(BenchConditionsDeathTest, BadArgumentsEndTheProgramWithStatusTwo)
{
    const char* const bad[][2] = {{"--cores", "6-"}, {"--threads", "0"}, {"--threads", "2x"}};
    for (const auto& pair : bad) {
        std::vector<std::string> words = {"bench", pair[0], pair[1]};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // EXPECT_EXIT runs the call in a child process, whose error output has to name the
        // offending option.
        EXPECT_EXIT(bench::pinProcess(int(argv.size()), argv.data()), testing::ExitedWithCode(2), pair[0])
            << pair[0] << " " << pair[1];
    }
}

TEST(BenchConditions, SpreadIsTheMedianWithTheLowestAndHighest)
{
    const bench::Spread odd = bench::spreadOf({3.0, 1.0, 2.0});
    EXPECT_DOUBLE_EQ(odd.median, 2.0);
    EXPECT_DOUBLE_EQ(odd.low, 1.0);
    EXPECT_DOUBLE_EQ(odd.high, 3.0);
    EXPECT_EQ(odd.count, 3);
    // The range over the median: (3 - 1) / 2 is 100 percent.
    EXPECT_DOUBLE_EQ(odd.percent(), 100.0);
    EXPECT_EQ(bench::describe(odd), "2.00 (1.00-3.00, 100.0 %, 3 runs)");
    // The upper middle value of an even count, as the scripts' median_high.
    EXPECT_DOUBLE_EQ(bench::spreadOf({4.0, 1.0, 3.0, 2.0}).median, 3.0);
    // A median of zero has to print 0.0 % and not the result of dividing by it.
    EXPECT_EQ(bench::describe(bench::spreadOf({0.0}), "%.1f"), "0.0 (0.0-0.0, 0.0 %, 1 run)");
}

} // namespace
