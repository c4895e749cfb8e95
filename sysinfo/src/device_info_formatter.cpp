/*
 * Turns the flat key store into display sections and the OpenGL and OpenCL detail lists.
 * formattedDeviceInfo passes one Page through a series of add functions, which append sections in
 * page order. Most sections prefer a ready-made "major" or "minor" text from the store and compose
 * their own line from single facts only when it is absent. Loops over listed items take their
 * limits from listCount or clDeviceCounts, so a large count in the store cannot make the output
 * grow without bound. The store is only read, and its pointer must not be null.
 */
#include <sysinf/device_info_formatter.h>

#include <sysinf/cl_keys.h>
#include <sysinf/keys.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace sysinf {

// The word for n cores sits at index n - 1, so addCpuSections checks for 1 to 20 before it
// indexes. The header's extern declaration is what gives this const array external linkage.
const char* const multiplicityWords[20] = {
    "single",    "dual",     "triple",    "quad",     "penta",     "hexa",    "hepta",
    "octa",      "nona",     "deca",      "hendeca",  "dodeca",    "trideca", "tetradeca",
    "pentadeca", "hexadeca", "heptadeca", "octadeca", "enneadeca", "icosa",
};

namespace {

namespace kk = keys;

// Keys that only the result service or other platforms supply.
const std::string kDeviceId = "device/id";
const std::string kBuildModel = "os/build_details/ZMTPD_OS_BUILD_MODEL";
const std::string kYes = "YES";
const std::string kInch = "\"";

// A count of listed items read from the store. Counts can come from outside
// (the result service's reply is merged into the store), so a count is never
// taken beyond the number of keys the store holds: each listed item needs at
// least one key of its own. Counts of 0 and below are returned as they are.
int listCount(const Properties& store, const std::string& key)
{
    const int count = getIntValue(store, key);
    if (count <= 0)
        return count;
    // With a count of 1000000 and 40 keys in the store the result is 40. The minimum is never
    // above count, so the cast back to int cannot overflow.
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), store.size()));
}

// The number of devices to list for each OpenCL platform. Both the platform
// count and each platform's device count come from outside and are bounded by
// the store; so is their sum, so that the listing grows with the store and
// never with the product of two counts.
std::vector<int> clDeviceCounts(const Properties& store)
{
    std::vector<int> counts;
    std::size_t budget = store.size();
    const int platforms = listCount(store, kk::cl::root + "/" + kk::cl::platformCount);
    for (int i = 0; i < platforms; ++i) {
        const int devices = listCount(store, clPlatformKey(i, kk::cl::platform::deviceCount));
        // Each platform takes its share from what earlier platforms left. With 10 keys and three
        // platforms that each claim 8 devices, the shares are 8, 2 and 0. A negative device count
        // is treated as 0 before the conversion to an unsigned type.
        const std::size_t listed =
            std::min<std::size_t>(devices > 0 ? static_cast<std::size_t>(devices) : 0, budget);
        budget -= listed;
        // A platform with no devices still gets an entry, because callers use the position in this
        // list as the platform number.
        counts.push_back(static_cast<int>(listed));
    }
    return counts;
}

