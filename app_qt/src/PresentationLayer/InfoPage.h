#pragma once
// The system-information tab: the machine's description as a column of
// sections (InfoWidget), a battery line that refreshes itself, and beside the
// column a detail panel listing the OpenGL features ("3D API") or the
// properties of one OpenCL device ("CL API") as key/value rows.
//
// updateSystemInfo keeps a copy of the store and rebuilds the sections from
// its formatter: a section without value and detail lines, or whose title
// contains "Features", is not shown; a title containing "API" gets the arrow
// and opens the detail panel; the section whose title contains "Battery" is
// the battery section. A second call forgets the old battery section and the
// last clicked section (their widgets are deleted) and finds the battery
// section again in the new list. All tests on titles are case-sensitive.
//
// Clicking a section fills the detail list from the copy and shows the
// panel; clicking it again, or Close, hides it; the rows are kept while it is
// hidden. Detail values of exactly "-1" show as "N/A".
//
// The battery line is rewritten from a fresh BatteryStatus ("85%, Charging")
// when the page is shown and then at every tick of the page's child timer
// "batteryTimer" (5000 ms), which runs only while the page is shown; without
// a battery section or a known level it keeps its text. The power supplies
// are read below /sys/class/power_supply unless setPowerSupplyRoot names
// another folder.
//
// The detail panel's title is "TabClInfo" or "TabGlInfo" by the lower-cased
// application name ("quintor" or "tramwell"); any other name keeps the form's
// "Detail". GUI thread only; the page calls no service and owns no thread.

#include <sysinf/properties.h>

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class InfoWidget;

namespace QtUI {

namespace Ui {
class InfoPage;
}

class InfoPage : public QWidget {
    Q_OBJECT
public:
    explicit InfoPage(QWidget* parent = nullptr);
    ~InfoPage() override;

    void updateSystemInfo(const sysinf::Properties& properties);

    // The folder whose power-supply devices the battery line reads.
    void setPowerSupplyRoot(const std::string& root);

    // "N/A" for a value of exactly "-1", else the value unchanged.
    static QString displayValue(const QString& value);

public slots:
    void localize();

private slots:
    void onInfoClicked();
    void onDetailCloseButtonClicked();
    void refreshBatteryStatus();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillDetails(const InfoWidget* section);

    std::unique_ptr<Ui::InfoPage> ui;
    QTimer m_batteryTimer;
    sysinf::Properties m_properties;
    InfoWidget* m_lastClicked = nullptr;
    InfoWidget* m_batterySection = nullptr;
    std::string m_powerSupplyRoot;
};

} // namespace QtUI
