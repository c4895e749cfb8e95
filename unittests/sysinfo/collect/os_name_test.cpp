// The operating-system names: the Windows edition table and the Linux
// distribution name with its fallbacks.

#include <sysinf/collect/os_name.h>

#include <gtest/gtest.h>

using namespace sysinf;

namespace {

// One row of the version table: the facts a Windows system reports and the exact name expected
// from them. A field that a row's branch does not read may hold any value, as the Windows 7 row
// with edition 1 and no edition query shows.
struct WindowsCase {
    // The pair picks the family of names. 6.3 has no name of its own and comes out as "Windows
    // [6.3] ", while 7.0 and 10.0 give a bare server word chosen by the suite.
    uint32_t major, minor;
    // In the rows, 1 leads to the workstation names and 3 to the server names: 6.1 is "Windows 7"
    // with 1 and "Windows Server 2008 R2" with 3.
    uint8_t productType;
    // A bit mask whose bits are tested in a fixed order. On 5.2 x86, 0x0082 gives Datacenter, so
    // 0x80 is tested before 0x2; 0x0402 gives Enterprise, so 0x2 comes before 0x0400; 0x4080 gives
    // Compute Cluster, ahead of 0x80.
    uint16_t suite;
    // Separates 5.2 rows that agree in everything else: suite 0x80 reads "Datacenter Edition for
    // Itanium-based Systems" on ia64 and "Datacenter x64 Edition" on x64.
    uint16_t arch;
    // False means the edition number must be ignored, so the name ends after the version's own
    // text.
    bool hasEdition;
    uint32_t edition;
    bool serverR2;
    // Joined to the name with one space when it is not empty; an empty text must add nothing.
    const char* servicePack;
    // Compared character by character, so the double space after "[6.3]", the missing space in
    // "2003Standard" and the trailing space of "Windows 2000 " are all part of the expectation.
    const char* name;
};

} // namespace

TEST(OsDisplayName, WindowsVersionTable)
{
    const uint16_t x86 = kArchitectureIntel, x64 = kArchitectureAmd64, ia64 = kArchitectureIa64;
    const WindowsCase cases[] = {
        {6, 1, 1, 0, x64, true, 1, false, "Service Pack 1", "Windows 7 Ultimate Edition Service Pack 1"},
        {6, 2, 1, 0, x64, true, 48, false, "", "Windows 8 Professional"},
        {6, 3, 1, 0, x64, true, 48, false, "", "Windows [6.3]  Professional"},
        {6, 0, 1, 0, x86, true, 3, false, "Service Pack 2",
         "Windows Vista Home Premium Edition Service Pack 2"},
        {6, 0, 3, 0, x64, true, 8, false, "", "Windows Server 2008 Datacenter Edition"},
        {6, 1, 3, 0, x64, true, 25, false, "",
         "Windows Server 2008 R2 Small Business Server Premium Edition"},
        {6, 2, 3, 0, x64, true, 99, false, "", "Windows Server 2012"}, // product type without a text
        {6, 1, 1, 0, x64, false, 1, false, "", "Windows 7"},           // no edition query
        {5, 2, 3, 0, x86, false, 0, true, "", "Windows Server 2003 R2, Standard Edition"},
        {5, 2, 3, 0x2000, x86, false, 0, false, "", "Windows Storage Server 2003Standard Edition"},
        {5, 2, 3, 0x8000, x86, false, 0, false, "", "Windows Home ServerStandard Edition"},
        {5, 2, 1, 0, x64, false, 0, false, "Service Pack 2",
         "Windows XP Professional x64 Edition Service Pack 2"},
        {5, 2, 3, 0x80, ia64, false, 0, false, "",
         "Windows Server 2003, Datacenter Edition for Itanium-based Systems"},
        {5, 2, 3, 0x2, ia64, false, 0, false, "",
         "Windows Server 2003, Enterprise Edition for Itanium-based Systems"},
        {5, 2, 3, 0, ia64, false, 0, false, "", "Windows Server 2003, "},
        {5, 2, 3, 0x80, x64, false, 0, false, "", "Windows Server 2003, Datacenter x64 Edition"},
        {5, 2, 3, 0x2, x64, false, 0, false, "", "Windows Server 2003, Enterprise x64 Edition"},
        {5, 2, 3, 0, x64, false, 0, false, "", "Windows Server 2003, Standard x64 Edition"},
        {5, 2, 3, 0x4080, x86, false, 0, false, "", "Windows Server 2003, Compute Cluster Edition"},
        {5, 2, 3, 0x0082, x86, false, 0, false, "", "Windows Server 2003, Datacenter Edition"},
        {5, 2, 3, 0x0402, x86, false, 0, false, "", "Windows Server 2003, Enterprise Edition"},
        {5, 2, 3, 0x0400, x86, false, 0, false, "", "Windows Server 2003, Web Edition"},
        {5, 1, 1, 0x200, x86, false, 0, false, "Service Pack 3", "Windows XP Home Edition Service Pack 3"},
        {5, 1, 1, 0, x86, false, 0, false, "", "Windows XP Professional"},
        {5, 0, 1, 0, x86, false, 0, false, "", "Windows 2000 Professional"},
        {5, 0, 3, 0, x86, false, 0, false, "", "Windows 2000 "},
        {7, 0, 3, 0x80, x64, false, 0, false, "", "Datacenter Server"},
        {7, 0, 3, 0x2, x64, false, 0, false, "", "Advanced Server"},
        {10, 0, 1, 0, x64, true, 48, false, "", "Server"},
    };
    for (const WindowsCase& c : cases) {
        // The three inputs are built anew for each row, so no field can carry over from the row
        // before.
        OsVersionInfo version;
        version.majorVersion = c.major;
        version.minorVersion = c.minor;
        version.platformId = 2;
        version.productType = c.productType;
        version.suiteMask = c.suite;
        version.servicePack = c.servicePack;
        NativeSystemInfo system;
        system.processorArchitecture = c.arch;
        EditionFacts edition;
        edition.hasProductType = c.hasEdition;
        edition.productType = c.edition;
        edition.serverR2 = c.serverR2;
        // A failing row does not stop the table. Many rows share version 5.2, so the expected name
        // in the failure text tells them apart better than the printed version does.
        EXPECT_EQ(osDisplayName(version, system, edition), c.name) << c.major << "." << c.minor;
    }
}

