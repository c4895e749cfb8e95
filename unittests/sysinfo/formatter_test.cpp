// Formatting the store into the information page's sections and detail lists.

#include <sysinf/device_info_formatter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using sysinf::DeviceInfoFormatter;
using sysinf::FormattedDeviceInfo;
using sysinf::Properties;

namespace {

// The three texts of one section in a form that can be compared and printed, so a whole page can
// be checked against one list.
struct Line {
    std::string title;
    std::string value;
    std::string detail;
};

// Needed by the vector comparison in the tests. It stands in the same namespace as Line so that
// argument-dependent lookup finds it from inside the standard library.
bool operator==(const Line& a, const Line& b)
{
    return a.title == b.title && a.value == b.value && a.detail == b.detail;
}

// GoogleTest finds this by argument-dependent lookup and prints readable lines on a mismatch;
// without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << "{" << l.title << " | " << l.value << " | " << l.detail << "}";
}

// Formats the store and keeps the sections in the order they came, so comparing the result also
// checks the order of the page.
std::vector<Line> lines(const Properties& store)
{
    std::vector<Line> out;
    for (const FormattedDeviceInfo& s : DeviceInfoFormatter(&store).formattedDeviceInfo())
        out.push_back({s.title(), s.value(), s.detail()});
    return out;
}

// Copies the name and state of each mark in its listed order. The result owns its strings and
// stays valid after the section is gone.
std::vector<std::pair<std::string, bool>> marks(const FormattedDeviceInfo& s)
{
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& f : s.features())
        out.emplace_back(f.name, f.supported);
    return out;
}

// Finds a section by title, with occurrence counting from 0 among sections of the same title. The
// pointer refers into the given vector, so that vector must outlive it, and it is null when there
// are too few matches.
const FormattedDeviceInfo* findSection(const std::vector<FormattedDeviceInfo>& sections,
                                       const std::string& title, int occurrence = 0)
{
    // The title is tested first, so occurrence goes down only on a matching title. Asking for
    // "Storage" with 1 skips one storage section and returns the next.
    for (const auto& s : sections)
        if (s.title() == title && occurrence-- == 0)
            return &s;
    return nullptr;
}

TEST(FormatterTest, EmptyStore)
{
    Properties store;
    // These eight sections appear even without a single fact. The OS value is one space because
    // name and build are joined although both are empty, and the battery line has no percentage
    // because no level is stored.
    const std::vector<Line> expected = {
        {"Device", "", ""},
        {"OS", " ", ""},
        {"Display", "", ""},
        {"CPU", "0 core", ""},
        {"3D API", "", ""},
        {"Memory", "", ""},
        {"Battery", "BatteryUnplugged", ""},
        {"Features", "", ""},
    };
    EXPECT_EQ(lines(store), expected);
    // Without facts a section must carry no marks at all, rather than a list of unsupported ones.
    for (const auto& s : DeviceInfoFormatter(&store).formattedDeviceInfo())
        EXPECT_TRUE(s.features().empty()) << s.title();
    EXPECT_TRUE(DeviceInfoFormatter(&store).glFeatures().empty());
    EXPECT_TRUE(DeviceInfoFormatter(&store).clPlatforms().empty());
}

