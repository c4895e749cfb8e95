/*
 * Fixes the cores and thread count of a benchmark process, then reports those conditions and sums
 * up its timings. pinProcess() comes first: it parses the options, sets the affinity mask and
 * exports the thread count, and the Pinning it returns records what was asked for. The reporting
 * functions read the mask again from the system and compare it with that record, so a later change
 * shows up in the output. The statistics functions are independent of the pinning and work on
 * plain vectors of samples.
 */
#include "bench_conditions.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace {

// The largest core number a list may name.
const int kMaxCore = CPU_SETSIZE - 1;

// Reads digits from at onwards and moves at past them. The loop stops once the value passes
// kMaxCore, so a long run of digits cannot overflow; no digit at all is a failure too.
bool readNumber(const std::string& text, size_t& at, int& value)
{
    const size_t start = at;
    long long v = 0;
    // The cast matters because isdigit is undefined for a negative char.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && v <= kMaxCore)
        v = v * 10 + (text[at++] - '0');
    value = int(v);
    return at > start && v <= kMaxCore;
}

[[noreturn]] void fail(const std::string& reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::exit(2);
}

// Walks the mask upwards, so the result is ascending; conditionsLine() relies on that when it
// compares it with the sorted list of a Pinning.
std::vector<int> allowedCores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        fail(std::string("cannot read the process's cores: ") + std::strerror(errno));
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    }
    return cores;
}

} // namespace

// Each pass reads one number or range and then needs a comma or the end. An empty text and a
// trailing comma ("0,") both fail, since a number must follow. On failure cores may hold the part
// already read.
bool parseCoreList(const std::string& text, std::vector<int>& cores, std::string& error)
{
    cores.clear();
    size_t at = 0;
    while (true) {
        int first = 0, last = 0;
        if (!readNumber(text, at, first)) {
            error = "a core number (0 to " + std::to_string(kMaxCore) + ") expected at \"" + text.substr(at) +
                    "\"";
            return false;
        }
        // A single number is handled as a range of one core.
        last = first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!readNumber(text, at, last) || last < first) {
                error = "a range's last core is missing or below its first in \"" + text + "\"";
                return false;
            }
        }
        for (int core = first; core <= last; ++core)
            cores.push_back(core);
        if (at == text.size())
            break;
        if (text[at] != ',') {
            error = "',' or '-' expected at \"" + text.substr(at) + "\"";
            return false;
        }
        ++at;
    }
    // std::unique removes only neighbouring duplicates, so the sort must come first: "2-3,0,3"
    // gives 2,3,0,3, then 0,2,3,3, then 0,2,3.
    std::sort(cores.begin(), cores.end());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    return true;
}

bool pinningOption(const char* arg)
{
    return std::strcmp(arg, "--cores") == 0 || std::strcmp(arg, "--threads") == 0;
}

Pinning pinProcess(int argc, char** argv)
{
    Pinning pinning;
    std::string coreText, threadText;
    // Stops one short of the end so that argv[i + 1] is always a value; when an option is
    // repeated, the last one wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cores") == 0)
            coreText = argv[i + 1];
        else if (std::strcmp(argv[i], "--threads") == 0)
            threadText = argv[i + 1];
    }
    if (coreText.empty()) {
        pinning.cores_ = allowedCores();
    } else {
        std::string error;
        if (!parseCoreList(coreText, pinning.cores_, error))
            fail("--cores: " + error);
    }
    // Counted after duplicates are gone: "0,0,1" means two threads.
    pinning.threads_ = int(pinning.cores_.size());
    if (!threadText.empty()) {
        char* end = nullptr;
        const long threads = std::strtol(threadText.c_str(), &end, 10);
        // An end pointer short of the terminator refuses "8x". A number too large for long comes
        // back as LONG_MAX or LONG_MIN and fails the range check.
        if (*end != '\0' || threads < 1 || threads > 4096)
            fail("--threads: a count from 1 to 4096 expected, not \"" + threadText + "\"");
        pinning.threads_ = int(threads);
    }

    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : pinning.cores_)
        CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0)
        fail("cannot run on cores " + pinning.coreList() + ": " + std::strerror(errno));
    const std::string threads = std::to_string(pinning.threads_);
    // The final 1 replaces a value already in the environment, so an inherited count cannot
    // override the one reported.
    setenv("POCL_MAX_PTHREAD_COUNT", threads.c_str(), 1);
    setenv("OMP_NUM_THREADS", threads.c_str(), 1);
    return pinning;
}

