#pragma once
// The conditions a benchmark that compares with a peer runs under, shared
// by every such program: both sides on the same cores with the same number
// of threads, the core set and the machine's load printed with the figures,
// and repeated measurements summed up as their median and spread.
//
// pinProcess() reads "--cores LIST" ("6,7", "4-7", "0,2-3") and
// "--threads N" from the program's arguments. Without --cores the process
// keeps the cores it may run on now; without --threads it runs one thread
// per core. It restricts the process to the cores (every thread and child
// started afterwards inherits that) and sets POCL_MAX_PTHREAD_COUNT, which
// the CPU OpenCL device reads for its thread count (it does not follow the
// core mask), and OMP_NUM_THREADS to the thread count. Call it before the
// first OpenCL call and before any thread or child is started; peers that
// choose their own thread count (embree, OpenCV) are given threads().

#include <string>
#include <vector>

namespace bench {

class Pinning {
public:
    const std::vector<int>& cores() const { return cores_; }
    int threads() const { return threads_; }
    // "6,7"
    std::string coreList() const;
    // "cores 6,7, 2 threads (POCL_MAX_PTHREAD_COUNT=2)", "cores 3, 1 thread (...)"
    std::string describe() const;

private:
    friend Pinning pinProcess(int argc, char** argv);
    std::vector<int> cores_;
    int threads_ = 0;
};

// Pins the process as the header says. A bad --cores or --threads value, or
// a core set the process may not use, prints the reason to standard error
// and ends the program with status 2.
Pinning pinProcess(int argc, char** argv);

// Whether arg is one of the options pinProcess() reads ("--cores",
// "--threads"), each followed by its value: a program's own argument
// parsing skips it and its value.
bool pinningOption(const char* arg);

// The cores of a list such as "0,2-3", in ascending order without
// duplicates; false with the reason in error for a malformed list.
bool parseCoreList(const std::string& text, std::vector<int>& cores, std::string& error);

// The 1, 5 and 15 minute load averages and the running / all tasks, as
// /proc/loadavg gives them ("8.23 3.07 1.14 9/223"); "unknown" when it
// cannot be read.
std::string loadAverage();

// The cores the calling thread may run on now ("2-7" style ranges): the
// system may change a process's cores after it pinned itself.
std::string coresInForce();

// One line: the pinning, the cores in force when they differ from it, and
// the load now, for printing beside the figures (at the start and the end
// of a run); with coresOnly, the cores without the thread count, for
// programs whose sides choose no thread count (single-threaded ones,
// servers).
std::string conditionsLine(const Pinning& pinning, bool coresOnly = false);

// Repeated measurements of one figure. Their spread is (high - low) /
// median over every run, printed beside the median; nothing is added or
// dropped for it. The compare records judge their runs by another rule,
// stated beside this one in quiet_runs.py: the middle runs' spread, with
// runs added while it is above 5 %.
struct Spread {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    int count = 0;
    // (high - low) / median in per cent; 0 for a zero median.
    double percent() const;
};

// The middle value (the upper one of an even count); values must not be
// empty.
double median(std::vector<double> values);

// Median, lowest and highest of the samples; samples must not be empty.
Spread spreadOf(const std::vector<double>& samples);

// "12.34 (11.90-12.80, 7.1 %, 3 runs)" with each value printed by format.
std::string describe(const Spread& spread, const char* format = "%.2f");

// Each value times factor (seconds to milliseconds: 1e3).
std::vector<double> scaled(std::vector<double> values, double factor);

// The rate of each run: amount divided by each of seconds.
std::vector<double> perSecond(double amount, const std::vector<double>& seconds);

} // namespace bench