std::string afterLastSlash(const std::string& key)
{
    const size_t slash = key.rfind('/');
    // A key without a slash is returned whole.
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

FormattedDeviceInfo section(const char* title)
{
    FormattedDeviceInfo s;
    s.setTitle(title);
    return s;
}

struct Resolution {
    int height;
    const char* name;
};

struct ResolutionRow {
    int width;
    std::vector<Resolution> heights;
};

const std::vector<ResolutionRow>& resolutionRows()
{
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid. The row order is significant to resolutionName.
    static const std::vector<ResolutionRow> rows = {
        {160, {{120, "QQVGA"}}},
        {240, {{160, "HQVGA"}}},
        {320, {{240, "QVGA"}}},
        {400, {{240, "WQVGA"}}},
        {480, {{320, "HVGA"}}},
        {640, {{480, "VGA"}, {360, "nHD"}}},
        {800, {{480, "WVGA"}, {600, "SVGA"}}},
        {854, {{480, "FWVGA"}}},
        {960, {{640, "DVGA"}, {540, "qHD"}}},
        {1024, {{576, "WSVGA"}, {600, "WSVGA"}, {768, "XGA"}}},
        {1360, {{768, "WXGA"}}},
        {1366, {{768, "WXGA"}}},
        {1280, {{800, "WXGA"}, {1024, "SXGA"}, {720, "HD"}}},
        {1152, {{864, "XGA+"}}},
        {1440, {{900, "WXGA+"}}},
        {1400, {{1050, "SXGA+"}}},
        {1680, {{1050, "WSXGA+"}}},
        {1600, {{1200, "UXGA"}}},
        {1920, {{1200, "WUXGA"}, {1080, "FHD"}, {1088, "FHD"}}},
        {2048, {{1152, "QWXGA"}, {1536, "QXGA"}}},
        {2560, {{1600, "WQXGA"}, {2048, "QSXGA"}, {1440, "QHD"}}},
        {3200, {{2048, "WQSXGA"}, {2400, "QUXGA"}, {1800, "WQXGA+"}}},
        {3840, {{2400, "WQUXGA"}, {2160, "UHD (4K)"}}},
        {4096, {{3072, "HXGA"}}},
        {5120, {{3200, "WHXGA"}, {4096, "HSXGA"}}},
        {6400, {{4096, "WHSXGA"}, {4800, "HUXGA"}}},
        {7680, {{4800, "WHUXGA"}, {4320, "UHD (8K)"}}},
    };
    return rows;
}

// A size in bytes as gigabytes ("GB", 3 significant digits) when at least
// one, else as megabytes ("MB", 6 significant digits).
std::string byteSize(int64_t bytes)
{
    // Units step by 1024: 536870912 bytes give "512 MB" and 8589934592 bytes give "8 GB".
    const double mb = static_cast<double>(bytes) / 1024.0 / 1024.0;
    const double gb = mb / 1024.0;
    if (gb >= 1.0)
        return formatGeneral(gb, 3) + " GB";
    return formatGeneral(mb, 6) + " MB";
}

} // namespace

bool DeviceInfoFormatter::addMajorLine(FormattedDeviceInfo& s, const std::string& group) const
{
    // Presence decides, not content: a key with an empty text still sets the value and returns
    // true, so the caller does not compose its own line. When the key is absent the section is
    // left unchanged.
    const Property* p = store_->find(group + "/major");
    if (!p)
        return false;
    s.setValue(p->value());
    return true;
}

bool DeviceInfoFormatter::addMinorLine(FormattedDeviceInfo& s, const std::string& group) const
{
    const Property* p = store_->find(group + "/minor");
    if (!p)
        return false;
    s.setDetail(p->value());
    return true;
}

bool DeviceInfoFormatter::addIndexedMajorLine(FormattedDeviceInfo& s, const std::string& group,
                                              int index) const
{
    return addMajorLine(s, group + "/" + std::to_string(index));
}

bool DeviceInfoFormatter::addIndexedMinorLine(FormattedDeviceInfo& s, const std::string& group,
                                              int index) const
{
    return addMinorLine(s, group + "/" + std::to_string(index));
}

std::string DeviceInfoFormatter::resolutionName(int width, int height)
{
    const auto& rows = resolutionRows();
    // The search starts at the first row with this width. A width without a row gives the empty
    // text at once, whatever the height is.
    auto row =
        std::find_if(rows.begin(), rows.end(), [width](const ResolutionRow& r) { return r.width == width; });
    // The scan goes on into later rows when the starting row lacks the height. 1920 by 1440 is not
    // in the 1920 row, so it ends at "QHD" in the 2560 row. Moving a row can therefore change
    // results for other widths.
    for (; row != rows.end(); ++row)
        for (const Resolution& r : row->heights)
            if (r.height == height)
                return r.name;
    return std::string();
}

