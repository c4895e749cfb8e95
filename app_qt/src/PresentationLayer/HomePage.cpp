#include "PresentationLayer/HomePage.h"

#include "PresentationLayer/MessageBox.h"
#include "PresentationLayer/TestListModel.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/DescriptionWidget.h"
#include "Widgets/FormParts.h"
#include "Widgets/ItemScrollWidget.h"
#include "Widgets/PushButton.h"

#include <QLabel>
#include <QPushButton>
#include <QRegion>

using namespace formparts;

namespace {

const char kPageStyleSheet[] =
    "QWidget#contentPanel { background-color: #fff; }\n"
    "QLabel#bottomLine1 { background-color: #83b553; }\n"
    "QLabel#bottomLine2 { background-color: #a4e268; }\n"
    "QLabel#logoLabel { border-image: url(:/logo.png) 0 0 0 0 stretch stretch; }\n"
    "QLabel#buttonBackgroundLabel { border-image: url(:/start_bg.png) 0 0 0 0 stretch stretch; }\n"
    "QWidget#testSelectionPanel { border: solid #ddd; border-width: 0px 0px 0px 1px; background-color: #fff; "
    "}\n"
    "QWidget#topBar { background-color: #527134; }\n"
    "QLabel#selectorTitleLabel { color: #fff; font-weight: bold; font-size: 16px; }\n"
    "QPushButton#selectorCloseButton, QPushButton#selectorStartButton { background-color: #527134; border: "
    "none; "
    "min-width: 70px; max-width: 70px; color: #fff; font-weight: normal; font-size: 16px; }\n"
    "QPushButton#selectorCloseButton:hover, QPushButton#selectorStartButton:hover { background-color: "
    "#577837; "
    "}\n"
    "QPushButton#selectorCloseButton:pressed, QPushButton#selectorStartButton:pressed { background-color: "
    "#4d6a31; }\n"
    "QPushButton#selectorStartButton:disabled { color: #a4e268; }\n";

// A button's own sheet: caption colour and size, then its normal, hover and
// pressed pictures, in the order the image push button reads them.
QString ownButtonSheet(const QString& name, const QString& colour, const QString& fontSize)
{
    return QStringLiteral(
               "QPushButton#%1Button { color: %2; font-weight: normal; font-size: %3; border-image: "
               "url(:/%1.png) 0 0 0 0 stretch stretch; }\n"
               "QPushButton#%1Button:hover { border-image: url(:/%1_hover.png) 0 0 0 0 stretch "
               "stretch; }\n"
               "QPushButton#%1Button:pressed { border-image: url(:/%1_pressed.png) 0 0 0 0 stretch "
               "stretch; }\n"
               "QPushButton#%1Button:disabled { color: #333; border-image: url(:/%1_disabled.png) 0 0 0 0 "
               "stretch stretch; }")
        .arg(name, colour, fontSize);
}

QLabel* label(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* result = new QLabel(parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setText(text);
    return result;
}

} // namespace

namespace Ui {

class HomePage {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* contentPanel;
    QHBoxLayout* horizontalLayout;
    QWidget* controlPanel;
    QHBoxLayout* horizontalLayout_2;
    QVBoxLayout* verticalLayout;
    QWidget* buttonsWidget;
    QLabel* buttonBackgroundLabel;
    PushButton* startButton;
    PushButton* selectButton;
    QLabel* logoLabel;
    QLabel* versionLabel;
    QWidget* testSelectionPanel;
    QVBoxLayout* verticalLayout_4;
    QWidget* topBar;
    QHBoxLayout* horizontalLayout_6;
    QPushButton* selectorCloseButton;
    QLabel* selectorTitleLabel;
    QPushButton* selectorStartButton;
    ItemScrollWidget* testSelectScrollWidget;
    ::DescriptionWidget* descriptionPanel;
    QLabel* bottomLine1;
    QLabel* bottomLine2;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("HomePage"));
        form->resize(1280, 464);
        form->setMinimumSize(0, 0);
        form->setMaximumSize(16777215, 16777215);
        form->setAutoFillBackground(false);
        form->setWindowTitle(QStringLiteral("HomePage"));
        form->setStyleSheet(QString::fromLatin1(kPageStyleSheet));
        form->setMouseTracking(true);

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        contentPanel = namedWidget(form, "contentPanel");
        contentPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        contentPanel->setMinimumSize(0, 0);
        horizontalLayout = box<QHBoxLayout>(contentPanel, "horizontalLayout");