// A store as the collection fills it: ready summary lines where it writes
// them, raw facts elsewhere.
Properties fullStore()
{
    Properties s;
    s.setString("device/name", "Desktop-1");
    s.setString("device/major", "Board Maker");
    s.setString("device/minor", "Desktop-1");
    s.setString("os/major", "Debian GNU/Linux 12 64-bit");
    s.setString("os/name", "Debian GNU/Linux 12");
    // Must not show up on the page: "os/major" is set, and a ready summary line wins over a line
    // joined from name and build.
    s.setInt("os/build", 6);
    s.setInt("display/count", 2);
    s.setLong("display/0/res/x", 1920);
    s.setLong("display/0/res/y", 1080);
    s.setString("display/0/major", "Monitor A");
    s.setString("display/0/minor", "1920x1080");
    s.setLong("display/1/res/x", 1280);
    s.setLong("display/1/res/y", 1024);
    s.setString("display/1/major", "Generic PnP Display");
    s.setString("display/1/minor", "1280x1024");
    s.setInt("cpu/count", 1);
    s.setString("cpu/0/name", "Octa Processor");
    s.setString("cpu/0/major", "Octa Processor");
    s.setString("cpu/0/minor", "Number of Cores: 8  Number of Logical Processors: 16");
    s.setInt("cpu/0/cores", 8);
    s.setLong("cpu/0/frequency", 3400);
    s.setInt("gpu/count", 1);
    s.setString("gpu/0/name", "Adapter");
    s.setString("gpu/0/major", "Adapter");
    s.setString("gpu/0/minor", "23.2.1");
    // The OpenCL sections depend on this text; with "NO" the platforms below would give no
    // section.
    s.setString("api/cl/available", "YES");
    s.setInt("api/cl/platform_count", 2);
    s.setString("api/cl/platforms/0/name", "Portable Computing Language");
    s.setInt("api/cl/platforms/0/device_count", 2);
    s.setString("api/cl/platforms/0/devices/0/name", "cpu-a");
    s.setString("api/cl/platforms/0/devices/1/name", "cpu-b");
    s.setString("api/cl/platforms/1/name", "Other");
    s.setInt("api/cl/platforms/1/device_count", 1);
    s.setString("api/cl/platforms/1/devices/0/name", "gpu-c");
    s.setString("api/gl/features/GL_VERSION", "4.5 (Compatibility Profile) Mesa 22.3.6");
    s.setLong("memory/size", 17179869184LL);
    s.setString("memory/major", "16 GB");
    s.setString("memory/minor", "2 x 8 Gb DDR4 3200 MHz");
    s.setInt("storage/count", 2);
    s.setString("storage/0/major", "Disk A");
    s.setString("storage/0/minor", "465 GB");
    // This disk has no minor line, so its section must come out with an empty detail.
    s.setString("storage/1/major", "Disk B");
    s.setInt("camera/count", 1);
    s.setString("camera/0/type", "CAMERA_TYPE_FRONT");
    s.setString("camera/0/major", "USB Video Device");
    // Set on a front camera on purpose, since marks from "has/" keys must not appear there.
    s.setBool("camera/0/has/flash", true);
    s.setBool("battery/is/charging", false);
    s.setBool("battery/is/connected", true);
    // Chosen for its rounding: 0.57 times 100 is slightly below 57 in a double, and the percentage
    // is cut off instead of rounded, so the page shows 56%.
    s.setDouble("battery/level", 0.57);
    s.setLong("battery/mah", 4324);
    s.setBool("features/wifi", true);
    s.setBool("features/bluetooth", false);
    s.setBool("features/accelerometer", false);
    s.setBool("features/camera (face)", true);
    return s;
}

TEST(FormatterTest, FullStore)
{
    const Properties store = fullStore();
    // The list fixes the order of the groups as well as the texts. Each OpenCL device has its own
    // section with the device as value and its platform as detail, so platforms with two devices
    // and one device give three sections.
    const std::vector<Line> expected = {
        {"Device", "Board Maker", "Desktop-1"},
        {"OS", "Debian GNU/Linux 12 64-bit", ""},
        {"Display", "Monitor A", "1920x1080"},
        {"Display", "Generic PnP Display", "1280x1024"},
        {"CPU", "Octa Processor", "Number of Cores: 8  Number of Logical Processors: 16"},
        {"GPU", "Adapter", "23.2.1"},
        {"CL API", "cpu-a", "Portable Computing Language"},
        {"CL API", "cpu-b", "Portable Computing Language"},
        {"CL API", "gpu-c", "Other"},
        {"3D API", "4.5 (Compatibility Profile) Mesa 22.3.6", ""},
        {"Memory", "16 GB", "2 x 8 Gb DDR4 3200 MHz"},
        {"Storage", "Disk A", "465 GB"},
        {"Storage", "Disk B", ""},
        {"FrontCamera", "USB Video Device", ""},
        {"Battery", "56%, BatteryPlugged", "4324 mAh"},
        {"Features", "", ""},
    };
    EXPECT_EQ(lines(store), expected);

    const auto sections = DeviceInfoFormatter(&store).formattedDeviceInfo();
    // A front camera shows no marks even with "has/" keys.
    EXPECT_TRUE(findSection(sections, "FrontCamera")->features().empty());
    // The marks come in key order, not in the order in which the store was filled, and the
    // "features/" prefix is removed.
    const std::vector<std::pair<std::string, bool>> features = {
        {"accelerometer", false}, {"bluetooth", false}, {"camera (face)", true}, {"wifi", true}};
    EXPECT_EQ(marks(*findSection(sections, "Features")), features);
}

