/*
 * Builds readable operating system and processor texts from facts the caller has already gathered;
 * nothing here queries the machine. osDisplayName assembles a Windows name from left to right:
 * base name, edition, service pack. linuxOsName instead picks the first usable source from its
 * arguments. processorArchitectureOf maps a machine name to an architecture code, which
 * architectureTexts can turn into display words. The functions share no changing state, so they
 * can be called in any order.
 */
#include <sysinf/collect/os_name.h>

#include <cctype>
#include <sstream>

namespace sysinf {

namespace {

// The product type is compared as a whole, while the suite values below are single bits of one
// mask. Several bits can be set together, so the order of the tests in osDisplayName decides which
// one names the edition.
constexpr uint8_t kWorkstation = 1;
constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteBlade = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteHomeServer = 0x8000;

// Each text starts with a blank because it is appended straight to the base name. A type that is
// not listed adds nothing.
const char* editionText(uint32_t productType)
{
    switch (productType) {
    case 1:
        return " Ultimate Edition";
    case 2:
        return " Home Basic Edition";
    case 3:
        return " Home Premium Edition";
    case 4:
        return " Enterprise Edition";
    case 6:
        return " Business Edition";
    case 7:
        return " Standard Edition";
    case 8:
        return " Datacenter Edition";
    case 9:
        return " Small Business Server";
    case 10:
        return " Enterprise Edition";
    case 11:
        return " Starter Edition";
    case 12:
        return " Datacenter Edition (core installation)";
    case 13:
        return " Standard Edition (core installation)";
    case 14:
        return " Enterprise Edition (core installation)";
    case 15:
        return " Enterprise Edition for Itanium-based Systems";
    case 17:
        return " Web Server Edition";
    case 18:
        return " Cluster Server Edition";
    case 25:
        return " Small Business Server Premium Edition";
    case 48:
        return " Professional";
    default:
        return "";
    }
}

} // namespace

std::string osDisplayName(const OsVersionInfo& version, const NativeSystemInfo& system,
                          const EditionFacts& edition)
{
    std::ostringstream name;
    // The classic locale keeps digit grouping of the user's locale out of the version numbers.
    name.imbue(std::locale::classic());
    const bool workstation = version.productType == kWorkstation;
    const uint16_t suite = version.suiteMask;
    const uint16_t arch = system.processorArchitecture;

    if (version.majorVersion == 6) {
        switch (version.minorVersion) {
        case 0:
            name << (workstation ? "Windows Vista" : "Windows Server 2008");
            break;
        case 1:
            name << (workstation ? "Windows 7" : "Windows Server 2008 R2");
            break;
        case 2:
            name << (workstation ? "Windows 8" : "Windows Server 2012");
            break;
        default:
            name << "Windows [6." << version.minorVersion << "] ";
            break;
        }
        // Version 6.1 on a workstation with product type 48 and service pack "Service Pack 1"
        // becomes "Windows 7 Professional Service Pack 1". Without a product type the edition is
        // simply left out.
        if (edition.hasProductType) {
            name << editionText(edition.productType);
        }
    } else if (version.majorVersion == 5 && version.minorVersion == 2) {
        // The first match wins: the R2 flag hides the storage and home server bits, and those hide
        // the workstation test.
        if (edition.serverR2) {
            name << "Windows Server 2003 R2, ";
        } else if (suite & kSuiteStorageServer) {
            name << "Windows Storage Server 2003";
        } else if (suite & kSuiteHomeServer) {
            name << "Windows Home Server";
        } else if (workstation && arch == kArchitectureAmd64) {
            name << "Windows XP Professional x64 Edition";
        } else {
            name << "Windows Server 2003, ";
        }
        // The edition depends on the architecture first and the suite bits second. Datacenter is
        // tested before Enterprise, so a mask of 0x82, which has both bits, gives Datacenter. An
        // R2 server on AMD64 with mask 0x2 becomes "Windows Server 2003 R2, Enterprise x64
        // Edition".
        if (!workstation) {
            if (arch == kArchitectureIa64) {
                if (suite & kSuiteDatacenter) {
                    name << "Datacenter Edition for Itanium-based Systems";
                } else if (suite & kSuiteEnterprise) {
                    name << "Enterprise Edition for Itanium-based Systems";
                }
            } else if (arch == kArchitectureAmd64) {
                if (suite & kSuiteDatacenter) {
                    name << "Datacenter x64 Edition";
                } else if (suite & kSuiteEnterprise) {
                    name << "Enterprise x64 Edition";
                } else {
                    name << "Standard x64 Edition";
                }
            } else {
                if (suite & kSuiteComputeServer) {
                    name << "Compute Cluster Edition";
                } else if (suite & kSuiteDatacenter) {
                    name << "Datacenter Edition";
                } else if (suite & kSuiteEnterprise) {
                    name << "Enterprise Edition";
                } else if (suite & kSuiteBlade) {
                    name << "Web Edition";
                } else {
                    name << "Standard Edition";
                }
            }
        }
    } else if (version.majorVersion == 5 && version.minorVersion == 1) {
        name << "Windows XP " << ((suite & kSuitePersonal) ? "Home Edition" : "Professional");
    } else if (version.majorVersion == 5 && version.minorVersion == 0) {
        name << "Windows 2000 " << (workstation ? "Professional" : "");
    } else {
        if (suite & kSuiteDatacenter) {
            name << "Datacenter Server";
        } else if (suite & kSuiteEnterprise) {
            name << "Advanced Server";
        } else {
            name << "Server";
        }
    }
    if (!version.servicePack.empty()) {
        name << " " << version.servicePack;
    }
    return name.str();
}

std::string linuxOsName(const std::string& prettyName, const std::string& name, const std::string& version,
                        const std::string& kernelName, const std::string& kernelRelease)
{
    // Sources are tried from the most to the least descriptive, and a version is joined only to
    // the name it belongs to. With just kernel name "Linux" and release "6.1.0" the result is
    // "Linux 6.1.0"; the last line keeps the result from being empty.
    if (!prettyName.empty()) {
        return prettyName;
    }
    if (!name.empty()) {
        return version.empty() ? name : name + " " + version;
    }
    if (!kernelName.empty()) {
        return kernelRelease.empty() ? kernelName : kernelName + " " + kernelRelease;
    }
    return "Linux";
}

uint16_t processorArchitectureOf(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64") {
        return kArchitectureAmd64;
    }
    // Accepts i386, i486, i586 and i686. The length test comes first because it makes the
    // character accesses after it valid.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.compare(2, 2, "86") == 0) {
        return kArchitectureIntel;
    }
    // Must stay ahead of the "arm" prefix test, which would otherwise claim "arm64" as the 32-bit
    // kind.
    if (machine == "aarch64" || machine == "arm64") {
        return kArchitectureArm64;
    }
    // Matches by prefix, so "armv7l" qualifies. A text shorter than three characters just compares
    // unequal.
    if (machine.compare(0, 3, "arm") == 0) {
        return kArchitectureArm;
    }
    if (machine == "ia64") {
        return kArchitectureIa64;
    }
    return kArchitectureUnknown;
}

