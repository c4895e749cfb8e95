/*
 * Gives the engine its system services on Linux: time, sleep, core count, battery, free memory and
 * logging. OS holds neutral answers and OSImpl the measured ones. Engine code reaches them through
 * g_pOS, which Create does not set; while it is null, EngineLog drops its text and EnginePoll
 * answers 0. A message passes from EngineLog through the thread's innermost EngineLogLimit to
 * OSImpl::Log, which cleans it, judges its severity by its words and hands it to the logger or to
 * standard error.
 */
#include <rhx/rhx_os.h>

#include "base/rhx_power.h"

#include <platform/sysfs_text.h>
#include <platform/text.h>
#include <zo/log.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace RHX {

OS* g_pOS = nullptr;

namespace {

// The innermost log limit of this thread, or null.
thread_local EngineLogLimit* t_logLimit = nullptr;

// printf into a string of the exact size.
std::string formatText(const char* format, va_list args)
{
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
    // fresh for the real pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length is a formatting error; it yields empty text just as an empty result does.
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Words that mark an engine message as an error or as a warning, lower
// case; an error marker wins.
const char* const kErrorMarkers[] = {"error", "failed", "couldn't", "invalid"};
const char* const kWarningMarkers[] = {"warning", "not found", "missing",       "can not",       "cannot",
                                       "cant ",   "skipped",   "damaged",       "ignored",       "refused",
                                       "too few", "leak",      "defaults kept", "not recognized"};

// Into the process-wide logger when there is one (the application's: its
// terminal and file sinks), else straight to standard error. The text's
// empty lines are dropped, so one that ends in "\n", as many of the
// engine's do, leaves no empty line behind.
void writeLogLine(const char* format, va_list args)
{
    const std::string formatted = formatText(format, args);
    std::string text;
    std::istringstream in(formatted);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            text += (text.empty() ? "" : "\n") + line;
    if (text.empty())
        return;
    text = "Log: " + text;
    // Severity is judged once for the whole text, so one line with an error word marks all lines
    // of the message.
    if (zo::log::Logger::log(EngineLogSeverity(text), text))
        return;
    const std::string line = text + "\n";
    std::fprintf(stderr, "%s", line.c_str());
}

// On a signal nanosleep stores the time left in its second argument, so the loop sleeps only the
// rest. Other errors end it.
void sleepFor(timespec remaining)
{
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace

// Without a system battery the state keeps all its defaults; with one that reports no capacity,
// only the two capacity fields do.
BatteryState QueryBatteryState(const std::string& powerSupplyRoot)
{
    BatteryState state;
    const PowerReport report = ReadPowerReport(powerSupplyRoot);
    if (!report.hasSystemBattery)
        return state;
    if (report.hasCapacity) {
        state.remainingCapacity = report.remaining;
        state.fullChargedCapacity = report.full;
    }
    state.powerConnected = report.powerConnected;
    return state;
}

OSImpl* OS::Create(const char* title)
{
    return Create(title, OSRoots());
}

// The caller owns the result and releases it with Destroy.
OSImpl* OS::Create(const char* title, const OSRoots& roots)
{
    // The monotonic clock needs no timer-resolution request.
    return new OSImpl(title, roots);
}

// Clears the caller's pointer, so a second call deletes null, which does nothing. Passing &g_pOS
// also stops EngineLog and EnginePoll from using the deleted object.
void OS::Destroy(OS** os)
{
    if (!os)
        return;
    delete *os;
    *os = nullptr;
}

// From here to PollEvents the base class answers without asking the system: battery level and free
// memory are negative, which no real reading is.
int OS::GetNumberOfCores()
{
    return 0;
}
int OS::ReservedCoreQuery(int)
{
    return 0;
}
bool OS::ReservedCoreFlag(int)
{
    return false;
}
int OS::ReservedCoreValueA(int)
{
    return 0;
}
int OS::ReservedCoreValueB(int)
{
    return 0;
}
int OS::ReservedState()
{
    return -1;
}
int OS::ReservedPointerQuery(void*)
{
    return 0;
}
void OS::ReservedPointerNotice(void*) {}
float OS::ReservedFloat()
{
    return -1.0f;
}
double OS::GetBatteryLevel()
{
    return -1.0;
}
double OS::ReservedLevel()
{
    return -1.0;
}
void OS::ReservedSetA(double) {}
void OS::ReservedSetB(double) {}
void OS::ReservedSetFlag(bool) {}
bool OS::IsPowerConnected()
{
    return true;
}
const char* OS::ReservedText()
{
    return "";
}
void OS::ReservedPointerSet(void*) {}
int OS::GetFreeMemoryMB()
{
    return -1;
}
int OS::PollEvents(float)
{
    return m_event ? 24 : 0;
}

// m_frequency counts nanosecond ticks per second. m_period is computed from it, so m_frequency
// must stay declared before m_period in the class.
OSImpl::OSImpl(const char* title, const OSRoots& roots)
    : m_frequency(1000000000), m_period(1.0 / static_cast<double>(m_frequency)), m_roots(roots)
{
    // The buffer is zeroed and at most its size less one is copied, so a long title is cut but
    // still terminated; a null title reads as empty.
    std::memset(m_title, 0, sizeof(m_title));
    if (title)
        std::strncpy(m_title, title, sizeof(m_title) - 1);
}

int OSImpl::GetNumberOfCores()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; callers then get 1, never zero or less.
    return cores > 0 ? static_cast<int>(cores) : 1;
}

void OSImpl::Sleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec duration;
    duration.tv_sec = milliseconds / 1000;
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    sleepFor(duration);
}

// The monotonic clock ignores changes of the wall clock, and its start is arbitrary, so only
// differences mean something. 2 s and 500000 ns give 2000500000 ticks, or 2000.5 ms.
double OSImpl::GetTimeMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ticks = static_cast<std::int64_t>(now.tv_sec) * m_frequency + now.tv_nsec;
    return static_cast<double>(ticks) * m_period * 1000.0;
}

