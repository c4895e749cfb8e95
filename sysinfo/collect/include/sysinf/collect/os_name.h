#pragma once
// Display names of the operating system: the name of a Windows edition from
// its version facts (kept for the inputs it was written for) and the
// distribution's own name on Linux. Both are pure functions of their inputs.

#include <cstdint>
#include <string>

namespace sysinf {

// The fields of the extended version record that the Windows name uses.
struct OsVersionInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    std::string servicePack; // e.g. "Service Pack 1"; may be empty
    uint16_t suiteMask = 0;
    uint8_t productType = 0; // 1 workstation
};

// Processor architecture codes of the native system information.
enum ProcessorArchitecture : uint16_t {
    kArchitectureIntel = 0,
    kArchitectureArm = 5,
    kArchitectureIa64 = 6,
    kArchitectureAmd64 = 9,
    kArchitectureArm64 = 12,
    kArchitectureUnknown = 0xFFFF,
};

struct NativeSystemInfo {
    uint16_t processorArchitecture = kArchitectureUnknown;
};

// What the two system calls behind the name answer: the product type of the
// edition query (absent when the query is not available) and the R2 metric.
struct EditionFacts {
    bool hasProductType = false;
    uint32_t productType = 0;
    bool serverR2 = false;
};

// The name of the Windows edition, e.g. "Windows 7 Ultimate Edition Service
// Pack 1". Without an edition query no edition text is appended.
std::string osDisplayName(const OsVersionInfo& version, const NativeSystemInfo& system,
                          const EditionFacts& edition = EditionFacts());

// The distribution's name and version: PRETTY_NAME, else NAME and VERSION,
// else the kernel's name and release, else "Linux".
std::string linuxOsName(const std::string& prettyName, const std::string& name, const std::string& version,
                        const std::string& kernelName, const std::string& kernelRelease);

// The architecture code of a uname machine text ("x86_64" gives 9).
uint16_t processorArchitectureOf(const std::string& machine);

// "os/arch" text and the architecture word of "os/major" for a code: 0 "x86"
// and "32-bit", 5 "ARM" and "ARM", 6 "Intel Itanium" and "IA64", 9 "x64"
// and "64-bit"; false for any other code.
bool architectureTexts(uint16_t architecture, std::string& archText, std::string& word);

// The kernel's build counter, the number after "#" at the start of the
// kernel version text ("#14~22.04.1-Ubuntu SMP ..." gives 14); 0 without one.
int kernelBuildNumber(const std::string& kernelVersion);

} // namespace sysinf