namespace {

// The page being built: the formatter's line helpers, its store and the
// sections written so far.
struct Page {
    // Both references point to objects owned elsewhere, so a Page must not outlive the
    // formattedDeviceInfo call that creates it.
    const DeviceInfoFormatter& formatter;
    const Properties& store;
    std::vector<FormattedDeviceInfo> sections;
};

void addDeviceSection(Page& page)
{
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("Device");
    if (!page.formatter.addMajorLine(s, kk::device::root)) {
        // The mere presence of the id key selects the source of the name; its value is not shown.
        if (st.has(kDeviceId))
            s.setValue(getStringValue(st, kk::device::name));
        else
            s.setValue(getStringValue(st, kBuildModel));
    }
    page.formatter.addMinorLine(s, kk::device::root);
    page.sections.push_back(s);
}

void addOsSection(Page& page)
{
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("OS");
    if (!page.formatter.addMajorLine(s, kk::os::root))
        s.setValue(getStringValue(st, kk::os::name) + " " + getStringValue(st, kk::os::build));
    page.formatter.addMinorLine(s, kk::os::root);
    page.sections.push_back(s);
}

// One listed display: resolution and diagonal, pixel density.
FormattedDeviceInfo listedDisplay(const Page& page, int i)
{
    namespace d = kk::display;
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("Display");
    if (!page.formatter.addIndexedMajorLine(s, d::root, i)) {
        const std::string resX = makeIndexedKey(d::root, d::resX, i);
        const std::string resY = makeIndexedKey(d::root, d::resY, i);
        const std::string diagonal = makeIndexedKey(d::root, d::diagonal, i);
        std::string line;
        bool resolution = false;
        // Both axes are needed for a resolution, while the diagonal can stand alone. Values 1920,
        // 1080 and 15.6 give 1920x1080, 15.6" and a diagonal alone gives 15.6" without the comma.
        if (st.has(resX) && st.has(resY)) {
            line = std::to_string(getLongValue(st, resX)) + "x" + std::to_string(getLongValue(st, resY));
            resolution = true;
        }
        if (st.has(diagonal)) {
            if (resolution)
                line += ", ";
            line += formatGeneral(getDoubleValue(st, diagonal), 6) + kInch;
        }
        s.setValue(line);
    }
    if (!page.formatter.addIndexedMinorLine(s, d::root, i)) {
        const std::string dpiX = makeIndexedKey(d::root, d::dpiX, i);
        const std::string dpiY = makeIndexedKey(d::root, d::dpiY, i);
        // One density stands for both axes, and the larger one is shown: 96 and 94 give "96 ppi".
        if (st.has(dpiX) && st.has(dpiY))
            s.setDetail(std::to_string(std::max(getIntValue(st, dpiX), getIntValue(st, dpiY))) + " ppi");
    }
    return s;
}

// Without a display count: one section from the whole desktop's facts.
FormattedDeviceInfo wholeDisplay(const Page& page)
{
    namespace d = kk::display;
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("Display");
    if (!page.formatter.addMajorLine(s, d::root) && st.has(d::resXTotal) && st.has(d::resYTotal)) {
        const int x = getIntValue(st, d::resXTotal);
        const int y = getIntValue(st, d::resYTotal);
        double dx = getDoubleValue(st, d::dpiXTotal);
        double dy = getDoubleValue(st, d::dpiYTotal);
        // A density of 0 would make the division below meaningless, so 1 takes its place.
        if (dx == 0)
            dx = 1;
        if (dy == 0)
            dy = 1;
        // Pixels divided by dots per inch give inches for each side, and the square root gives the
        // diagonal. For 1920 by 1080 at 96 dpi the sides are 20 and 11.25, the diagonal is about
        // 22.9, and two significant digits show it as 23.
        const float w = static_cast<float>(x / dx);
        const float h = static_cast<float>(y / dy);
        const float inches = std::sqrt(w * w + h * h);
        // The larger side is written first, so a portrait desktop reads the same as a landscape
        // one.
        s.setValue(std::to_string(std::max(x, y)) + " x " + std::to_string(std::min(x, y)) + ", " +
                   formatGeneral(inches, 2) + kInch);
    }
    page.formatter.addMinorLine(s, d::root);
    return s;
}

void addDisplaySections(Page& page)
{
    const int count = listCount(page.store, kk::display::count);
    // Only a count of exactly 0 leads to the whole-desktop section. A negative count skips this
    // branch and the loop below, so it adds no display section.
    if (count == 0) {
        page.sections.push_back(wholeDisplay(page));
        return;
    }
    for (int i = 0; i < count; ++i)
        page.sections.push_back(listedDisplay(page, i));
}

void addCpuSections(Page& page)
{
    namespace c = kk::cpu;
    const Properties& st = page.store;
    const int count = listCount(st, c::count);
    // A listed processor gets its section even when it has neither a summary line nor a name; the
    // value is then empty.
    for (int j = 0; j < count; ++j) {
        FormattedDeviceInfo s = section("CPU");
        if (!page.formatter.addIndexedMajorLine(s, c::root, j))
            s.setValue(getStringValue(st, makeIndexedKey(c::root, c::name, j)));
        page.formatter.addIndexedMinorLine(s, c::root, j);
        page.sections.push_back(s);
    }
    // The per-processor sections replace the summary below, which is built only when the count is
    // 0 or negative.
    if (count > 0)
        return;
    FormattedDeviceInfo s = section("CPU");
    if (!page.formatter.addMajorLine(s, c::root)) {
        // Without a processor count the summary facts sit directly below the
        // group: "cpu/cores" and "cpu/frequency" (MHz).
        const int cores = getIntValue(st, c::root + "/" + c::cores);
        const int64_t mhz = getLongValue(st, c::root + "/" + c::frequency);
        // Four cores at 2400 MHz become "quad core CPU @2400MHz", and 24 cores, beyond the word
        // table, start with "24 core CPU". Without a positive core count the line ends after
        // "core" and the frequency is left out.
        std::string line = cores >= 1 && cores <= 20 ? multiplicityWords[cores - 1] : std::to_string(cores);
        line += " core";
        if (cores > 0) {
            line += " CPU";
            if (mhz > 0)
                line += " @" + std::to_string(mhz) + "MHz";
        }
        s.setValue(line);
    }
    page.formatter.addMinorLine(s, c::root);
    page.sections.push_back(s);
}

void addGpuSections(Page& page)
{
    namespace g = kk::gpu;
    const Properties& st = page.store;
    const int count = listCount(st, g::count);
    // Unlike the processors, GPUs have no summary fallback, so a count of 0 leaves the page
    // without a GPU section.
    for (int k = 0; k < count; ++k) {
        FormattedDeviceInfo s = section("GPU");
        if (!page.formatter.addIndexedMajorLine(s, g::root, k))
            s.setValue(getStringValue(st, makeIndexedKey(g::root, g::name, k)));
        page.formatter.addIndexedMinorLine(s, g::root, k);
        page.sections.push_back(s);
    }
}

void addOpenClSections(Page& page)
{
    const Properties& st = page.store;
    // Availability is held as text, and only the exact word "YES" opens this part.
    if (getStringValue(st, kk::cl::root + "/" + kk::cl::available) != kYes)
        return;
    const std::vector<int> devices = clDeviceCounts(st);
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
        // Sections are made per device, with the platform name as the detail line. A platform
        // without devices therefore does not appear here, although clPlatforms still lists it.
        for (int j = 0; j < devices[static_cast<std::size_t>(i)]; ++j) {
            FormattedDeviceInfo s = section("CL API");
            s.setValue(getStringValue(st, clDeviceKey(i, j, kk::cl::device::name)));
            s.setDetail(getStringValue(st, clPlatformKey(i, kk::cl::platform::name)));
            page.sections.push_back(s);
        }
    }
}