// One small store and the single section expected from it. The other sections of the page are not
// looked at.
struct BuiltCase {
    const char* what;
    // Writes only the facts the case needs into an empty store, so a fallback cannot be hidden by
    // an unrelated key.
    std::function<void(Properties&)> fill;
    const char* title;
    // Counts from 0 among sections with the same title, as findSection does; it is above 0 where
    // the second processor or disk section is meant.
    int occurrence;
    const char* value;
    const char* detail;
};

TEST(FormatterTest, LinesBuiltFromRawFacts)
{
    const std::vector<BuiltCase> cases = {
        {"device by id",
         [](Properties& s) {
             // With an id present the device name is shown. The next case has the same name but no
             // id, and there the build model is shown.
             s.setString("device/id", "x");
             s.setString("device/name", "Phone");
         },
         "Device", 0, "Phone", ""},
        {"device by build model",
         [](Properties& s) {
             s.setString("device/name", "Phone");
             s.setString("os/build_details/ZMTPD_OS_BUILD_MODEL", "Model Z");
         },
         "Device", 0, "Model Z", ""},
        {"os name and build",
         [](Properties& s) {
             s.setString("os/name", "Linux");
             s.setInt("os/build", 6);
         },
         "OS", 0, "Linux 6", ""},
        {"display with diagonal and dpi",
         [](Properties& s) {
             s.setInt("display/count", 1);
             s.setLong("display/0/res/x", 2560);
             s.setLong("display/0/res/y", 1440);
             s.setDouble("display/0/diagonal", 27.0);
             // The two densities differ on purpose: 108 and 109 must become the one figure 109 in
             // the detail.
             s.setInt("display/0/dpi/x", 108);
             s.setInt("display/0/dpi/y", 109);
         },
         "Display", 0, "2560x1440, 27\"", "109 ppi"},
        {"display with diagonal only",
         [](Properties& s) {
             s.setInt("display/count", 1);
             // No resolution is stored, so the line must hold the diagonal alone, without a "0x0"
             // or a leading comma.
             s.setDouble("display/0/diagonal", 15.6);
         },
         "Display", 0, "15.6\"", ""},
        {"single display, larger side first",
         [](Properties& s) {
             // Without a display count the unindexed keys describe a single display. The sides are
             // stored as 1080 by 1920 but shown larger first. At 96 dpi they measure 11.25 and 20
             // inches, the diagonal is about 22.95, and two significant digits make it 23.
             s.setInt("display/res/x", 1080);
             s.setInt("display/res/y", 1920);
             s.setDouble("display/dpi/x", 96);
             s.setDouble("display/dpi/y", 96);
         },
         "Display", 0, "1920 x 1080, 23\"", ""},
        {"single display, dpi 0 counts as 1",
         [](Properties& s) {
             // With no dpi stored, 1 is used in place of 0, which avoids a division by zero. The
             // diagonal becomes the root of 1920² + 1080², about 2203, printed with two
             // significant digits as 2.2e+03.
             s.setInt("display/res/x", 1920);
             s.setInt("display/res/y", 1080);
         },
         "Display", 0, "1920 x 1080, 2.2e+03\"", ""},
        {"processors by name",
         [](Properties& s) {
             s.setInt("cpu/count", 2);
             s.setString("cpu/0/name", "First");
             s.setString("cpu/1/name", "Second");
             // The detail comes from the minor line even though the value has to fall back to the
             // name, so the two are chosen independently.
             s.setString("cpu/1/minor", "detail");
         },
         "CPU", 1, "Second", "detail"},
        {"quad core",
         [](Properties& s) {
             // Without a processor count the unindexed keys are used. Some core counts have a
             // word, such as 4 and 20, while 24 has none and is printed as a number; the frequency
             // is added only when it is stored.
             s.setInt("cpu/cores", 4);
             s.setLong("cpu/frequency", 2400);
         },
         "CPU", 0, "quad core CPU @2400MHz", ""},
        {"twenty cores", [](Properties& s) { s.setInt("cpu/cores", 20); }, "CPU", 0, "icosa core CPU", ""},
        {"twenty-four cores", [](Properties& s) { s.setInt("cpu/cores", 24); }, "CPU", 0, "24 core CPU", ""},
        {"gpu by name",
         [](Properties& s) {
             s.setInt("gpu/count", 1);
             s.setString("gpu/0/name", "Adapter");
         },
         "GPU", 0, "Adapter", ""},
        {"3D API summary",
         [](Properties& s) {
             s.setString("api/3d/major", "OpenGL 4.5");
             s.setString("api/3d/minor", "Mesa");
             // Must stay unseen: the version text is only the fallback for a missing
             // "api/3d/major".
             s.setString("api/gl/features/GL_VERSION", "unused");
         },
         "3D API", 0, "OpenGL 4.5", "Mesa"},
        {"metal", [](Properties& s) { s.setString("api/metal/name", "Metal"); }, "3D API - METAL", 0, "Metal",
         ""},
        {"memory in GB", [](Properties& s) { s.setLong("memory/size", 17093969838LL); }, "Memory", 0,
         "15.9 GB", ""},
        {"memory in MB", [](Properties& s) { s.setLong("memory/size", 536870912LL); }, "Memory", 0, "512 MB",
         ""},
        {"two disks without summary lines",
         [](Properties& s) {
             s.setInt("storage/count", 2);
             // Sizes are divided by 1024³: 256060514304 bytes are about 238.5 and 2000398934016
             // about 1863. With three significant digits the parts read 238 and 1.86e+03, and
             // their sum of about 2101.5 reads 2.1e+03.
             s.setLong("storage/0/size", 256060514304LL);
             s.setLong("storage/1/size", 2000398934016LL);
         },
         "Storage", 0, "2.1e+03 GB", "238 + 1.86e+03"},
        {"one disk without summary line",
         [](Properties& s) {
             s.setInt("storage/count", 1);
             // 500107862016 divided by 1024³ is about 465.8, shown as 466. With a single disk
             // there is no sum to explain, so the detail stays empty.
             s.setLong("storage/0/size", 500107862016LL);
         },
         "Storage", 0, "466 GB", ""},
        {"second disk without summary line ends the disk sections",
         [](Properties& s) {
             s.setInt("storage/count", 2);
             // Disk A has a summary line and gets its own section. The second disk has none, so
             // one closing section sums up all disks, Disk A included: 1 + 1 gives 2 GB.
             s.setString("storage/0/major", "Disk A");
             s.setLong("storage/0/size", 1073741824LL);
             s.setLong("storage/1/size", 1073741824LL);
         },
         "Storage", 1, "2 GB", "1 + 1"},
        {"camera picture and video",
         [](Properties& s) {
             s.setInt("camera/count", 1);
             s.setString("camera/0/type", "CAMERA_TYPE_BACK");
             // A stored megapixel figure goes in front and the sides follow in brackets. The video
             // part has no such figure, so its sides stand alone and no resolution name is used,
             // although 1920 by 1080 has one.
             s.setDouble("camera/0/pic/mp", 8);
             s.setInt("camera/0/pic/x", 3264);
             s.setInt("camera/0/pic/y", 2448);
             s.setInt("camera/0/vid/x", 1920);
             s.setInt("camera/0/vid/y", 1080);
         },
         "BackCamera", 0, "picture: 8MP (3264 x 2448)\nvideo: 1920 x 1080", ""},
        {"camera video by name",
         [](Properties& s) {
             s.setInt("camera/count", 1);
             // With a megapixel figure present, the resolution name replaces it: FHD instead of
             // 2.07MP. The sides are still printed as stored, 1080 before 1920. No type is set,
             // which gives the title for an unknown camera.
             s.setDouble("camera/0/vid/mp", 2.07);
             s.setInt("camera/0/vid/x", 1080);
             s.setInt("camera/0/vid/y", 1920);
         },
         "UnkownCamera", 0, "video: FHD (1080 x 1920)", ""},
        {"camera video without a name",
         [](Properties& s) {
             s.setInt("camera/count", 1);
             s.setString("camera/0/type", "CAMERA_TYPE_FRONT");
             s.setInt("camera/0/pic/x", 640);
             s.setInt("camera/0/pic/y", 480);
             // 1280 by 768 has no resolution name, so the figure itself is printed with two
             // significant digits: 0.983 becomes 0.98MP.
             s.setDouble("camera/0/vid/mp", 0.983);
             s.setInt("camera/0/vid/x", 1280);
             s.setInt("camera/0/vid/y", 768);
             s.setString("camera/0/minor", "front");
         },
         "FrontCamera", 0, "picture: 640 x 480\nvideo: 0.98MP (1280 x 768)", "front"},
        {"camera video megapixels only",
         [](Properties& s) {
             s.setInt("camera/count", 1);
             // Without sides the brackets must disappear as well.
             s.setDouble("camera/0/vid/mp", 2);
         },
         "UnkownCamera", 0, "video: 2MP", ""},
        {"battery charging",
         [](Properties& s) {
             // Connected and charging are both true here, and charging must win over the plugged
             // text.
             s.setBool("battery/is/connected", true);
             s.setBool("battery/is/charging", true);
             s.setDouble("battery/level", 1.0);
         },
         "Battery", 0, "100%, BatteryCharging", ""},
        {"battery negative level", [](Properties& s) { s.setDouble("battery/level", -1); }, "Battery", 0,
         "0%, BatteryUnplugged", ""},
        {"battery summary lines",
         [](Properties& s) {
             // A ready summary replaces the whole line; neither a percentage nor a plug state is
             // added to it.
             s.setString("battery/major", "Full");
             s.setString("battery/minor", "AC");
         },
         "Battery", 0, "Full", "AC"},
    };
    for (const BuiltCase& c : cases) {
        // Names the case in each failure, since all cases run through the same checks.
        SCOPED_TRACE(c.what);
        Properties store;
        c.fill(store);
        const auto sections = DeviceInfoFormatter(&store).formattedDeviceInfo();
        const FormattedDeviceInfo* s = findSection(sections, c.title, c.occurrence);
        // Ends the test when the section is missing, because the next lines dereference the
        // pointer. The remaining cases are then not run.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value(), c.value);
        EXPECT_EQ(s->detail(), c.detail);
    }
}

