// QtUI::InfoPage on shown pages with real mouse clicks: which sections show,
// the detail lists of the 3D API and CL API sections, the battery line over
// power-supply folders (fixtures and folders written here, the refresh timer
// over one real period and its ticks), stores collected from the fixture
// machines and from this machine (PoCL with two identical devices: the
// executable runs with POCL_DEVICES="pthread pthread"), and the detail title
// by application name.
#include "PresentationLayer/InfoPage.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"
#include "Widgets/InfoDetailWidget.h"
#include "Widgets/InfoWidget.h"
#include "Widgets/ScrollWidget.h"

#include <qcltest/widget_support.h>

#include <platform/sysinfo/linux_records.h>
#include <qcltest/tempdir.h>
#include <sysinf/collect/linux_collector.h>
#include <sysinf/device_info_formatter.h>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace widgettest;
using Rows = std::vector<std::pair<std::string, std::string>>;

const std::string kPlatformFixtures = QCL_PLATFORM_FIXTURES;
const std::string kPowerSupplyFixtures = QCL_POWER_SUPPLY_FIXTURES;

// A shown page whose battery line reads the given power-supply folder.
class ShownPage {
public:
    explicit ShownPage(const std::string& powerSupplyRoot = kPowerSupplyFixtures + "/none")
    {
        page.setPowerSupplyRoot(powerSupplyRoot);
        page.resize(918, 523);
        settle(&page);
    }

    // Hands the store to the page and lets the new sections show.
    void update(const sysinf::Properties& store)
    {
        page.updateSystemInfo(store);
        QApplication::processEvents();
    }

    ScrollWidget* sectionList() { return page.findChild<ScrollWidget*>("systemInfoScrollWidget"); }
    ScrollWidget* detailList() { return page.findChild<ScrollWidget*>("systemInfoDetailsScrollWidget"); }
    QWidget* detailPanel() { return page.findChild<QWidget*>("detailPanel"); }
    QString detailTitle() { return page.findChild<QLabel*>("detailTitleLabel")->text(); }

    std::vector<InfoWidget*> sections()
    {
        std::vector<InfoWidget*> out;
        for (int i = 0; i < sectionList()->count(); ++i)
            out.push_back(qobject_cast<InfoWidget*>(sectionList()->widgetAt(i)));
        return out;
    }
    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (InfoWidget* section : sections())
            out.push_back(section->name().toStdString());
        return out;
    }
    InfoWidget* section(const QString& name, int occurrence = 0)
    {
        for (InfoWidget* section : sections())
            if (section->name() == name && occurrence-- == 0)
                return section;
        ADD_FAILURE() << "no section " << name.toStdString();
        return nullptr;
    }
    QString shownLine(InfoWidget* section, const char* label = "majorLabel")
    {
        return section->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }

    // A left click in the middle of the section's info panel, scrolled into
    // view first.
    void click(InfoWidget* section)
    {
        sectionList()->scrollArea()->ensureWidgetVisible(section);
        QApplication::processEvents();
        QWidget* info = section->findChild<QWidget*>("infoPanel");
        widgettest::click(&page, centreIn(&page, info));
    }

    Rows rows()
    {
        Rows out;
        for (InfoDetailWidget* row : detailRows())
            out.emplace_back(row->findChild<QLabel*>("keyLabel")->text().toStdString(),
                             row->findChild<QLabel*>("valueLabel")->text().toStdString());
        return out;
    }
    std::vector<InfoDetailWidget*> detailRows()
    {
        std::vector<InfoDetailWidget*> out;
        for (int i = 0; i < detailList()->count(); ++i)
            out.push_back(qobject_cast<InfoDetailWidget*>(detailList()->widgetAt(i)));
        return out;
    }

    QtUI::InfoPage page;
};

// The page's battery refresh timer, and one tick of it as the timer gives
// it (its timeout signal, delivered before this returns).
QTimer* batteryTimer(QtUI::InfoPage& page)
{
    return page.findChild<QTimer*>(QStringLiteral("batteryTimer"));
}

void tick(QTimer* timer)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

std::pair<int, int> stretchOf(InfoDetailWidget* row)
{
    auto* layout = row->findChild<QHBoxLayout*>("horizontalLayout_3");
    return {layout->stretch(0), layout->stretch(2)};
}

