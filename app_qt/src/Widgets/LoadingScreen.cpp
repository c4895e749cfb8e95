/*
 * Lays out the screen seen while a test starts or stops and switches it between those two states.
 * setTest and setStopping replace the picture and the texts, while setProgress drives the bar. The
 * picture is a style sheet on contentWidget itself, lying over the form's sheet, whose black
 * background shows when no picture is set. After setStopping the bar stays busy until setProgress
 * is given a fraction, because setTest does not touch it.
 */
#include "Widgets/LoadingScreen.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QProgressBar>

using namespace formparts;

namespace Ui {

// The pointers get their values in setupUi and must not be used before it. The labels and the bar
// are owned by their Qt parents, not by this object.
class LoadingScreen {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* contentWidget;
    QVBoxLayout* verticalLayout_3;
    QWidget* infoPanel;
    QVBoxLayout* verticalLayout_4;
    QWidget* textPanel;
    QHBoxLayout* horizontalLayout_2;
    QLabel* descriptionLabel;
    QLabel* verticalLine;
    QWidget* rightPanel;
    QVBoxLayout* verticalLayout_5;
    QHBoxLayout* horizontalLayout;
    QLabel* loadingTextLabel;
    QLabel* testNameLabel;
    QProgressBar* progressBar;

    void setupUi(QWidget* form)
    {
        const char* context = "LoadingScreen";
        form->setObjectName(QStringLiteral("LoadingScreen"));
        form->resize(1280, 720);
        form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Set on the form, so it reaches all the child widgets: white by default, with the ID
        // rules making exceptions such as the black contentWidget. The sheets set on contentWidget
        // later add to these rules and do not replace them.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #fff; }\n"
            "QWidget#contentWidget { background-color: #000; }\n"
            "QLabel#descriptionLabel, QLabel#loadingTextLabel { color: #828282; font-size: 26px; }\n"
            "QLabel#testNameLabel { color: #000; font-size: 44px; }\n"
            "QLabel#verticalLine { background-color: #bfbfbf; }\n"
            "QProgressBar { border: none; text-align: left; background-color: #000; color: #fff; font-size: "
            "8px; "
            "}\n"
            "QProgressBar::chunk { background-color: #a4e268; }\n"));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        contentWidget = namedWidget(form, "contentWidget");
        verticalLayout_3 = box<QVBoxLayout>(contentWidget, "verticalLayout_3");
        verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        infoPanel = namedWidget(contentWidget, "infoPanel");
        verticalLayout_4 = box<QVBoxLayout>(infoPanel, "verticalLayout_4");
        textPanel = namedWidget(infoPanel, "textPanel");
        textPanel->setFixedHeight(150);
        horizontalLayout_2 = box<QHBoxLayout>(textPanel, "horizontalLayout_2", 24, 12, 48, 12);
        descriptionLabel = new QLabel(textPanel);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        descriptionLabel->setWordWrap(true);
        // The text panel shares its width 1 to 2 between the description and the right panel, the
        // line taking no share. The description label stays in place when its text is empty, so
        // the right panel does not shift between tests.
        horizontalLayout_2->addWidget(descriptionLabel, 1);
        verticalLine = lineLabel(textPanel, "verticalLine");
        horizontalLayout_2->addWidget(verticalLine, 0);
        rightPanel = namedWidget(textPanel, "rightPanel");
        verticalLayout_5 = box<QVBoxLayout>(rightPanel, "verticalLayout_5");
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(6);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
        loadingTextLabel = new QLabel(rightPanel);
        loadingTextLabel->setObjectName(QStringLiteral("loadingTextLabel"));
        loadingTextLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        horizontalLayout->addWidget(loadingTextLabel);
        // Item 0 is the spacer. It takes the spare width and pushes the loading text to the right,
        // in line with the right-aligned test name below.
        horizontalLayout->setStretch(0, 1);
        verticalLayout_5->addLayout(horizontalLayout);
        testNameLabel = new QLabel(rightPanel);
        testNameLabel->setObjectName(QStringLiteral("testNameLabel"));
        testNameLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        verticalLayout_5->addWidget(testNameLabel);
        horizontalLayout_2->addWidget(rightPanel, 2);
        verticalLayout_4->addWidget(textPanel);
        progressBar = new QProgressBar(infoPanel);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setFixedHeight(8);
        progressBar->setValue(0);
        progressBar->setTextVisible(false);
        verticalLayout_4->addWidget(progressBar);
        verticalLayout_3->addWidget(infoPanel, 0);
        verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Minimum));
        // Items 0 and 2 are the spacers around the band, which itself gets no stretch. At a height
        // of 720 the band of 150 plus 8 leaves 562, split into roughly 375 above and 187 below,
        // margins and spacing aside.
        verticalLayout_3->setStretch(0, 2);
        verticalLayout_3->setStretch(1, 0);
        verticalLayout_3->setStretch(2, 1);
        verticalLayout_2->addWidget(contentWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        descriptionLabel->setText(QCoreApplication::translate(context, "Description"));
        loadingTextLabel->setText(QCoreApplication::translate(context, "Loading"));
        testNameLabel->setText(QCoreApplication::translate(context, "Test name"));
        QMetaObject::connectSlotsByName(form);
    }
};

} // namespace Ui