std::string Pinning::coreList() const
{
    std::string text;
    for (int core : cores_)
        text += (text.empty() ? "" : ",") + std::to_string(core);
    return text;
}

std::string Pinning::describe() const
{
    return "cores " + coreList() + ", " + std::to_string(threads_) +
           (threads_ == 1 ? " thread" : " threads") + " (POCL_MAX_PTHREAD_COUNT=" + std::to_string(threads_) +
           ")";
}

// Takes the first four fields of the line; the fifth, the last process id, is left out.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen, tasks;
    if (!(file >> one >> five >> fifteen >> tasks))
        return "unknown";
    return one + " " + five + " " + fifteen + " " + tasks;
}

std::string coresInForce()
{
    const std::vector<int> cores = allowedCores();
    std::string text;
    for (size_t i = 0; i < cores.size();) {
        size_t j = i;
        // Extends j while the next core is the direct successor: 0,2,3,4 gives "0,2-4".
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(cores[i]) +
                (j > i ? "-" + std::to_string(cores[j]) : std::string());
        i = j + 1;
    }
    return text;
}

std::string conditionsLine(const Pinning& pinning, bool coresOnly)
{
    // Equal vectors mean the mask is still the pinned one, and the note is left out.
    const std::string changed = allowedCores() == pinning.cores()
                                    ? std::string()
                                    : " (in force now: cores " + coresInForce() + ", changed from outside)";
    return (coresOnly ? "cores " + pinning.coreList() : pinning.describe()) + changed + "; load " +
           loadAverage() + " (1, 5, 15 min; running/tasks)";
}

// With low 9, median 10 and high 11 this is 20. The zero check avoids a division by zero.
double Spread::percent() const
{
    return median != 0.0 ? (high - low) / median * 100.0 : 0.0;
}

// Takes a copy, so sorting leaves the caller's run order alone. Four values give index 2, the
// third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Spread spreadOf(const std::vector<double>& samples)
{
    Spread spread;
    spread.median = median(samples);
    spread.low = *std::min_element(samples.begin(), samples.end());
    spread.high = *std::max_element(samples.begin(), samples.end());
    spread.count = int(samples.size());
    return spread;
}

// format must hold exactly one conversion for a double, because it is applied to the median, low
// and high in turn. Each number is cut at 63 characters.
std::string describe(const Spread& spread, const char* format)
{
    const auto number = [format](double value) {
        char text[64];
        std::snprintf(text, sizeof(text), format, value);
        return std::string(text);
    };
    char tail[64];
    std::snprintf(tail, sizeof(tail), ", %.1f %%, %d run%s)", spread.percent(), spread.count,
                  spread.count == 1 ? "" : "s");
    return number(spread.median) + " (" + number(spread.low) + "-" + number(spread.high) + tail;
}

std::vector<double> scaled(std::vector<double> values, double factor)
{
    for (double& value : values)
        value *= factor;
    return values;
}

// Converts run by run, so that a spread taken from the result is that of the rates; the shortest
// run becomes the highest rate.
std::vector<double> perSecond(double amount, const std::vector<double>& seconds)
{
    std::vector<double> rates;
    rates.reserve(seconds.size());
    for (double s : seconds)
        rates.push_back(amount / s);
    return rates;
}

} // namespace bench