// A store set key by key: OS, one CPU, OpenGL features, a Features section
// with lines of its own and a battery section from its raw facts.
sysinf::Properties smallStore()
{
    sysinf::Properties s;
    s.setString("os/major", "Debian GNU/Linux 12 64-bit");
    s.setInt("cpu/count", 1);
    s.setString("cpu/0/major", "Octa Processor");
    s.setString("cpu/0/minor", "Number of Cores: 8");
    s.setString("api/gl/features/GL_VERSION", "4.5 Mesa");
    s.setString("api/gl/features/GL_A", "-1");
    s.setString("api/gl/features/GL_B", "-1.0");
    s.setString("api/gl/features/GL_C", " -1");
    s.setString("api/gl/features/GL_EMPTY", "");
    s.setString("features/major", "Wi-Fi");
    s.setBool("features/wifi", true);
    s.setBool("battery/is/connected", false);
    s.setDouble("battery/level", 0.5);
    return s;
}

// Two devices named "dup" and one "other" on platform "P", and a third "dup"
// on platform "Q".
sysinf::Properties clStore()
{
    sysinf::Properties s;
    s.setString("api/cl/available", "YES");
    s.setInt("api/cl/platform_count", 2);
    s.setString("api/cl/platforms/0/name", "P");
    s.setInt("api/cl/platforms/0/device_count", 3);
    s.setString("api/cl/platforms/0/devices/0/name", "dup");
    s.setString("api/cl/platforms/0/devices/0/max_compute_units", "4");
    s.setString("api/cl/platforms/0/devices/1/name", "dup");
    s.setString("api/cl/platforms/0/devices/1/max_compute_units", "-1");
    s.setString("api/cl/platforms/0/devices/2/name", "other");
    s.setString("api/cl/platforms/1/name", "Q");
    s.setInt("api/cl/platforms/1/device_count", 1);
    s.setString("api/cl/platforms/1/devices/0/name", "dup");
    s.setString("api/cl/platforms/1/devices/0/max_compute_units", "99");
    s.setString("api/gl/features/GL_VERSION", "4.5 Mesa");
    s.setString("api/metal/name", "Metal device");
    return s;
}

sysinf::Properties collectFixture(const std::string& machine)
{
    sysinf::Properties store;
    platform::LinuxRecordSource records(kPlatformFixtures + "/" + machine);
    sysinf::CollectorSources sources;
    sources.records = &records;
    sources.openGL = false;
    sources.openCL = false;
    sysinf::LinuxCollector(&store, sources).collect();
    return store;
}

// A power-supply folder with mains "AC" and battery "BAT0".
void writeSupplies(const qcltest::TempDir& dir, bool mainsOnline, const std::string& status, long energyNow,
                   long energyFull)
{
    dir.write("AC/type", "Mains\n");
    dir.write("AC/online", mainsOnline ? "1\n" : "0\n");
    dir.write("BAT0/type", "Battery\n");
    dir.write("BAT0/present", "1\n");
    dir.write("BAT0/status", status + "\n");
    dir.write("BAT0/energy_now", std::to_string(energyNow) + "\n");
    dir.write("BAT0/energy_full", std::to_string(energyFull) + "\n");
}

TEST(InfoPage, ShowsTheSectionsWithLinesExceptFeatures)
{
    ShownPage shown;
    shown.update(smallStore());
    // The formatter's Device, Display and Memory sections have no lines;
    // Features has lines but is never shown.
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"OS", "CPU", "3D API", "Battery"}));
    for (InfoWidget* section : shown.sections())
        EXPECT_EQ(section->isArrowVisible(), section->name() == "3D API") << section->name().toStdString();
    EXPECT_EQ(shown.section("CPU")->majorText(), "Octa Processor");
    EXPECT_EQ(shown.section("CPU")->minorText(), "Number of Cores: 8");
    EXPECT_EQ(shown.section("3D API")->majorText(), "4.5 Mesa");
    EXPECT_FALSE(shown.detailPanel()->isVisible());
}

TEST(InfoPage, ThreeDApiOpensClosesAndReopensTheSameRows)
{
    ShownPage shown;
    shown.update(smallStore());
    InfoWidget* api = shown.section("3D API");

    shown.click(api);
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    // Only exactly "-1" reads "N/A"; empty values have no row.
    const Rows expected = {{"GL_A", "N/A"}, {"GL_B", "-1.0"}, {"GL_C", " -1"}, {"GL_VERSION", "4.5 Mesa"}};
    EXPECT_EQ(shown.rows(), expected);
    const std::vector<InfoDetailWidget*> built = shown.detailRows();
    for (InfoDetailWidget* row : built)
        EXPECT_EQ(stretchOf(row), std::make_pair(2, 1));
    EXPECT_EQ(shown.detailTitle(), "OpenCL Information");

    shown.click(api);
    EXPECT_FALSE(shown.detailPanel()->isVisible());
    shown.click(api);
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    EXPECT_EQ(shown.detailRows(), built) << "reopening keeps the rows";

    // Close hides the panel; the section opens it again.
    shown.page.findChild<QPushButton*>("detailCloseButton")->click();
    EXPECT_FALSE(shown.detailPanel()->isVisible());
    shown.click(api);
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    EXPECT_EQ(shown.rows(), expected);
}

