#pragma once
// The engine's one way to the operating system: an interface (RHX::OS) with a
// Linux implementation (RHX::OSImpl). A module that uses the engine creates
// one object with RHX::OS::Create and hands it to a RHX::GlobalsScope
// (rhx_globals.h), which sets RHX::g_pOS while it lives and then destroys the
// object; the engine logs only while that pointer is set (RHX::EngineLog) and
// loaders poll RHX::OS::PollEvents through it.
//
// The engine-global pointer, like every engine global, exists once per
// module: the engine is linked statically with hidden symbols, so two
// plug-ins in one process each keep their own. No locks: one thread creates,
// uses and destroys the object.
//
// The virtual operations keep their fixed slot order; the ones named
// Reserved* have no role here and return the constants of the base class.

#include <cstddef>
#include <cstdint>
#include <string>

namespace RHX {

// What the battery query returns: the last system battery's charge and full
// charge (both 4294967295 when there is none), two flags that are always
// false, and whether the machine runs on mains power.
struct BatteryState {
    double remainingCapacity = 4294967295.0;
    double fullChargedCapacity = 4294967295.0;
    bool reservedA = false;
    bool reservedB = false;
    bool powerConnected = true;
};

// The power supplies below root (a tree shaped like /sys/class/power_supply).
// Batteries whose scope is "Device" (mice, keyboards) are not the machine's
// and are not counted; of several system batteries the last by name wins.
// Without a system battery the machine counts as on mains power.
BatteryState QueryBatteryState(const std::string& powerSupplyRoot = "/sys/class/power_supply");

// Where the Linux implementation reads the kernel's facts.
struct OSRoots {
    std::string proc = "/proc";                          // meminfo
    std::string powerSupply = "/sys/class/power_supply"; // batteries, mains
};

class OS {
public:
    OS() = default;
    OS(const OS&) = delete;
    OS& operator=(const OS&) = delete;

    // Creates the Linux implementation with the title (cut to 2047 bytes).
    static class OSImpl* Create(const char* title);
    static class OSImpl* Create(const char* title, const OSRoots& roots);
    // Deletes *os when it is not null and sets it to null.
    static void Destroy(OS** os);

    virtual int GetNumberOfCores();
    virtual int ReservedCoreQuery(int);
    virtual bool ReservedCoreFlag(int);
    virtual int ReservedCoreValueA(int);
    virtual int ReservedCoreValueB(int);
    virtual int ReservedState();
    virtual void Sleep(int milliseconds) = 0;
    // Milliseconds since an arbitrary origin, from a monotonic clock.
    virtual double GetTimeMs() = 0;
    virtual const char* GetTitle() = 0;
    virtual void ReservedUpdate() = 0;
    // Hands "Log: " + the printf-formatted text without its empty lines to
    // the process-wide logger, at the severity its words give
    // (EngineLogSeverity); without one, writes it and "\n" to standard error
    // as one write. A text of empty lines only is dropped.
    virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual int ReservedPointerQuery(void*);
    virtual void ReservedPointerNotice(void*);
    virtual float ReservedFloat();
    // Charge / full charge of the machine's battery; 1.0 without a battery.
    virtual double GetBatteryLevel();
    virtual double ReservedLevel();
    virtual void ReservedSetA(double);
    virtual void ReservedSetB(double);
    virtual void ReservedSetFlag(bool);
    virtual bool IsPowerConnected();
    virtual const char* ReservedText();
    virtual void ReservedPointerSet(void*);
    // Available memory in MiB (MemAvailable); -1 when it cannot be read.
    virtual int GetFreeMemoryMB();
    // 24 when the event flag is set, else 0; loaders stop on a non-zero value.
    virtual int PollEvents(float seconds);
    virtual ~OS() = default;

protected:
    bool m_event = false;
};

class OSImpl : public OS {
public:
    OSImpl(const char* title, const OSRoots& roots);

    int GetNumberOfCores() override;
    void Sleep(int milliseconds) override;
    double GetTimeMs() override;
    const char* GetTitle() override;
    void ReservedUpdate() override;
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    double GetBatteryLevel() override;
    double ReservedLevel() override;
    void ReservedSetB(double value) override;
    void ReservedSetFlag(bool value) override;
    bool IsPowerConnected() override;
    int GetFreeMemoryMB() override;

private:
    std::int64_t m_frequency;
    double m_period;
    char m_title[2048];
    bool m_flag = false;
    double m_value = 0.0;
    OSRoots m_roots;
};

// The module's OS object; null until the module creates one.
extern OS* g_pOS;

// The logger severity of an engine message: its lines name their own kind
// ("!!!error:", "ERROR:", "Failed to ...", "Warning!:", "... not found,
// replacing ...", "... skipped"). Errors are zo::log::kError, warnings
// zo::log::kWarning, anything else zo::log::kInfo.
int EngineLogSeverity(const std::string& text);

// Logs through g_pOS; does nothing while it is null. Within an
// EngineLogLimit of the calling thread only the limit's first lines pass.
void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bounds what one reader writes to the log: while it lives, the first lines
// EngineLog calls of this thread pass and the rest are counted; when it
// goes, one more line gives their count ("<what>: N more log lines
// skipped"). A limit made inside another stands for it until it goes.
class EngineLogLimit {
public:
    EngineLogLimit(std::string what, std::size_t lines);
    ~EngineLogLimit();
    EngineLogLimit(const EngineLogLimit&) = delete;
    EngineLogLimit& operator=(const EngineLogLimit&) = delete;

    // Whether one more line may pass; counts it either way.
    bool Admit();

private:
    std::string m_what;
    std::size_t m_lines;
    std::size_t m_seen = 0;
    EngineLogLimit* m_outer;
};
// The stop code of g_pOS->PollEvents(0) for the loaders; 0 while g_pOS is
// null.
int EnginePoll();

// MemAvailable of a /proc/meminfo text in MiB (kB / 1024, truncated to 32
// bits); false when the line is missing or not a number.
bool ParseMemAvailableMB(const std::string& meminfo, int& megabytes);

// A sleep of the given length that resumes after signals.
struct PreciseDuration {
    std::int64_t seconds;
    std::int32_t nanoseconds;
};
void PreciseSleep(const PreciseDuration& duration);

} // namespace RHX
