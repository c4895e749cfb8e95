/*
 * Builds the system-information page by hand in setupUi and fills it from a private copy of the
 * property store. updateSystemInfo creates the sections and routes their clicks to onInfoClicked,
 * which rebuilds the detail rows through fillDetails from that same copy, so it has to run before
 * there is anything to click. m_lastClicked and m_batterySection are plain pointers into the
 * section list and hold only until the next updateSystemInfo. The battery text takes a separate
 * path: refreshBatteryStatus reads the power supplies anew and overwrites the section's major
 * text, driven by the timer that showEvent starts and hideEvent stops.
 */
#include "PresentationLayer/InfoPage.h"

#include "Widgets/Text/Translate.h"
#include "ServiceLayer/session/BatteryStatus.h"
#include "Widgets/FormParts.h"
#include "Widgets/InfoDetailWidget.h"
#include "Widgets/InfoWidget.h"
#include "Widgets/ScrollWidget.h"

#include <sysinf/device_info_formatter.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

using namespace formparts;

namespace {

// The object name is what the form's style sheet selects on, so a button given a name the sheet
// lacks appears unstyled. The expanding vertical policy lets the button fill the height of its
// bar.
QPushButton* barButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    button->setFlat(false);
    return button;
}

// A full-width line of the given height at the bottom of the page.
QLabel* bottomLine(QWidget* parent, const char* name, int height)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->setMinimumSize(QSize(0, height));
    // Equal minimum and maximum heights fix the thickness of the line, while 16777215, Qt's
    // largest widget size, leaves its width unlimited.
    line->setMaximumSize(QSize(16777215, height));
    return line;
}

const char* const kSystemPowerSupplyRoot = "/sys/class/power_supply";

} // namespace

namespace QtUI {

namespace Ui {

// Holds plain pointers that are unset until setupUi has run. The widgets belong to their Qt
// parents below the form, so destroying this object frees none of them.
class InfoPage {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout;
    QWidget* infoPanel;
    QVBoxLayout* verticalLayout_3;
    QWidget* topBar;
    QHBoxLayout* horizontalLayout_6;
    QLabel* sectionTitleLabel;
    ScrollWidget* systemInfoScrollWidget;
    QWidget* detailPanel;
    QVBoxLayout* verticalLayout_4;
    QWidget* detailTopBar;
    QHBoxLayout* horizontalLayout_9;
    QPushButton* detailHiddenButton;
    QLabel* detailTitleLabel;
    QPushButton* detailCloseButton;
    QWidget* systemInfoDetailsScrollWidgetContainer;
    QVBoxLayout* verticalLayout_5;
    ScrollWidget* systemInfoDetailsScrollWidget;
    QLabel* bottomLine1;
    QLabel* bottomLine2;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("InfoPage"));
        form->resize(918, 523);
        form->setMinimumSize(QSize(0, 0));
        // The selectors match object names, so renaming a widget in this method without changing
        // the sheet drops its style with no error. detailHiddenButton has its text in the bar's
        // own colour, #527134, which makes it invisible, and both bar buttons are held to a width
        // of 70px.
        form->setStyleSheet(QStringLiteral(
            "QWidget#mainWidget { background-color: #ffffff; }\n"
            "QWidget#topBar { background-color: #527134; }\n"
            "QWidget#detailTopBar { background-color: #527134; border-style: solid; border-color: #3d5624; "
            "border-width: 0px 0px 0px 1px; }\n"
            "QWidget#systemInfoDetailsScrollWidgetContainer { border-style: solid; border-color: #ddd; "
            "border-width: 0px 0px 0px 1px; }\n"
            "QLabel#sectionTitleLabel, QLabel#detailTitleLabel { background-color: #527134; color: #fff; "
            "font-weight: bold; font-size: 16px; }\n"
            "QPushButton#detailCloseButton, QPushButton#detailHiddenButton { background-color: #527134; "
            "border: none; min-width: 70px; max-width: 70px; color: #fff; font-weight: normal; "
            "font-size: 16px; }\n"
            "QPushButton#detailCloseButton:hover { background-color: #577837; }\n"
            "QPushButton#detailCloseButton:pressed { background-color: #4d6a31; }\n"
            "QPushButton#detailHiddenButton { color: #527134; }\n"
            "QLabel#bottomLine1 { background-color: #83b553; }\n"
            "QLabel#bottomLine2 { background-color: #a4e268; }\n"
            "QScrollBar:vertical { border: none; background: #EEEEEE; width: 27px; "
            "margin: 10px 10px 10px 10px; }\n"
            "QScrollBar::handle:vertical { border-radius: 3px; background: #CCCCCC; min-height: 340px; }\n"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
            "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { width: 0px; height: 0px; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; }\n"));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        horizontalLayout = box<QHBoxLayout>(mainWidget, "horizontalLayout");