void add3dApiSection(Page& page)
{
    FormattedDeviceInfo s = section("3D API");
    // When the summary is absent, the OpenGL version text is the value. The section is added even
    // if that is missing too.
    if (!page.formatter.addMajorLine(s, kk::api3d::root))
        s.setValue(getStringValue(page.store, kk::gl::versionFeature));
    page.formatter.addMinorLine(s, kk::api3d::root);
    page.sections.push_back(s);
}

void addMetalSection(Page& page)
{
    // The name key decides whether the section exists at all; a summary line without it is not
    // shown.
    if (!page.store.has(kk::metal::name))
        return;
    FormattedDeviceInfo s = section("3D API - METAL");
    if (!page.formatter.addMajorLine(s, kk::metal::root))
        s.setValue(getStringValue(page.store, kk::metal::name));
    page.formatter.addMinorLine(s, kk::metal::root);
    page.sections.push_back(s);
}

void addMemorySection(Page& page)
{
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("Memory");
    // The presence test keeps an unknown size from being shown as 0 MB; the value stays empty
    // instead.
    if (!page.formatter.addMajorLine(s, kk::memory::root) && st.has(kk::memory::size))
        s.setValue(byteSize(getLongValue(st, kk::memory::size)));
    page.formatter.addMinorLine(s, kk::memory::root);
    page.sections.push_back(s);
}