TEST(FormatterTest, SectionsThatArePresentOnlyByTheirRules)
{
    // Builds a store with the given facts and returns only the section titles in page order, so
    // presence is checked apart from content.
    const auto titles = [](const std::function<void(Properties&)>& fill) {
        Properties store;
        fill(store);
        std::vector<std::string> out;
        for (const auto& l : lines(store))
            out.push_back(l.title);
        return out;
    };
    using Titles = std::vector<std::string>;
    // The titles an empty store gives. A fact that must not add or remove a section is compared
    // with this list.
    const Titles base = {"Device", "OS", "Display", "CPU", "3D API", "Memory", "Battery", "Features"};
    // A battery reported as not present loses its section, unlike a battery about which nothing is
    // known.
    EXPECT_EQ(titles([](Properties& s) { s.setString("battery/major", "NotPresent"); }),
              (Titles{"Device", "OS", "Display", "CPU", "3D API", "Memory", "Features"}));
    // A count of -1 removes the display section, whereas a missing count still leaves one for the
    // unindexed display keys.
    EXPECT_EQ(titles([](Properties& s) { s.setInt("display/count", -1); }),
              (Titles{"Device", "OS", "CPU", "3D API", "Memory", "Battery", "Features"}));
    // The count decides, not the keys: a size left behind under index 0 must not bring up a
    // storage section when the count is 0.
    EXPECT_EQ(titles([](Properties& s) {
                  s.setInt("storage/count", 0);
                  s.setLong("storage/0/size", 1);
              }),
              base);
    // OpenCL devices are listed only when OpenCL is available.
    EXPECT_EQ(titles([](Properties& s) {
                  s.setString("api/cl/available", "NO");
                  s.setInt("api/cl/platform_count", 1);
                  s.setInt("api/cl/platforms/0/device_count", 1);
              }),
              base);
}