        controlPanel = namedWidget(contentPanel, "controlPanel");
        horizontalLayout_2 = box<QHBoxLayout>(controlPanel, "horizontalLayout_2");
        horizontalLayout_2->addItem(horizontalSpacer());
        verticalLayout = box<QVBoxLayout>(nullptr, "verticalLayout");
        verticalLayout->addItem(verticalSpacer());
        buttonsWidget = namedWidget(controlPanel, "buttonsWidget");
        buttonsWidget->setMinimumSize(350, 388);
        // Stacked bottom to top in creation order. The two round buttons lie
        // on their backdrop, as its children; each takes clicks only on its
        // round face, so that the select button's corner over the start
        // button's box neither hides nor steals a click on the start button.
        buttonBackgroundLabel = label(buttonsWidget, "buttonBackgroundLabel");
        buttonBackgroundLabel->setGeometry(79, 137, 245, 245);
        buttonBackgroundLabel->setFixedSize(245, 245);
        startButton = new PushButton(buttonBackgroundLabel);
        startButton->setObjectName(QStringLiteral("startButton"));
        startButton->setGeometry(10, 10, 166, 166);
        startButton->setMask(QRegion(startButton->rect(), QRegion::Ellipse));
        startButton->setIconSize(QSize(16, 16));
        startButton->setFlat(false);
        startButton->setText(QStringLiteral("Start all"));
        startButton->setStyleSheet(ownButtonSheet("start", "#000", "28px"));
        selectButton = new PushButton(buttonBackgroundLabel);
        selectButton->setObjectName(QStringLiteral("selectButton"));
        selectButton->setGeometry(144, 143, 92, 92);
        selectButton->setMask(QRegion(selectButton->rect(), QRegion::Ellipse));
        QFont selectFont = selectButton->font();
        selectFont.setWeight(50);
        selectFont.setBold(false);
        selectButton->setFont(selectFont);
        selectButton->setIconSize(QSize(20, 20));
        selectButton->setCheckable(true);
        selectButton->setChecked(true);
        selectButton->setFlat(false);
        selectButton->setDefault(false);
        selectButton->setText(QStringLiteral("Test select"));
        selectButton->setStyleSheet(ownButtonSheet("select", "#fff", "20px"));
        logoLabel = label(buttonsWidget, "logoLabel");
        logoLabel->setGeometry(65, 2, 244, 82);
        logoLabel->setFixedSize(244, 82);
        verticalLayout->addWidget(buttonsWidget);
        verticalLayout->addItem(verticalSpacer());
        versionLabel = label(controlPanel, "versionLabel", QStringLiteral("Version"));
        versionLabel->setMinimumHeight(30);
        versionLabel->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(versionLabel);
        horizontalLayout_2->addLayout(verticalLayout);
        horizontalLayout_2->addItem(horizontalSpacer());
        horizontalLayout->addWidget(controlPanel);

        testSelectionPanel = namedWidget(contentPanel, "testSelectionPanel");
        testSelectionPanel->setMinimumSize(0, 0);
        verticalLayout_4 = box<QVBoxLayout>(testSelectionPanel, "verticalLayout_4", 1, 0, 0, 0);
        topBar = namedWidget(testSelectionPanel, "topBar");
        topBar->setMinimumSize(0, 44);
        topBar->setMaximumSize(16777215, 44);
        horizontalLayout_6 = box<QHBoxLayout>(topBar, "horizontalLayout_6");
        horizontalLayout_6->setSpacing(10);
        selectorCloseButton = new QPushButton(topBar);
        selectorCloseButton->setObjectName(QStringLiteral("selectorCloseButton"));
        selectorCloseButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        selectorCloseButton->setFlat(false);
        selectorCloseButton->setText(QStringLiteral("Close"));
        horizontalLayout_6->addWidget(selectorCloseButton);
        horizontalLayout_6->addItem(horizontalSpacer());
        selectorTitleLabel = label(topBar, "selectorTitleLabel", QStringLiteral("Select Test"));
        horizontalLayout_6->addWidget(selectorTitleLabel);
        horizontalLayout_6->addItem(horizontalSpacer());
        selectorStartButton = new QPushButton(topBar);
        selectorStartButton->setObjectName(QStringLiteral("selectorStartButton"));
        selectorStartButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        selectorStartButton->setFlat(false);
        selectorStartButton->setText(QStringLiteral("Start"));
        horizontalLayout_6->addWidget(selectorStartButton);
        verticalLayout_4->addWidget(topBar);
        testSelectScrollWidget = new ItemScrollWidget(testSelectionPanel);
        testSelectScrollWidget->setObjectName(QStringLiteral("testSelectScrollWidget"));
        testSelectScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_4->addWidget(testSelectScrollWidget);
        horizontalLayout->addWidget(testSelectionPanel);