// One section per disk when every disk has its own line, else one summary
// section with the total size and the list of disk sizes.
void addStorageSections(Page& page)
{
    namespace sg = kk::storage;
    const Properties& st = page.store;
    const int count = listCount(st, sg::count);
    int64_t total = 0;
    std::string diskList;
    // Below two disks the total is the size of disk 0, or 0 when it is unknown, and the disk list
    // stays empty because it would only repeat the total.
    if (count < 2) {
        const std::string first = makeIndexedKey(sg::root, sg::size, 0);
        total = st.has(first) ? getLongValue(st, first) : 0;
    } else {
        for (int i = 0; i < count; ++i) {
            const std::string size = makeIndexedKey(sg::root, sg::size, i);
            if (!st.has(size))
                continue;
            const int64_t bytes = getLongValue(st, size);
            total += bytes;
            // Disks of 274877906944 and 549755813888 bytes give the list "256 + 512" and, through
            // byteSize, the total "768 GB". The list carries no unit of its own.
            diskList += formatGeneral(static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0, 3);
            if (i != count - 1)
                diskList += " + ";
        }
    }
    bool everyDiskHasLine = true;
    // Stops at the first disk without its own line, which then calls for the summary section after
    // the loop. Sections already added for earlier disks stay on the page. With a count of 0 the
    // flag keeps its initial true and no storage section is added.
    for (int i = 0; i < count && everyDiskHasLine; ++i) {
        FormattedDeviceInfo s = section("Storage");
        if (page.formatter.addIndexedMajorLine(s, sg::root, i)) {
            page.formatter.addIndexedMinorLine(s, sg::root, i);
            page.sections.push_back(s);
        } else {
            everyDiskHasLine = false;
        }
    }
    if (!everyDiskHasLine) {
        FormattedDeviceInfo s = section("Storage");
        // The composed total and disk list are independent fallbacks: a stored major line replaces
        // just the total, a stored minor line just the list.
        if (!page.formatter.addMajorLine(s, sg::root))
            s.setValue(byteSize(total));
        if (!page.formatter.addMinorLine(s, sg::root))
            s.setDetail(diskList);
        page.sections.push_back(s);
    }
}

// A camera's picture and video line.
std::string cameraLine(const Properties& st, int i)
{
    namespace cm = kk::camera;
    const auto key = [i](const std::string& leaf) { return makeIndexedKey(cm::root, leaf, i); };
    const int px = getIntValue(st, key(cm::picX));
    const int py = getIntValue(st, key(cm::picY));
    const int vx = getIntValue(st, key(cm::vidX));
    const int vy = getIntValue(st, key(cm::vidY));
    // A size text needs both of its dimensions; with one missing it stays empty, which the line
    // building below uses as its test.
    const std::string picture = st.has(key(cm::picX)) && st.has(key(cm::picY))
                                    ? std::to_string(px) + " x " + std::to_string(py)
                                    : std::string();
    const std::string video = st.has(key(cm::vidX)) && st.has(key(cm::vidY))
                                  ? std::to_string(vx) + " x " + std::to_string(vy)
                                  : std::string();
    // Passing the larger side first lets a portrait 1080 by 1920 video find the name "FHD" as
    // well. The name is used only when the video's megapixel key is present.
    const std::string videoName = DeviceInfoFormatter::resolutionName(std::max(vx, vy), std::min(vx, vy));

    std::string line;
    // With 12.2 megapixels, a picture of 4032 by 3024 and a video of 1920 by 1080 that also has a
    // megapixel value, the result is "picture: 12MP (4032 x 3024)" and, on a second line, "video:
    // FHD (1920 x 1080)". A known resolution name takes the place of the video's megapixels.
    if (st.has(key(cm::picMp))) {
        line = "picture: " + formatGeneral(getDoubleValue(st, key(cm::picMp)), 2) + "MP";
        if (!picture.empty())
            line += " (" + picture + ")";
    } else if (!picture.empty()) {
        line = "picture: " + picture;
    }
    std::string videoLine;
    if (st.has(key(cm::vidMp))) {
        const std::string mp = formatGeneral(getDoubleValue(st, key(cm::vidMp)), 2) + "MP";
        if (!video.empty())
            videoLine = "video: " + (videoName.empty() ? mp : videoName) + " (" + video + ")";
        else
            videoLine = "video: " + (videoName.empty() ? mp : videoName);
    } else if (!video.empty()) {
        videoLine = "video: " + video;
    }
    // The line break is a separator, so it is added only when there is a picture part before it.
    if (!videoLine.empty())
        line += (line.empty() ? "" : "\n") + videoLine;
    return line;
}