TEST(FormatterTest, FeatureMarks)
{
    Properties store;
    store.setInt("camera/count", 2);
    store.setString("camera/0/type", "CAMERA_TYPE_BACK");
    // Stored as "hdr" but shown as "HDR photo", so known camera keys get a label of their own.
    store.setBool("camera/0/has/hdr", false);
    store.setBool("camera/0/has/flash", true);
    store.setBool("camera/0/has/autofocus", true);
    store.setString("camera/1/type", "CAMERA_TYPE_FRONT");
    // Marks under "server/" are shown for a front camera too, and under their plain key names:
    // "hdr" stays "hdr" here.
    store.mergeJson(R"({"camera/1/server/zoom": true, "camera/1/server/hdr": false})");
    store.setBool("features/wifi", true);
    store.setBool("features/gps", false);
    store.setBool("features/camera (rear)", true);
    const auto sections = DeviceInfoFormatter(&store).formattedDeviceInfo();

    using Marks = std::vector<std::pair<std::string, bool>>;
    // The order follows the keys autofocus, flash and hdr. Sorting by the shown labels byte by
    // byte would put "HDR photo" first, because capitals come before small letters.
    EXPECT_EQ(marks(*findSection(sections, "BackCamera")),
              (Marks{{"autofocus", true}, {"flash", true}, {"HDR photo", false}}));
    EXPECT_EQ(marks(*findSection(sections, "FrontCamera")), (Marks{{"hdr", false}, {"zoom", true}}));
    EXPECT_EQ(marks(*findSection(sections, "Features")),
              (Marks{{"camera (rear)", true}, {"gps", false}, {"wifi", true}}));

    // Keys from the result service replace the listed features.
    store.mergeJson(R"({"features/server/nfc": true, "features/server/gps": "0"})");
    // Wifi and the rear camera vanish although their plain keys are still stored, and the text "0"
    // counts as unsupported. The temporary section list lives until the end of the full
    // expression, long enough for marks to copy from it.
    EXPECT_EQ(marks(*findSection(DeviceInfoFormatter(&store).formattedDeviceInfo(), "Features")),
              (Marks{{"gps", false}, {"nfc", true}}));
}