        descriptionPanel = new ::DescriptionWidget(contentPanel);
        descriptionPanel->setObjectName(QStringLiteral("descriptionPanel"));
        horizontalLayout->addWidget(descriptionPanel);
        horizontalLayout->setStretch(0, 1);
        horizontalLayout->setStretch(1, 2);
        horizontalLayout->setStretch(2, 1);
        verticalLayout_2->addWidget(contentPanel);

        bottomLine1 = label(form, "bottomLine1");
        bottomLine1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bottomLine1->setFixedHeight(1);
        verticalLayout_2->addWidget(bottomLine1);
        bottomLine2 = label(form, "bottomLine2");
        bottomLine2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bottomLine2->setFixedHeight(2);
        verticalLayout_2->addWidget(bottomLine2);
    }
};

} // namespace Ui

namespace QtUI {

HomePage::HomePage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::HomePage>())
{
    ui->setupUi(this);
    if (devicePixelRatio() > 1) {
        ui->startButton->setStyleSheet(buttonStyleSheet(QStringLiteral("start")));
        ui->selectButton->setStyleSheet(buttonStyleSheet(QStringLiteral("select")));
        ui->logoLabel->setStyleSheet(QStringLiteral(
            "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
    }
    ui->testSelectionPanel->hide();
    ui->descriptionPanel->hide();
    bool success = connect(ui->startButton, SIGNAL(clicked()), this, SLOT(onStartButtonClicked()));
    success &= bool(connect(ui->selectorStartButton, SIGNAL(clicked()), this, SLOT(onStartButtonClicked())));
    success &= bool(connect(ui->selectButton, SIGNAL(clicked()), this, SLOT(onTestSelectButtonClicked())));
    success &=
        bool(connect(ui->selectorCloseButton, SIGNAL(clicked()), this, SLOT(onTestSelectButtonClicked())));
    success &= bool(connect(ui->descriptionPanel, SIGNAL(closeClicked()), this, SLOT(onCloseDescription())));
    Q_ASSERT_X(success, "HomePage", "success");
    Q_UNUSED(success);
    setMouseTracking(true);
    localize();
}

HomePage::~HomePage() = default;

bool HomePage::selectionMode() const
{
    // The panel's own shown state, so that the mode holds while the page
    // itself is not on screen.
    return !ui->testSelectionPanel->isHidden();
}

QString HomePage::buttonStyleSheet(const QString& name)
{
    QString sheet = QStringLiteral(
        "    QPushButton#<buttonName>Button     {         color: <color>;         "
        "font-weight: normal;         "
        "font-size: <font-size>;         border-image: url(:/retina_<buttonName>.png) 0 0 0 0 "
        "stretch stretch;  "
        "   }         QPushButton#<buttonName>Button:hover     {         border-image: "
        "url(:/retina_<buttonName>_hover.png) 0 0 0 0 stretch stretch;     }         "
        "QPushButton#<buttonName>Button:pressed     {         border-image: "
        "url(:/retina_<buttonName>_pressed.png) "
        "0 0 0 0 stretch stretch;     }         QPushButton#<buttonName>Button:disabled     {  "
        "       color: #333;         border-image: url(:/retina_<buttonName>_disabled.png) 0 0 0 0 "
        "stretch stretch;     }");
    sheet.replace(QStringLiteral("<buttonName>"), name);
    if (name == QLatin1String("start")) {
        sheet.replace(QStringLiteral("<color>"), QStringLiteral("#000"));
        sheet.replace(QStringLiteral("<font-size>"), QStringLiteral("28px"));
    } else if (name == QLatin1String("select")) {
        sheet.replace(QStringLiteral("<color>"), QStringLiteral("#fff"));
        sheet.replace(QStringLiteral("<font-size>"), QStringLiteral("20px"));
    }
    return sheet;
}

void HomePage::setBenchmarkService(BenchmarkService* service)
{
    m_benchmarkService = service;
}

void HomePage::setModel(TestListModel* model)
{
    ui->testSelectScrollWidget->setModel(model);
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    if (!model)
        return;
    bool success = connect(ui->testSelectScrollWidget, &ItemScrollWidget::descriptionClicked, this,
                           &HomePage::onDescriptionClicked, Qt::UniqueConnection);
    success &= bool(connect(model, &TestListModel::runAloneSelected, this, &HomePage::onRunAloneSelected,
                            Qt::QueuedConnection));
    success &= bool(connect(model, &TestListModel::configSelected, this, &HomePage::sendSelectedDeviceIndex));
    Q_ASSERT_X(success, "HomePage::setModel", "success");
    Q_UNUSED(success);
}

void HomePage::updateLists(const ListUpdate& listUpdate)
{
    if (!(listUpdate.flags() & (ListUpdate::ConfigurationsChanged | ListUpdate::SelectionChanged)))
        return;
    ui->startButton->setEnabled(selectionMode() ? listUpdate.hasSelectedTests()
                                                : listUpdate.hasRunnableTests());
    ui->selectorStartButton->setEnabled(listUpdate.hasSelectedTests());
}

void HomePage::localize()
{
    if (m_benchmarkService) {
        const ApplicationConfig* config = m_benchmarkService->config();
        const QString version = QString::fromStdString(config->applicationVersion());
        ui->versionLabel->setText(
            config->isCorporate()
                ? translate(QStringLiteral("AppVersionCorporate")).arg(version, 0, QLatin1Char(' '))
                : version);
    }
    if (selectionMode()) {
        ui->startButton->setText(translate(QStringLiteral("Start")));
        ui->selectButton->setText(translate(QStringLiteral("Close")));
    } else {
        ui->startButton->setText(translate(QStringLiteral("StartAll")));
        ui->selectButton->setText(translate(QStringLiteral("SelectTests")));
    }
    ui->selectorCloseButton->setText(translate(QStringLiteral("Close")));
    ui->selectorStartButton->setText(translate(QStringLiteral("Start")));
    ui->selectorTitleLabel->setText(translate(QStringLiteral("SelectTests")));
    ui->descriptionPanel->localize();
}

void HomePage::onRunAloneSelected(std::string testId)
{
    const bool accepted =
        showMessageBox(QStringLiteral("StabilityTestTitle"), QStringLiteral("StabilityTestBody"),
                       QStringLiteral("OK"), QStringLiteral("Cancel"), this, QMessageBox::NoIcon);
    if (accepted && m_model)
        m_model->selectTest(testId);
}

void HomePage::onStartButtonClicked()
{
    if (!m_benchmarkService)
        return;
    if (selectionMode())
        m_benchmarkService->runSelectedTests();
    else
        m_benchmarkService->runAllTests();
}

void HomePage::onTestSelectButtonClicked()
{
    if (selectionMode()) {
        ui->startButton->setEnabled(true);
        ui->startButton->setText(translate(QStringLiteral("StartAll")));
        ui->selectButton->setText(translate(QStringLiteral("SelectTests")));
        ui->testSelectionPanel->hide();
        if (!ui->descriptionPanel->isHidden()) {
            ui->descriptionPanel->hide();
            ui->controlPanel->show();
        }
    } else {
        ui->startButton->setEnabled(ui->selectorStartButton->isEnabled());
        ui->startButton->setText(translate(QStringLiteral("Start")));
        ui->selectButton->setText(translate(QStringLiteral("Close")));
        ui->testSelectionPanel->show();
        ui->testSelectScrollWidget->show();
    }
}

void HomePage::onDescriptionClicked(QModelIndex modelIndex)
{
    if (modelIndex == m_shownDescription) {
        const bool shown = !ui->descriptionPanel->isHidden();
        ui->descriptionPanel->setVisible(!shown);
        ui->controlPanel->setVisible(shown);
        return;
    }
    ui->descriptionPanel->setTitle(modelIndex.data(Qt::DisplayRole).toString());
    ui->descriptionPanel->setDescription(modelIndex.data(Qt::ToolTipRole).toString());
    if (m_benchmarkService) {
        const QString imagePath = QString::fromStdString(m_benchmarkService->config()->imagePath());
        ui->descriptionPanel->setPicture(imagePath + QLatin1Char('/') +
                                         modelIndex.data(Qt::UserRole + 1).toString() +
                                         QStringLiteral("_full.png"));
    }
    m_shownDescription = modelIndex;
    if (!!ui->descriptionPanel->isHidden()) {
        ui->descriptionPanel->show();
        ui->controlPanel->hide();
    }
}

void HomePage::onCloseDescription()
{
    ui->descriptionPanel->hide();
    ui->controlPanel->show();
}

} // namespace QtUI