// The result service's marks of a camera replace the listed ones, which only
// a back camera shows.
void addCameraMarks(FormattedDeviceInfo& s, const Properties& st, int i, bool back)
{
    namespace cm = kk::camera;
    Properties::Iterator server = st.iterate(makeIndexedKey(cm::root, cm::server, i));
    // A single key under the server prefix is enough to suppress the listed marks completely; the
    // two sets are never mixed. Each mark is named after the last part of its key, in key order.
    if (!server.atEnd()) {
        for (; !server.atEnd(); server.next())
            s.addFeature(afterLastSlash(server.key()), getBoolValue(st, server.key()));
        return;
    }
    if (!back)
        return;
    // Pairs a key leaf with its label on the page, and the order here is the order of the marks.
    // The pointers refer to the shared key texts, so no strings are copied.
    const std::pair<const std::string*, const char*> marks[] = {
        {&cm::hasAutofocus, "autofocus"}, {&cm::hasFaceDetection, "face detection"},
        {&cm::hasFlash, "flash"},         {&cm::hasGeoTagging, "geo-tagging"},
        {&cm::hasHdr, "HDR photo"},       {&cm::hasTouchFocus, "touch focus"},
    };
    for (const auto& mark : marks) {
        const std::string k = makeIndexedKey(cm::root, *mark.first, i);
        // An absent key gives no mark at all, which differs from a stored false that shows the
        // feature as unsupported.
        if (st.has(k))
            s.addFeature(mark.second, getBoolValue(st, k));
    }
}

void addCameraSections(Page& page)
{
    namespace cm = kk::camera;
    const Properties& st = page.store;
    const int count = listCount(st, cm::count);
    for (int i = 0; i < count; ++i) {
        const std::string type = getStringValue(st, makeIndexedKey(cm::root, cm::type, i));
        // Computed once because it chooses the title here and also decides whether addCameraMarks
        // may use the listed marks. A type that matches neither text, or a missing one, takes the
        // last title.
        const bool back = type == "CAMERA_TYPE_BACK";
        FormattedDeviceInfo s = section(type == "CAMERA_TYPE_FRONT" ? "FrontCamera"
                                        : back                      ? "BackCamera"
                                                                    : "UnkownCamera");
        if (!page.formatter.addIndexedMajorLine(s, cm::root, i))
            s.setValue(cameraLine(st, i));
        page.formatter.addIndexedMinorLine(s, cm::root, i);
        addCameraMarks(s, st, i, back);
        page.sections.push_back(s);
    }
}

void addBatterySection(Page& page)
{
    namespace b = kk::battery;
    const Properties& st = page.store;
    // This text is a signal rather than a line to display, so it has to be tested before
    // addMajorLine would copy it into the section.
    if (getStringValue(st, b::major) == "NotPresent")
        return;
    FormattedDeviceInfo s = section("Battery");
    if (!page.formatter.addMajorLine(s, b::root)) {
        double level = getDoubleValue(st, b::level);
        // Written as a negated comparison so that a NaN, for which every ordered comparison is
        // false, becomes 0 along with negative levels.
        if (!(level >= 0))
            level = 0;
        const bool connected = getBoolValue(st, b::isConnected);
        const bool charging = getBoolValue(st, b::isCharging);
        // The charging flag counts only while the battery is connected.
        const std::string state =
            connected ? (charging ? "BatteryCharging" : "BatteryPlugged") : "BatteryUnplugged";
        if (st.has(b::level)) {
            // The level is a fraction of 1, so 0.5 while charging gives "50%, BatteryCharging".
            // The upper bound keeps the conversion to int defined for absurdly large levels, and
            // the conversion cuts off decimals instead of rounding.
            const double percent = std::min(level * 100.0, static_cast<double>(INT_MAX));
            s.setValue(std::to_string(static_cast<int>(percent)) + "%, " + state);
        } else {
            s.setValue(state);
        }
    }
    if (!page.formatter.addMinorLine(s, b::root) && st.has(b::mah))
        s.setDetail(formatGeneral(static_cast<double>(getLongValue(st, b::mah)), 6) + " mAh");
    page.sections.push_back(s);
}