        infoPanel = namedWidget(mainWidget, "infoPanel");
        verticalLayout_3 = box<QVBoxLayout>(infoPanel, "verticalLayout_3");
        topBar = namedWidget(infoPanel, "topBar");
        topBar->setMinimumSize(QSize(0, 44));
        topBar->setMaximumSize(QSize(16777215, 44));
        horizontalLayout_6 = box<QHBoxLayout>(topBar, "horizontalLayout_6");
        horizontalLayout_6->addItem(horizontalSpacer());
        sectionTitleLabel = new QLabel(topBar);
        sectionTitleLabel->setObjectName(QStringLiteral("sectionTitleLabel"));
        sectionTitleLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_6->addWidget(sectionTitleLabel);
        horizontalLayout_6->addItem(horizontalSpacer());
        verticalLayout_3->addWidget(topBar);
        systemInfoScrollWidget = new ScrollWidget(infoPanel);
        systemInfoScrollWidget->setObjectName(QStringLiteral("systemInfoScrollWidget"));
        systemInfoScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_3->addWidget(systemInfoScrollWidget);
        horizontalLayout->addWidget(infoPanel);

        detailPanel = namedWidget(mainWidget, "detailPanel");
        verticalLayout_4 = box<QVBoxLayout>(detailPanel, "verticalLayout_4");
        detailTopBar = namedWidget(detailPanel, "detailTopBar");
        detailTopBar->setMinimumSize(QSize(0, 44));
        detailTopBar->setMaximumSize(QSize(16777215, 44));
        horizontalLayout_9 = box<QHBoxLayout>(detailTopBar, "horizontalLayout_9", 1, 0, 0, 0);
        // An invisible counterweight to the Close button: with 70px on each side and a spacer on
        // either side of the title, the title stays in the middle of the bar. Really hiding this
        // button would take it out of the layout and shift the title.
        detailHiddenButton = barButton(detailTopBar, "detailHiddenButton");
        horizontalLayout_9->addWidget(detailHiddenButton);
        horizontalLayout_9->addItem(horizontalSpacer());
        detailTitleLabel = new QLabel(detailTopBar);
        detailTitleLabel->setObjectName(QStringLiteral("detailTitleLabel"));
        detailTitleLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_9->addWidget(detailTitleLabel);
        horizontalLayout_9->addItem(horizontalSpacer());
        detailCloseButton = barButton(detailTopBar, "detailCloseButton");
        horizontalLayout_9->addWidget(detailCloseButton);
        verticalLayout_4->addWidget(detailTopBar);
        systemInfoDetailsScrollWidgetContainer =
            namedWidget(detailPanel, "systemInfoDetailsScrollWidgetContainer");
        verticalLayout_5 = box<QVBoxLayout>(systemInfoDetailsScrollWidgetContainer, "verticalLayout_5");
        systemInfoDetailsScrollWidget = new ScrollWidget(systemInfoDetailsScrollWidgetContainer);
        systemInfoDetailsScrollWidget->setObjectName(QStringLiteral("systemInfoDetailsScrollWidget"));
        systemInfoDetailsScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_5->addWidget(systemInfoDetailsScrollWidget);
        verticalLayout_4->addWidget(systemInfoDetailsScrollWidgetContainer);
        horizontalLayout->addWidget(detailPanel);
        // Equal stretch shares the width evenly while both panels are shown. A hidden widget takes
        // no room in a layout, so the section list gets the whole width when the detail panel is
        // closed.
        horizontalLayout->setStretch(0, 1);
        horizontalLayout->setStretch(1, 1);
        verticalLayout_2->addWidget(mainWidget);

        bottomLine1 = bottomLine(form, "bottomLine1", 1);
        verticalLayout_2->addWidget(bottomLine1);
        bottomLine2 = bottomLine(form, "bottomLine2", 2);
        verticalLayout_2->addWidget(bottomLine2);

        // These are the form's default texts. The constructor calls localize afterwards, which
        // replaces the section title and the Close text, and the detail title only for application
        // names it recognises.
        const char* context = "InfoPage";
        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        sectionTitleLabel->setText(QCoreApplication::translate(context, "System info"));
        detailHiddenButton->setText(QCoreApplication::translate(context, "Close"));
        detailTitleLabel->setText(QCoreApplication::translate(context, "Detail"));
        detailCloseButton->setText(QCoreApplication::translate(context, "Close"));
        bottomLine1->setText(QString());
        bottomLine2->setText(QString());
        QMetaObject::connectSlotsByName(form);
    }
};

} // namespace Ui