TEST(InfoPage, ClApiListsEveryDeviceOfItsNameOnItsPlatform)
{
    ShownPage shown;
    shown.update(clStore());
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"OS", "CPU", "CL API", "CL API", "CL API", "CL API",
                                                        "3D API", "3D API - METAL", "Battery"}));

    shown.click(shown.section("CL API", 0));
    const Rows onP = {
        {"max_compute_units", "4"}, {"name", "dup"}, {"max_compute_units", "N/A"}, {"name", "dup"}};
    EXPECT_EQ(shown.rows(), onP);
    for (InfoDetailWidget* row : shown.detailRows())
        EXPECT_EQ(stretchOf(row), std::make_pair(4, 6));
    EXPECT_TRUE(shown.detailPanel()->isVisible());

    // Another section rebuilds the list and keeps the panel open.
    shown.click(shown.section("CL API", 3));
    EXPECT_EQ(shown.rows(), (Rows{{"max_compute_units", "99"}, {"name", "dup"}}));
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    shown.click(shown.section("CL API", 1));
    EXPECT_EQ(shown.rows(), onP);
    EXPECT_TRUE(shown.detailPanel()->isVisible());

    // An API section that is neither list: empty, and the panel opens.
    shown.click(shown.section("CL API", 1));
    EXPECT_FALSE(shown.detailPanel()->isVisible());
    shown.click(shown.section("3D API - METAL"));
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    EXPECT_TRUE(shown.rows().empty());
}

TEST(InfoPage, SectionsWithoutApiNeverOpenThePanel)
{
    ShownPage shown;
    shown.update(clStore());
    for (const char* name : {"OS", "CPU", "Battery"}) {
        InfoWidget* section = shown.section(name);
        EXPECT_FALSE(section->isArrowVisible()) << name;
        shown.click(section);
        EXPECT_FALSE(shown.detailPanel()->isVisible()) << name;
    }
    EXPECT_EQ(shown.detailList()->count(), 0);
}

struct BatteryCase {
    const char* what;
    bool mainsOnline;
    const char* status;
    long energyNow;
    const char* line;
};

TEST(InfoPage, BatteryLineFromThePowerSupplies)
{
    const std::vector<BatteryCase> table = {
        {"on_battery", false, "Discharging", 995, "100%, Unplugged"},
        {"mains_not_charging", true, "Not charging", 4, "0%, Plugged"},
        {"mains_charging", true, "Charging", 853, "85%, Charging"},
    };
    for (const BatteryCase& c : table) {
        SCOPED_TRACE(c.what);
        qcltest::TempDir supplies;
        writeSupplies(supplies, c.mainsOnline, c.status, c.energyNow, 1000);
        ShownPage shown(supplies.path());
        shown.update(smallStore());
        EXPECT_EQ(shown.shownLine(shown.section("Battery")).toStdString(), c.line);
        EXPECT_EQ(shown.section("Battery")->majorText().toStdString(), c.line);
    }

    // The fixture folders: a peripheral's charging battery does not count.
    for (const auto& fixture : std::vector<std::pair<const char*, const char*>>{
             {"mains_charging", "75%, Charging"}, {"peripheral", "64%, Unplugged"}}) {
        SCOPED_TRACE(fixture.first);
        ShownPage shown(kPowerSupplyFixtures + "/" + fixture.first);
        shown.update(smallStore());
        EXPECT_EQ(shown.section("Battery")->majorText().toStdString(), fixture.second);
    }

    // Without a level the line keeps the formatter's text.
    ShownPage none(kPowerSupplyFixtures + "/none");
    none.update(smallStore());
    EXPECT_EQ(none.section("Battery")->majorText(), "50%, BatteryUnplugged");
}

