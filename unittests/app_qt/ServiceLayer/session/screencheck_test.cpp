// The screen check of battery tests. The monitors come from a stand-in list
// (no monitors can be attached here); the kernel's connectors are fixture
// trees with EDID blocks built below.

#include <qcltest/session_test_helpers.h>

#include "ServiceLayer/session/ScreenCheck.h"

#include <platform/edid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using platform::ScreenInfo;
using sessiontest::TempDir;

namespace {

// An EDID base block with an optional monitor name (display descriptor 0xFC).
std::vector<std::uint8_t> edid(const std::string& monitorName)
{
    // The block starts as all zeros, so the descriptor slots that aren't filled below carry a zero
    // tag and no text.
    std::vector<std::uint8_t> block(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, block.begin());
    // Descriptor 2: a product string (0xFE), as panels carry; never a name.
    std::uint8_t* text = block.data() + 72;
    // Byte 3 of an 18-byte descriptor is its tag, and the 13 text bytes follow from byte 5. The
    // line feed at text[7] ends the string after "LP"; the rest stays padded with spaces.
    text[3] = 0xFE;
    std::fill(text + 5, text + 18, ' ');
    text[5] = 'L';
    text[6] = 'P';
    text[7] = 0x0A;
    if (!monitorName.empty()) {
        // Offset 90 is the slot right after the product string (72 + 18). With an empty name the
        // slot stays zero and the block names nothing.
        std::uint8_t* name = block.data() + 90;
        name[3] = 0xFC;
        std::fill(name + 5, name + 18, ' ');
        // A descriptor has room for 13 characters, so a longer name is cut. "DELL U2415" has 10
        // and gets its line feed at name[15]; a name of 13 or more fills the field and has no
        // terminator.
        std::size_t n = std::min<std::size_t>(monitorName.size(), 13);
        std::copy(monitorName.begin(), monitorName.begin() + static_cast<long>(n), name + 5);
        if (n < 13)
            name[5 + n] = 0x0A;
    }
    // The last byte brings the sum of all 128 bytes to a multiple of 256. For edid("") the first
    // 127 bytes add up to 2270, which leaves 222, so the checksum is 34. The outer modulo turns
    // 256 into 0 when the sum already fits. Any byte changed later, as in the broken block below,
    // invalidates it.
    int sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += block[static_cast<std::size_t>(i)];
    block[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return block;
}

void addConnector(const std::string& root, const std::string& name, const std::string& status,
                  const std::vector<std::uint8_t>& edidBlock)
{
    sessiontest::writeText(root + "/" + name + "/status", status + "\n");
    // An output stream creates no folder, so the connector's folder must exist before this line;
    // the status file is therefore written first.
    std::ofstream out(root + "/" + name + "/edid", std::ios::binary);
    // An empty vector leaves an empty edid file, as for the disconnected connector in the table
    // below.
    out.write(reinterpret_cast<const char*>(edidBlock.data()),
              static_cast<std::streamsize>(edidBlock.size()));
}

ScreenCheckSources sources(std::vector<ScreenInfo> screens, bool listed, const std::string& drmRoot)
{
    ScreenCheckSources s;
    // The list is filled even when listed is false. A check that ignored the return value would
    // see the lone panel in "monitors cannot be listed" and wrongly call the screen usable.
    s.listScreens = [screens, listed](std::vector<ScreenInfo>& out) {
        out = screens;
        return listed;
    };
    s.drmRoot = drmRoot;
    return s;
}

} // namespace

TEST(ScreenCheck, EdidMonitorNameLength)
{
    // The screen check counts the name's length; a block that is no EDID
    // counts as naming nothing.
    const auto nameLength = [](const std::vector<std::uint8_t>& block) {
        std::string name;
        return platform::edidMonitorName(block, name) ? name.size() : 0u;
    };
    // This block still holds the product string "LP", so a reader that took tag 0xFE for a name
    // would return 2 here.
    EXPECT_EQ(nameLength(edid("")), 0u);
    EXPECT_EQ(nameLength(edid("DELL U2415")), 10u);
    EXPECT_EQ(nameLength(edid("ABCDEFGHIJKLM")), 13u);
    std::vector<std::uint8_t> broken = edid("DELL U2415");
    broken[1] = 0;
    EXPECT_EQ(nameLength(broken), 0u);
    // 100 bytes are fewer than the 128 of a base block.
    EXPECT_EQ(nameLength(std::vector<std::uint8_t>(100, 0xFF)), 0u);
    EXPECT_EQ(nameLength({}), 0u);
}

TEST(ScreenCheck, SetupTable)
{
    TempDir dir;
    const std::string panelOnly = dir.path() + "/panel_only";
    addConnector(panelOnly, "card0-eDP-1", "connected", edid(""));
    // The disconnected connector must not count as a second display: the first row uses this tree
    // and expects a usable screen.
    addConnector(panelOnly, "card0-HDMI-A-1", "disconnected", {});
    const std::string namedPanel = dir.path() + "/named_panel";
    addConnector(namedPanel, "card0-eDP-1", "connected", edid("Monitor X"));
    const std::string mirrored = dir.path() + "/mirrored";
    addConnector(mirrored, "card0-eDP-1", "connected", edid(""));
    addConnector(mirrored, "card0-DP-1", "connected", edid("DELL U2415"));
    // This folder is never created, so reading its connectors fails; the row using it expects the
    // panel to stay usable on the monitor list alone.
    const std::string noDrm = dir.path() + "/no_drm";

    const ScreenInfo panel{"eDP-1", true};
    const ScreenInfo hdmi{"HDMI-1", false};

    struct Case {
        const char* name;
        ScreenCheckSources sources;
        bool usable;
    } cases[] = {
        {"built-in panel only", sources({panel}, true, panelOnly), true},
        {"panel with an external monitor", sources({panel, hdmi}, true, panelOnly), false},
        {"only monitor names itself", sources({panel}, true, namedPanel), false},
        {"an external monitor is primary", sources({ScreenInfo{"HDMI-1", true}}, true, panelOnly), false},
        {"the panel is not primary", sources({ScreenInfo{"eDP-1", false}}, true, panelOnly), false},
        {"a second connected display", sources({panel}, true, mirrored), false},
        {"connectors cannot be read", sources({panel}, true, noDrm), true},
        {"monitors cannot be listed", sources({panel}, false, panelOnly), false},
        {"no monitors", sources({}, true, panelOnly), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPrimaryScreenUsable(c.sources), c.usable) << c.name;
}

TEST(ScreenCheck, MonitorListOnHelperThread)
{
    TempDir dir;
    // Eleven connectors are more than the list can hold. The numbers 10 to 20 all have two digits,
    // so sorting by name gives the same order as sorting by number and "ABC" comes first.
    for (int i = 0; i < 11; ++i)
        addConnector(dir.path(), "card0-DP-" + std::to_string(10 + i), "connected",
                     edid(i == 0 ? "ABC" : ""));
    // Entry 0 takes the count and entries 1 to 9 take name lengths, so the count stops at 9
    // although 11 displays are connected. The -1 fill shows which entries were written.
    int list[10];
    std::fill(list, list + 10, -1);
    EXPECT_FALSE(runMonitorListOnHelperThread(
        [&dir](int* entries) { return queryMonitorNameLengths(dir.path(), entries); }, list));
    EXPECT_EQ(list[0], 9);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[9], 0);

    std::fill(list, list + 10, -1);
    // A missing folder gives the nonzero result 1 and leaves the caller's list untouched.
    EXPECT_EQ(queryMonitorNameLengths(dir.path() + "/none", list), 1);
    EXPECT_EQ(list[0], -1);
}