// setupUi has to come first, because everything after it, localize included, reaches through the
// widget pointers it sets.
InfoPage::InfoPage(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()), ui(new Ui::InfoPage), m_batteryTimer(this),
      m_powerSupplyRoot(kSystemPowerSupplyRoot)
{
    ui->setupUi(this);
    ui->detailPanel->hide();
    m_lastClicked = nullptr;
    m_batterySection = nullptr;
    m_batteryTimer.setObjectName(QStringLiteral("batteryTimer"));
    m_batteryTimer.setInterval(5000);
    // The result is kept in a variable because Q_ASSERT does not evaluate its argument in release
    // builds; a connect call placed inside the assertion would vanish there.
    const bool closeConnected =
        connect(ui->detailCloseButton, &QPushButton::clicked, this, &InfoPage::onDetailCloseButtonClicked);
    Q_ASSERT(closeConnected);
    const bool timerConnected =
        connect(&m_batteryTimer, &QTimer::timeout, this, &InfoPage::refreshBatteryStatus);
    Q_ASSERT(timerConnected);
    Q_UNUSED(closeConnected);
    Q_UNUSED(timerConnected);
    localize();
}

// Defined here because the unique_ptr needs the complete Ui::InfoPage to delete it, and the header
// only declares that class.
InfoPage::~InfoPage() = default;

// Only stores the folder. The battery line picks it up at the next refresh, from the timer, a show
// event or a new updateSystemInfo.
void InfoPage::setPowerSupplyRoot(const std::string& root)
{
    m_powerSupplyRoot = root;
}

QString InfoPage::displayValue(const QString& value)
{
    // The whole string must match: "-1" becomes "N/A", while "-10" or "-1.0" passes through
    // unchanged.
    return value == QLatin1String("-1") ? QStringLiteral("N/A") : value;
}

void InfoPage::updateSystemInfo(const sysinf::Properties& properties)
{
    // Copied before the formatter is built, since the formatter is given a pointer to this member.
    // fillDetails later reads the same copy, so the caller's object need not outlive the call.
    m_properties = properties;
    // The old sections are deleted below: nothing may point at them.
    m_batterySection = nullptr;
    // A new section could be allocated at the address of a deleted one; a stale pointer would then
    // make its first click look like a repeat, and the panel would toggle without being refilled.
    m_lastClicked = nullptr;
    ui->systemInfoScrollWidget->clear();

    const sysinf::DeviceInfoFormatter formatter(&m_properties);
    for (const sysinf::FormattedDeviceInfo& info : formatter.formattedDeviceInfo()) {
        const QString title = QString::fromStdString(info.title());
        // A section needs a value or a detail line to be kept, but a title with "Features" is
        // dropped even when it has both.
        if ((info.value().empty() && info.detail().empty()) || title.contains(QLatin1String("Features")))
            continue;
        auto* section = new InfoWidget(title, title, QString::fromStdString(info.value()),
                                       QString::fromStdString(info.detail()), this);
        // With several matching titles, each section gets its text once here, but only the last
        // stays in m_batterySection and is updated by the timer.
        if (title.contains(QLatin1String("Battery"))) {
            m_batterySection = section;
            // Replaces the store's text at once, even while the page is hidden and the timer
            // stopped. The pointer must be assigned first, as the refresh writes through it.
            refreshBatteryStatus();
        }
        if (title.contains(QLatin1String("API")))
            section->setArrowVisible(true);
        // The string form of connect is checked only at run time, so renaming the slot or changing
        // its parameters would still compile but break the clicks.
        connect(section, SIGNAL(clicked()), this, SLOT(onInfoClicked()));
        ui->systemInfoScrollWidget->addWidget(section);
    }
}