namespace {

// The content without a picture: black.
QString withoutPicture()
{
    // Names border-image only, so the background colour from the form's sheet still applies.
    return QStringLiteral("QWidget#contentWidget { border-image: none; }");
}

} // namespace

LoadingScreen::LoadingScreen(QWidget* parent) : QWidget(parent), ui(new Ui::LoadingScreen)
{
    ui->setupUi(this);
    // Gives the screen a defined look before the first setTest call.
    ui->contentWidget->setStyleSheet(withoutPicture());
}

// Defined here because deleting through the unique_ptr needs the complete Ui::LoadingScreen, which
// the header only declares.
LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::setTest(const tfw::TestItem& item, const std::string& imagePath,
                            const std::string& applicationName)
{
    const QString testId = QString::fromStdString(item.testId());
    // A folder "pics" and a test id "abc" give url(pics/abc_loading.png). The ID selector matters:
    // a widget's style sheet also covers its children, so a rule without it would draw the picture
    // on the labels too. Setting the sheet replaces the previous one, so no older picture remains.
    ui->contentWidget->setStyleSheet(QStringLiteral("QWidget#contentWidget{border-image: url(") +
                                     QString::fromStdString(imagePath) + QStringLiteral("/") + testId +
                                     QStringLiteral("_loading.png) 0 0 0 0 stretch stretch;}"));
    ui->testNameLabel->setText(translate(testId));
    // The inner translate turns the test's name into readable text, which the outer one then
    // receives as the argument of its message. Other postfixes set an empty text, clearing what an
    // earlier test left.
    ui->descriptionLabel->setText(
        item.variantPostfix() == "_off"
            ? translate(QStringLiteral("TestLoading"), {translate(QString::fromStdString(item.testName()))})
            : QString());
    ui->loadingTextLabel->setText(
        translate(QStringLiteral("IsLoading"), {QString::fromStdString(applicationName)}));
}

void LoadingScreen::setStopping(const tfw::TestItem& item)
{
    // Replaces the sheet set by setTest and so removes that test's picture.
    ui->contentWidget->setStyleSheet(withoutPicture());
    ui->testNameLabel->setText(translate(QString::fromStdString(item.testId())));
    ui->descriptionLabel->clear();
    ui->loadingTextLabel->setText(translate(QStringLiteral("IsStopping")));
    setProgress(-1.0f);
}

void LoadingScreen::setProgress(float progress)
{
    // The exact comparison works because -1 has an exact float representation. Other negative
    // values go on as fractions: -0.5 becomes -50, which QProgressBar ignores as out of range.
    if (progress == -1.0f) {
        ui->progressBar->setRange(0, 0);
        return;
    }
    // A maximum of 0 is what the busy state leaves behind. It has to be raised before the
    // multiplication below, or every fraction would come out as 0.
    if (ui->progressBar->maximum() == 0)
        ui->progressBar->setMaximum(100);
    // With a maximum of 100, a progress of 0.42 sets 42 and 1 fills the bar. A value such as 1.2
    // gives 120, beyond the range, and the bar keeps its earlier value.
    ui->progressBar->setValue(qRound(progress * ui->progressBar->maximum()));
}