TEST(InfoPage, BatteryLineRefreshesEveryPeriodOnlyWhileShown)
{
    qcltest::TempDir supplies;
    writeSupplies(supplies, true, "Charging", 500, 1000);
    ShownPage shown(supplies.path());
    shown.update(smallStore());
    InfoWidget* battery = shown.section("Battery");
    EXPECT_EQ(battery->majorText(), "50%, Charging");

    writeSupplies(supplies, true, "Charging", 600, 1000);
    EXPECT_TRUE(waitUntil([battery] { return battery->majorText() == "60%, Charging"; }, 15000))
        << battery->majorText().toStdString();

    // Hidden, the page's timer stops: no tick comes while it is hidden.
    QTimer* timer = batteryTimer(shown.page);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    shown.page.hide();
    writeSupplies(supplies, false, "Discharging", 700, 1000);
    EXPECT_FALSE(timer->isActive()) << "no refresh while hidden";
    QApplication::processEvents();
    EXPECT_EQ(battery->majorText(), "60%, Charging");

    shown.page.show();
    QApplication::processEvents();
    EXPECT_EQ(battery->majorText(), "70%, Unplugged") << "refreshed when shown";
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
}

TEST(InfoPage, SecondStoreReplacesTheSectionsSafely)
{
    qcltest::TempDir supplies;
    writeSupplies(supplies, true, "Not charging", 400, 1000);
    ShownPage shown(supplies.path());
    shown.update(clStore());
    shown.click(shown.section("3D API"));
    ASSERT_TRUE(shown.detailPanel()->isVisible());
    QPointer<InfoWidget> oldBattery = shown.section("Battery");

    sysinf::Properties next = smallStore();
    next.setString("api/gl/features/GL_VERSION", "4.6 Mesa");
    shown.update(next);
    EXPECT_TRUE(oldBattery.isNull()) << "the old sections are deleted";
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"OS", "CPU", "3D API", "Battery"}));

    // A tick reaches the new battery section (the timer's period is waited
    // out in the case above; here the ticks are the timer's own signal).
    QTimer* timer = batteryTimer(shown.page);
    ASSERT_NE(timer, nullptr);
    writeSupplies(supplies, true, "Not charging", 300, 1000);
    InfoWidget* battery = shown.section("Battery");
    tick(timer);
    EXPECT_EQ(battery->majorText(), "30%, Plugged");

    // The new 3D API section is a new click: its rows come from the new store
    // and the open panel stays open.
    shown.click(shown.section("3D API"));
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    EXPECT_EQ(shown.rows(),
              (Rows{{"GL_A", "N/A"}, {"GL_B", "-1.0"}, {"GL_C", " -1"}, {"GL_VERSION", "4.6 Mesa"}}));

    // A store without a battery: ticks and clicks meet no deleted section.
    sysinf::Properties noBattery = smallStore();
    noBattery.setString("battery/major", "NotPresent");
    shown.update(noBattery);
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"OS", "CPU", "3D API"}));
    writeSupplies(supplies, false, "Discharging", 200, 1000);
    tick(timer);
    shown.click(shown.section("3D API"));
    EXPECT_TRUE(shown.detailPanel()->isVisible());
    EXPECT_EQ(shown.section("CPU")->majorText(), "Octa Processor");
}

TEST(InfoPage, FixtureMachines)
{
    // The laptop: two displays, two GPUs and a battery whose level the
    // laptop's own power supplies give.
    ShownPage laptop(kPlatformFixtures + "/laptop/sys/class/power_supply");
    laptop.update(collectFixture("laptop"));
    const std::vector<std::string> titles = laptop.titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Display"), 2);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "GPU"), 2);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Features"), 0);
    EXPECT_EQ(laptop.section("Battery")->majorText(), "87%, Plugged");
    EXPECT_EQ(laptop.section("Battery")->minorText(), "4324 mAh");

    // The bare VM has no battery: no section, and refreshes change nothing.
    ShownPage vm(kPlatformFixtures + "/laptop/sys/class/power_supply");
    vm.update(collectFixture("bare_vm"));
    const std::vector<std::string> vmTitles = vm.titles();
    EXPECT_EQ(std::count(vmTitles.begin(), vmTitles.end(), "Battery"), 0);
    vm.page.hide();
    vm.page.show();
    EXPECT_EQ(vm.titles(), vmTitles);
}