TEST(OsDisplayName, ArchitectureWordOfTheMajorLine)
{
    // "os/major" of version 6.2, workstation, product type 48 on AMD64.
    std::string arch, word;
    // The call fills both texts. Its result is asserted because the word is needed for the line
    // built below.
    ASSERT_TRUE(architectureTexts(kArchitectureAmd64, arch, word));
    OsVersionInfo version;
    version.majorVersion = 6;
    version.minorVersion = 2;
    version.productType = 1;
    NativeSystemInfo system;
    system.processorArchitecture = kArchitectureAmd64;
    EditionFacts edition;
    edition.hasProductType = true;
    edition.productType = 48;
    // Joins vendor, display name and architecture word with single spaces, the form the summary
    // line is expected to have.
    EXPECT_EQ("Microsoft Corporation " + osDisplayName(version, system, edition) + " " + word,
              "Microsoft Corporation Windows 8 Professional 64-bit");
    EXPECT_EQ(arch, "x64");

    // Each row holds the machine text, then the short architecture text and the word. A machine
    // that has no text, such as aarch64, must yield two empty strings.
    const std::pair<const char*, std::pair<const char*, const char*>> machines[] = {
        {"x86_64", {"x64", "64-bit"}},       {"i686", {"x86", "32-bit"}}, {"armv7l", {"ARM", "ARM"}},
        {"ia64", {"Intel Itanium", "IA64"}}, {"aarch64", {"", ""}},       {"riscv64", {"", ""}},
    };
    for (const auto& m : machines) {
        // Declared inside the loop so they start empty: otherwise the Itanium texts of the ia64
        // row could remain and hide what the aarch64 row produces.
        std::string a, w;
        architectureTexts(processorArchitectureOf(m.first), a, w);
        EXPECT_EQ(a, m.second.first) << m.first;
        EXPECT_EQ(w, m.second.second) << m.first;
    }
}

// The first usable source wins: the complete name, then name and version, then the name alone,
// then kernel name and release, and at last the fixed word "Linux".
TEST(LinuxOsName, DistributionNameWithFallbacks)
{
    EXPECT_EQ(
        linuxOsName("Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux", "12 (bookworm)", "Linux", "6.1"),
        "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(linuxOsName("", "Fancy", "3.1", "Linux", "6.1"), "Fancy 3.1");
    // Without a version the name must stand alone, with no trailing space.
    EXPECT_EQ(linuxOsName("", "Fancy", "", "Linux", "6.1"), "Fancy");
    EXPECT_EQ(linuxOsName("", "", "", "Linux", "6.1.0-18-amd64"), "Linux 6.1.0-18-amd64");
    EXPECT_EQ(linuxOsName("", "", "", "", ""), "Linux");

    // The build number is the run of digits right after a leading "#": "#14~22.04.1" stops at the
    // tilde and gives 14.
    EXPECT_EQ(kernelBuildNumber("#14~22.04.1-Ubuntu SMP PREEMPT_DYNAMIC"), 14);
    EXPECT_EQ(kernelBuildNumber("#1 SMP"), 1);
    // A "#" further inside the text does not count.
    EXPECT_EQ(kernelBuildNumber("SMP #3"), 0);
    EXPECT_EQ(kernelBuildNumber(""), 0);
    // 99999999999 is beyond the 32-bit limit of 2147483647 and must give 0, not a wrapped or
    // cut-off number.
    EXPECT_EQ(kernelBuildNumber("#99999999999"), 0);
}