TEST(FormatterTest, OpenGLFeatureList)
{
    Properties store;
    // Stored before the texture size but expected after it, because the list is ordered by key.
    store.setString("api/gl/features/GL_VERSION", "4.5");
    // A number is listed as text, so 16384 becomes "16384".
    store.setInt("api/gl/features/GL_MAX_TEXTURE_SIZE", 16384);
    // An empty value must be left out of the list.
    store.setString("api/gl/features/GL_EXTENSIONS", "");
    // Lies outside "api/gl/features/" and must therefore not be listed.
    store.setString("api/gl/version", "OpenGL - 4.5");
    std::vector<std::pair<std::string, std::string>> infos;
    for (const auto& info : DeviceInfoFormatter(&store).glFeatures())
        infos.emplace_back(info.name, info.value);
    const std::vector<std::pair<std::string, std::string>> expected = {{"GL_MAX_TEXTURE_SIZE", "16384"},
                                                                       {"GL_VERSION", "4.5"}};
    EXPECT_EQ(infos, expected);
}

TEST(FormatterTest, OpenCLPlatformsListEachDeviceWithItsOwnFacts)
{
    Properties store;
    // The detail list ignores availability, while the OpenCL sections of the page require it.
    store.setString("api/cl/available", "NO");
    store.setInt("api/cl/platform_count", 2);
    store.setString("api/cl/platforms/0/name", "Many");
    store.setInt("api/cl/platforms/0/device_count", 11);
    // Eleven devices are needed to reach index 10. A search for keys starting with "devices/1" and
    // no closing slash would give device 1 the facts of device 10 as well.
    for (int j = 0; j < 11; ++j) {
        const std::string base = "api/cl/platforms/0/devices/" + std::to_string(j) + "/";
        store.setString(base + "name", "dev" + std::to_string(j));
        store.setInt(base + "max_compute_units", j);
        // An empty fact, which must be missing from the device's list below.
        store.setString(base + "opencl_c_version", "");
    }
    // Has a name but no device count, so it must be listed with no devices instead of being
    // dropped.
    store.setString("api/cl/platforms/1/name", "Empty");

    const auto platforms = DeviceInfoFormatter(&store).clPlatforms();
    ASSERT_EQ(platforms.size(), 2u);
    EXPECT_EQ(platforms[0].name, "Many");
    ASSERT_EQ(platforms[0].devices.size(), 11u);
    const auto& device = platforms[0].devices[1];
    EXPECT_EQ(device.name, "dev1");
    std::vector<std::pair<std::string, std::string>> infos;
    // Device 1 must show exactly its own two facts, with the path prefix removed and in key order.
    for (const auto& info : device.infos)
        infos.emplace_back(info.name, info.value);
    const std::vector<std::pair<std::string, std::string>> expected = {{"max_compute_units", "1"},
                                                                       {"name", "dev1"}};
    EXPECT_EQ(infos, expected);
    EXPECT_EQ(platforms[1].name, "Empty");
    EXPECT_TRUE(platforms[1].devices.empty());
}