// The result service's feature marks replace the listed ones.
void addFeaturesSection(Page& page)
{
    namespace f = kk::features;
    const Properties& st = page.store;
    FormattedDeviceInfo s = section("Features");
    page.formatter.addMajorLine(s, f::root);
    page.formatter.addMinorLine(s, f::root);
    Properties::Iterator server = st.iterate(f::server);
    // The listed features are used only when there is no key under the server prefix. Their marks
    // follow the order of the array, whereas server marks follow key order.
    if (server.atEnd()) {
        const std::string* listed[] = {
            &f::accelerometer, &f::altimeter,   &f::barometer,   &f::bluetooth,
            &f::cameraFace,    &f::cameraRear,  &f::compass,     &f::gps,
            &f::gyroscope,     &f::lightSensor, &f::nfc,         &f::pedometer,
            &f::proximity,     &f::simCards,    &f::thermometer, &f::wifi,
        };
        const std::string prefix = f::root + "/";
        for (const std::string* key : listed)
            if (st.has(*key))
                s.addFeature(key->substr(prefix.size()), getBoolValue(st, *key));
    } else {
        for (; !server.atEnd(); server.next())
            s.addFeature(afterLastSlash(server.key()), getBoolValue(st, server.key()));
    }
    page.sections.push_back(s);
}

} // namespace

std::vector<FormattedDeviceInfo> DeviceInfoFormatter::formattedDeviceInfo() const
{
    // The order of the calls below is the order of the sections on the page. The add functions do
    // not depend on each other's output, so a call can be moved to move its section.
    Page page{*this, *store_, {}};
    addDeviceSection(page);
    addOsSection(page);
    addDisplaySections(page);
    addCpuSections(page);
    addGpuSections(page);
    addOpenClSections(page);
    add3dApiSection(page);
    addMetalSection(page);
    addMemorySection(page);
    addStorageSections(page);
    addCameraSections(page);
    addBatterySection(page);
    addFeaturesSection(page);
    return page.sections;
}

std::vector<GLInfo> DeviceInfoFormatter::glFeatures() const
{
    std::vector<GLInfo> infos;
    // The closing slash of the prefix limits the walk to keys below the features group. Entries
    // with empty values are dropped and the rest come out in key order.
    for (auto it = store_->iterate(keys::gl::root + "/features/"); !it.atEnd(); it.next())
        if (!it.value().value().empty())
            infos.push_back({afterLastSlash(it.key()), it.value().value()});
    return infos;
}

std::vector<CLPlatform> DeviceInfoFormatter::clPlatforms() const
{
    const Properties& st = *store_;
    std::vector<CLPlatform> platforms;
    // Uses the same bounded counts as the page's OpenCL sections, so device numbers agree in both,
    // but it does not ask for the "YES" that those sections need.
    const std::vector<int> devices = clDeviceCounts(st);
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
        CLPlatform platform;
        platform.name = getStringValue(st, clPlatformKey(i, keys::cl::platform::name));
        for (int j = 0; j < devices[static_cast<std::size_t>(i)]; ++j) {
            CLDevice device;
            device.name = getStringValue(st, clDeviceKey(i, j, keys::cl::device::name));
            // Walks the keys that share this device's path. The name key lies under the same path,
            // so a non-empty device name also appears among the infos.
            for (auto it = st.iterate(clDeviceKey(i, j, "")); !it.atEnd(); it.next())
                if (!it.value().value().empty())
                    device.infos.push_back({afterLastSlash(it.key()), it.value().value()});
            platform.devices.push_back(device);
        }
        platforms.push_back(platform);
    }
    return platforms;
}

} // namespace sysinf