// Can be called again after a language change. It leaves the detail rows alone, and the battery
// wording is looked up again at the next refresh.
void InfoPage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabInfo")));
    ui->detailCloseButton->setText(translate(QStringLiteral("Close")));
    const QString application = QCoreApplication::applicationName().toLower();
    // The first match wins, and a name that matches neither leaves the title as it was.
    if (application.contains(QLatin1String("tramwell")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabGlInfo")));
    else if (application.contains(QLatin1String("quintor")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabClInfo")));
    for (int i = 0; i < ui->systemInfoScrollWidget->count(); ++i) {
        if (auto* section = qobject_cast<InfoWidget*>(ui->systemInfoScrollWidget->widgetAt(i)))
            section->localize();
    }
}

void InfoPage::onInfoClicked()
{
    // sender() is set only while a signal is being delivered, so a direct call to this slot gets
    // null and returns without effect.
    auto* section = qobject_cast<InfoWidget*>(sender());
    if (!section)
        return;
    // The rows still belong to this section, so only visibility changes. Close does not reset
    // m_lastClicked, so clicking the same section after Close lands here and reopens the panel
    // with its old rows.
    if (section == m_lastClicked) {
        // A child of a hidden parent reports itself as not visible, so the list's visibility
        // follows the panel's and this line flips the panel.
        ui->detailPanel->setVisible(!ui->systemInfoDetailsScrollWidget->isVisible());
        return;
    }
    // Filled before the panel is shown, so the previous section's rows do not appear first. If the
    // panel is already open, only its contents change.
    fillDetails(section);
    m_lastClicked = section;
    if (!ui->detailPanel->isVisible())
        ui->detailPanel->setVisible(!ui->systemInfoDetailsScrollWidget->isVisible());
}

// Chooses the rows by the section's name, compared exactly. Any name other than the two below
// leaves the list empty, because it is cleared first.
void InfoPage::fillDetails(const InfoWidget* section)
{
    ScrollWidget* list = ui->systemInfoDetailsScrollWidget;
    list->clear();
    const sysinf::DeviceInfoFormatter formatter(&m_properties);
    if (section->name() == QLatin1String("3D API")) {
        for (const sysinf::GLInfo& info : formatter.glFeatures())
            list->addWidget(InfoDetailWidget::create(QString::fromStdString(info.name),
                                                     displayValue(QString::fromStdString(info.value)), list));
    } else if (section->name() == QLatin1String("CL API")) {
        // The section's displayed texts serve as the lookup key: major text for the device, minor
        // text for the platform. Both must stay exactly as the formatter gave them, or no device
        // matches and the list stays empty.
        const std::string device = section->majorText().toStdString();
        const std::string platform = section->minorText().toStdString();
        for (const sysinf::CLPlatform& clPlatform : formatter.clPlatforms()) {
            if (clPlatform.name != platform)
                continue;
            // The search does not stop at the first match, so two devices of the same name on one
            // platform both add their rows, one set after the other.
            for (const sysinf::CLDevice& clDevice : clPlatform.devices) {
                if (clDevice.name != device)
                    continue;
                for (const sysinf::CLInfo& info : clDevice.infos) {
                    InfoDetailWidget* row =
                        InfoDetailWidget::create(QString::fromStdString(info.name),
                                                 displayValue(QString::fromStdString(info.value)), list);
                    row->setStretch(4, 6);
                    list->addWidget(row);
                }
            }
        }
    }
}

void InfoPage::onDetailCloseButtonClicked()
{
    // The button can be clicked only while the panel is open, so this toggle closes it.
    ui->detailPanel->setVisible(!ui->systemInfoDetailsScrollWidget->isVisible());
}

// Returns without touching the text when there is no battery section or no level, so the section
// then keeps what the store or an earlier refresh gave it.
void InfoPage::refreshBatteryStatus()
{
    const BatteryStatus battery(m_powerSupplyRoot);
    if (!m_batterySection || !battery.hasLevel())
        return;
    // The level is a fraction, rounded to the nearest whole percent: 0.85 gives "85%, " and 0.996
    // gives "100%, ". The power state is then tested first, so the charging flag counts only while
    // power is online; online without charging reads as plugged.
    QString text = QString::number(std::lround(battery.level() * 100.0)) + QStringLiteral("%, ");
    if (!battery.isPowerOnline())
        text += translate(QStringLiteral("BatteryUnplugged"));
    else if (battery.isCharging())
        text += translate(QStringLiteral("BatteryCharging"));
    else
        text += translate(QStringLiteral("BatteryPlugged"));
    m_batterySection->setMajorText(text);
}

void InfoPage::showEvent(QShowEvent*)
{
    // The timer first fires a full interval after it starts, so without this call the page would
    // show an old level for the first five seconds.
    refreshBatteryStatus();
    m_batteryTimer.start();
}

void InfoPage::hideEvent(QHideEvent*)
{
    // Ends the periodic reads while nobody can see the result. The text may go stale meanwhile,
    // which showEvent makes up for.
    m_batteryTimer.stop();
}

} // namespace QtUI