// Returns false for a code without a case, kArchitectureArm64 among them, and then leaves both
// texts as the caller set them. The result has to be checked before the texts are used.
bool architectureTexts(uint16_t architecture, std::string& archText, std::string& word)
{
    switch (architecture) {
    case kArchitectureIntel:
        archText = "x86";
        word = "32-bit";
        return true;
    case kArchitectureArm:
        archText = "ARM";
        word = "ARM";
        return true;
    case kArchitectureIa64:
        archText = "Intel Itanium";
        word = "IA64";
        return true;
    case kArchitectureAmd64:
        archText = "x64";
        word = "64-bit";
        return true;
    default:
        return false;
    }
}

// Reads the digits right after a leading "#", so "#45 SMP" gives 45. Other text, or a "#" with no
// digit after it, gives 0.
int kernelBuildNumber(const std::string& kernelVersion)
{
    if (kernelVersion.empty() || kernelVersion[0] != '#') {
        return 0;
    }
    int64_t value = 0;
    size_t i = 1;
    // The cast matters because std::isdigit is undefined for negative char values.
    for (; i < kernelVersion.size() && std::isdigit(static_cast<unsigned char>(kernelVersion[i])); ++i) {
        value = value * 10 + (kernelVersion[i] - '0');
        // Testing after every digit keeps the 64-bit value far from overflow however long the
        // digit run is. "#2147483648" is one too large for int and gives 0, not a clamped number.
        if (value > 0x7FFFFFFF) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

} // namespace sysinf