const char* OSImpl::GetTitle()
{
    return m_title;
}

void OSImpl::ReservedUpdate() {}

void OSImpl::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLogLine(format, args);
    va_end(args);
}

// A fraction of the full charge, not a percentage. The power supply files are read anew on each
// call.
double OSImpl::GetBatteryLevel()
{
    const BatteryState state = QueryBatteryState(m_roots.powerSupply);
    return state.remainingCapacity / state.fullChargedCapacity;
}

double OSImpl::ReservedLevel()
{
    return 1.0;
}

void OSImpl::ReservedSetB(double value)
{
    m_value = value;
}

void OSImpl::ReservedSetFlag(bool value)
{
    m_flag = value;
}

bool OSImpl::IsPowerConnected()
{
    return QueryBatteryState(m_roots.powerSupply).powerConnected;
}

// Answers -1 when meminfo cannot be read or parsed. The report goes straight to Log, so it does
// not count against an EngineLogLimit.
int OSImpl::GetFreeMemoryMB()
{
    std::string text;
    int megabytes = -1;
    if (!platform::sysfs::readFile(m_roots.proc + "/meminfo", text, 256 * 1024) ||
        !ParseMemAvailableMB(text, megabytes))
        return -1;
    if (g_pOS)
        g_pOS->Log("Total free memory in MB: %d", megabytes);
    return megabytes;
}

// Markers match anywhere in the text, inside longer words too, whatever the case. Errors are tried
// first: "Warning: load failed" is an error.
int EngineLogSeverity(const std::string& text)
{
    const std::string lower = platform::toLower(text);
    for (const char* marker : kErrorMarkers)
        if (lower.find(marker) != std::string::npos)
            return zo::log::kError;
    for (const char* marker : kWarningMarkers)
        if (lower.find(marker) != std::string::npos)
            return zo::log::kWarning;
    return zo::log::kInfo;
}

void EngineLog(const char* format, ...)
{
    // Admit counts as it answers, so it is asked only when there is an OS to log to.
    if (!g_pOS || (t_logLimit && !t_logLimit->Admit()))
        return;
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    // The finished text goes through "%s" because it may itself contain percent signs.
    g_pOS->Log("%s", text.c_str());
}

// Limits nest per thread as a stack linked by m_outer, so they must be destroyed in reverse order
// on the thread that made them, as local variables are.
EngineLogLimit::EngineLogLimit(std::string what, std::size_t lines)
    : m_what(std::move(what)), m_lines(lines), m_outer(t_logLimit)
{
    t_logLimit = this;
}

EngineLogLimit::~EngineLogLimit()
{
    // Restored before the summary is logged, since this spent limit would refuse it; the line
    // counts against the outer limit instead. With 10 lines allowed and 12 seen it reports 2.
    t_logLimit = m_outer;
    if (m_seen <= m_lines)
        return;
    // An exception leaving a destructor would end the program, and building the text can throw.
    try {
        EngineLog("%s: %zu more log lines skipped", m_what.c_str(), m_seen - m_lines);
    } catch (...) {
        // The count is lost, the reader's result is not.
    }
}

// Refused lines are counted too, which is how the destructor knows the number skipped.
bool EngineLogLimit::Admit()
{
    return ++m_seen <= m_lines;
}

int EnginePoll()
{
    return g_pOS ? g_pOS->PollEvents(0.0f) : 0;
}

// Finds the line that starts with the key and turns its KiB into MB, rounding down: 2048000 gives
// 2000. On false, megabytes is left unchanged.
bool ParseMemAvailableMB(const std::string& meminfo, int& megabytes)
{
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        static const char kKey[] = "MemAvailable:";
        if (line.compare(0, sizeof(kKey) - 1, kKey) != 0)
            continue;
        const char* at = line.c_str() + sizeof(kKey) - 1;
        while (*at == ' ' || *at == '\t')
            ++at;
        // strtoull would accept a minus sign and wrap the value, so a digit is required first.
        if (*at < '0' || *at > '9')
            return false;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // look like a failure.
        errno = 0;
        char* end = nullptr;
        const unsigned long long kib = std::strtoull(at, &end, 10);
        if (errno == ERANGE)
            return false;
        megabytes = static_cast<int>(static_cast<std::uint32_t>(kib / 1024));
        return true;
    }
    return false;
}

void PreciseSleep(const PreciseDuration& duration)
{
    if (duration.seconds < 0 || duration.nanoseconds < 0)
        return;
    timespec length;
    // Whole seconds within the nanoseconds are carried over: 1 s and 2500000000 ns become 3 s and
    // 500000000 ns, as nanosleep refuses a tv_nsec of a second or more.
    length.tv_sec = static_cast<time_t>(duration.seconds + duration.nanoseconds / 1000000000);
    length.tv_nsec = duration.nanoseconds % 1000000000;
    sleepFor(length);
}

} // namespace RHX