TEST(FormatterTest, CountsFromOutsideAreBoundedByTheStore)
{
    // The result service's reply is merged into the store; a count far
    // beyond the keys that exist must not make the formatter loop for ages.
    Properties store;
    store.setString("api/cl/available", "YES");
    // Only four keys are set in this store, so any loop that follows one of these counts literally
    // would run two billion times.
    store.setInt("api/cl/platform_count", 2000000000);
    store.setInt("display/count", 2000000000);
    store.setInt("storage/count", 2000000000);
    const auto sections = DeviceInfoFormatter(&store).formattedDeviceInfo();
    // A generous fixed limit: it leaves room for the regular sections and a few extra ones, yet
    // fails at once if a count is followed.
    EXPECT_LE(sections.size(), 64u);
    EXPECT_LE(DeviceInfoFormatter(&store).clPlatforms().size(), store.size());
}

TEST(FormatterTest, NestedCountsFromOutsideListAtMostOneItemPerKey)
{
    // Every platform of a reply names a huge device count of its own: each
    // count alone is bounded by the store, their product must be too. A
    // small store keeps the unbounded listing small enough to fail safely.
    Properties store;
    store.setString("api/cl/available", "YES");
    // The store ends up with 203 keys. If each device count were only cut to that size, 200
    // platforms could still list 200 times 203, or 40600, devices; the total must stay within 203.
    const int platforms = 200;
    store.setInt("api/cl/platform_count", platforms);
    for (int i = 0; i < platforms; ++i)
        store.setInt("api/cl/platforms/" + std::to_string(i) + "/device_count", 2000000000);
    // The only device with a fact behind it. The limit must not cut it away, so it has to be the
    // first OpenCL section.
    store.setString("api/cl/platforms/0/devices/0/name", "real");

    const auto sections = DeviceInfoFormatter(&store).formattedDeviceInfo();
    const auto clSections = std::count_if(sections.begin(), sections.end(),
                                          [](const FormattedDeviceInfo& s) { return s.title() == "CL API"; });
    EXPECT_LE(static_cast<std::size_t>(clSections), store.size());
    ASSERT_NE(findSection(sections, "CL API"), nullptr);
    EXPECT_EQ(findSection(sections, "CL API")->value(), "real");

    // The detail list is built by a separate call, so its total over all platforms is checked on
    // its own.
    std::size_t listedDevices = 0;
    for (const auto& platform : DeviceInfoFormatter(&store).clPlatforms())
        listedDevices += platform.devices.size();
    EXPECT_LE(listedDevices, store.size());
}

TEST(FormatterTest, ResolutionNames)
{
    // A name does not need one exact pair: 1280 by 1080 and 1920 by 1088 are both FHD, yet 1280 by
    // 768 has none while 1366 by 768 is WXGA. The order of the sides matters, since 1080 by 1920
    // gives an empty name. The camera line still shows FHD for those sides, so the formatter does
    // not simply pass them on as stored.
    const struct {
        int width, height;
        const char* name;
    } cases[] = {
        {640, 480, "VGA"},        {160, 240, "QVGA"},
        {1280, 1080, "FHD"},      {1280, 768, ""},
        {1920, 1080, "FHD"},      {1920, 1088, "FHD"},
        {1366, 768, "WXGA"},      {1024, 600, "WSVGA"},
        {1280, 720, "HD"},        {7680, 4320, "UHD (8K)"},
        {3840, 2160, "UHD (4K)"}, {100, 100, ""},
        {1080, 1920, ""},         {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceInfoFormatter::resolutionName(c.width, c.height), c.name)
            << c.width << "x" << c.height;
}

} // namespace