TEST(InfoPage, ThisMachineWithTwoIdenticalDevices)
{
    ApplicationConfig config;
    ::testing::internal::CaptureStdout();
    const sysinf::Properties store = ConcreteSystemInfoGateway(&config).collect();
    ::testing::internal::GetCapturedStdout();

    ShownPage shown(kPowerSupplyFixtures + "/none");
    shown.update(store);
    const std::vector<std::string> titles = shown.titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Battery"),
              store.getString("battery/major", "") == "NotPresent" ? 0 : 1);

    // PoCL's two devices: two sections of one name on one platform, each
    // listing the rows of both devices.
    const std::vector<sysinf::CLPlatform> platforms = sysinf::DeviceInfoFormatter(&store).clPlatforms();
    ASSERT_EQ(platforms.size(), 1u);
    ASSERT_EQ(platforms[0].devices.size(), 2u);
    ASSERT_EQ(platforms[0].devices[0].name, platforms[0].devices[1].name);
    Rows expected;
    for (const sysinf::CLDevice& device : platforms[0].devices)
        for (const sysinf::CLInfo& info : device.infos)
            expected.emplace_back(
                info.name, QtUI::InfoPage::displayValue(QString::fromStdString(info.value)).toStdString());
    ASSERT_EQ(std::count(titles.begin(), titles.end(), "CL API"), 2);
    for (int occurrence : {0, 1}) {
        InfoWidget* section = shown.section("CL API", occurrence);
        EXPECT_EQ(section->majorText().toStdString(), platforms[0].devices[0].name);
        EXPECT_EQ(section->minorText().toStdString(), platforms[0].name);
        shown.click(section);
        EXPECT_TRUE(shown.detailPanel()->isVisible());
        EXPECT_EQ(shown.rows(), expected);
    }
    // Driver texts stay text.
    for (InfoDetailWidget* row : shown.detailRows())
        EXPECT_EQ(row->findChild<QLabel*>("valueLabel")->textFormat(), Qt::PlainText);
}

TEST(InfoPage, DetailTitleFollowsTheApplicationName)
{
    const QString name = QCoreApplication::applicationName();
    const std::vector<std::pair<const char*, const char*>> table = {
        {"QuintorCL", "OpenCL Information"},
        {"TRAMWELL studio", "OpenGL Information"},
        {"Other", "Detail"},
    };
    for (const auto& row : table) {
        QCoreApplication::setApplicationName(row.first);
        QtUI::InfoPage page;
        EXPECT_EQ(page.findChild<QLabel*>("detailTitleLabel")->text().toStdString(), row.second) << row.first;
        EXPECT_EQ(page.findChild<QLabel*>("sectionTitleLabel")->text(), "Info");
        EXPECT_EQ(page.findChild<QPushButton*>("detailCloseButton")->text(), "Close");
        EXPECT_FALSE(page.findChild<QWidget*>("detailPanel")->isVisibleTo(&page));
    }
    QCoreApplication::setApplicationName(name);
}

TEST(InfoPage, EnglishTextsOfThePage)
{
    const std::vector<std::pair<const char*, const char*>> table = {
        {"Device", "Device"},
        {"Display", "Display"},
        {"Chipset", "Chipset"},
        {"CPU", "CPU"},
        {"GPU", "GPU"},
        {"3D API", "3D API"},
        {"CL API", "CL API"},
        {"Memory", "Memory"},
        {"Storage", "Storage"},
        {"Features", "Features"},
        {"Battery", "Battery"},
        {"FrontCamera", "Front camera"},
        {"BackCamera", "Back camera"},
        {"OS", "OS"},
        {"TabInfo", "Info"},
        {"Close", "Close"},
        {"TabGlInfo", "OpenGL Information"},
        {"TabClInfo", "OpenCL Information"},
        {"BatteryUnplugged", "Unplugged"},
        {"BatteryCharging", "Charging"},
        {"BatteryPlugged", "Plugged"},
    };
    for (const auto& row : table)
        EXPECT_EQ(translate(QString::fromLatin1(row.first)).toStdString(), row.second) << row.first;
}

TEST(InfoPage, LocalizeTranslatesEverySection)
{
    ShownPage shown;
    shown.update(smallStore());
    useLanguage("ip", {{"TabInfo", "Systeminfo"}, {"CPU", "Prozessor"}, {"TabClInfo", "OpenCL-Details"}});
    shown.page.localize();
    EXPECT_EQ(shown.page.findChild<QLabel*>("sectionTitleLabel")->text(), "Systeminfo");
    EXPECT_EQ(shown.detailTitle(), "OpenCL-Details");
    EXPECT_EQ(shown.shownLine(shown.section("CPU"), "titleLabel"), "Prozessor");
    Dictionary::instance()->setLanguage(QStringLiteral("en_US"));
    shown.page.localize();
    EXPECT_EQ(shown.shownLine(shown.section("CPU"), "titleLabel"), "CPU");
}

} // namespace
