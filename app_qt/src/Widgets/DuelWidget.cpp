/*
 * Shows one test as a duel between two results: your score on the left, the other on the right,
 * and between them the test's name and icon with an arrow on either side that tells who leads and
 * by how much. Each setter stores its values, writes its labels and then has the indicator worked
 * out again from the stored scores, so the arrows follow whichever score was set last. The
 * indicator ends in one of four states: left lead, right lead, even or hidden. localize runs the
 * stored values through the same setters, so no text is built in a second place.
 */
#include "Widgets/DuelWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/ScoreText.h"
#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

using namespace formparts;

namespace Ui {

// Besides the widget pointers it holds two small builders, so that the two score columns, and
// likewise the two arrows, are made in the same way.
class DuelWidget {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_2;
    QWidget* yourPanel;
    QVBoxLayout* verticalLayout_6;
    QLabel* yourScoreLabel;
    QLabel* yourMetricLabel;
    QLabel* yourFpsLabel;
    QWidget* centerPanel;
    QVBoxLayout* verticalLayout_3;
    QLabel* testNameLabel;
    QWidget* indicatorWidget;
    QHBoxLayout* horizontalLayout_3;
    QWidget* leftWidget;
    QHBoxLayout* horizontalLayout_4;
    QLabel* indicatorLabelLeft;
    QLabel* testIconLabel;
    QWidget* rightWidget;
    QHBoxLayout* horizontalLayout_5;
    QLabel* indicatorLabelRight;
    QWidget* otherPanel;
    QVBoxLayout* verticalLayout_5;
    QLabel* otherScoreLabel;
    QLabel* otherMetricLabel;
    QLabel* otherFpsLabel;

    // A score column: spacer, score, unit, fps, spacer.
    static QWidget* side(QWidget* parent, const char* name, const char* layoutName, Qt::Alignment horizontal,
                         QVBoxLayout*& layout, QLabel*& score, QLabel*& metric, QLabel*& fps,
                         const char* scoreName, const char* metricName, const char* fpsName)
    {
        QWidget* panel = namedWidget(parent, name);
        layout = box<QVBoxLayout>(panel, layoutName, 16, 6, 16, 6);
        // The labels go back through the reference parameters because the form keeps each under
        // its own member name, while the column itself is built once for both sides.
        const ScoreColumn column = scoreColumn(panel, layout, horizontal, scoreName, metricName, fpsName);
        score = column.score;
        metric = column.metric;
        fps = column.fps;
        return panel;
    }

    // Both arrows have the same size, which keeps the icon between them centred. The arrow picture
    // comes from the style sheet and the lead is written over it as the label's text.
    static QLabel* arrow(QWidget* parent, const char* name)
    {
        QLabel* result = fixedLabel(parent, name, false, QSize(58, 64));
        result->setAlignment(Qt::AlignCenter);
        result->setMargin(0);
        result->setIndent(0);
        return result;
    }

    void setupUi(QWidget* form)
    {
        const char* context = "DuelWidget";
        // A name given by the caller is kept. The style rules address the inner widgets by name
        // and not the form, so they work under either name.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("DuelWidget"));
        form->resize(528, 118);
        form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        form->setMinimumSize(QSize(0, 118));
        // Together with the minimum of 118 this fixes the height; only the width can grow.
        form->setMaximumSize(QSize(16777215, 118));
        // The panels are white on the grey mainWidget, so gaps left between them show as grey
        // lines. The arrow pictures here are starting values, which dressArrow overrides label by
        // label.
        form->setStyleSheet(QStringLiteral(
            "QWidget#mainWidget { background-color: #dadada; }\n"
            "QWidget#centerPanel, QWidget#yourPanel, QWidget#otherPanel { background-color: #fff; }\n"
            "QLabel#testNameLabel { font-size: 12px; }\n"
            "QLabel#indicatorLabelRight { border-image: url(:/duel_red_arrow.png) 0 0 0 0 stretch stretch; "
            "color: #fff; font-size: 12px; }\n"
            "QLabel#indicatorLabelLeft { color: #fff; font-size: 12px; border-image: "
            "url(:/duel_green_arrow.png) "
            "0 0 0 0 stretch stretch; }\n"
            "QLabel#yourScoreLabel, QLabel#otherScoreLabel { font-size: 14px; font-weight: bold; }\n"
            "QLabel#yourMetricLabel, QLabel#otherMetricLabel { font-size: 12px; }\n"
            "QLabel#yourFpsLabel, QLabel#otherFpsLabel { font-size: 10px; }\n"));
        // The arrow pictures are kept as dynamic properties, which dressArrow reads by name. A
        // name changed here has to change in the show functions as well: an unknown property reads
        // as an empty string and the arrow would have no picture.
        form->setProperty("blueArrowLeft",
                          QVariant(QCoreApplication::translate(context, ":/duel_blue_arrow_left.png")));
        form->setProperty("blueArrowRight",
                          QVariant(QCoreApplication::translate(context, ":/duel_blue_arrow_right.png")));
        form->setProperty("redArrow", QVariant(QCoreApplication::translate(context, ":/duel_red_arrow.png")));
        form->setProperty("greenArrow",
                          QVariant(QCoreApplication::translate(context, ":/duel_green_arrow.png")));
        form->setProperty("blankArrow",
                          QVariant(QCoreApplication::translate(context, ":/duel_arrow_blank.png")));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        mainWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        horizontalLayout_2 = box<QHBoxLayout>(mainWidget, "horizontalLayout_2", 1, 0, 1, 1);

        yourPanel =
            side(mainWidget, "yourPanel", "verticalLayout_6", Qt::AlignLeft, verticalLayout_6, yourScoreLabel,
                 yourMetricLabel, yourFpsLabel, "yourScoreLabel", "yourMetricLabel", "yourFpsLabel");
        horizontalLayout_2->addWidget(yourPanel);

        centerPanel = namedWidget(mainWidget, "centerPanel");
        verticalLayout_3 = box<QVBoxLayout>(centerPanel, "verticalLayout_3", 0, 4, 0, 4);
        testNameLabel = alignedLabel(centerPanel, "testNameLabel", Qt::AlignHCenter | Qt::AlignBottom);
        verticalLayout_3->addWidget(testNameLabel);
        indicatorWidget = namedWidget(centerPanel, "indicatorWidget");
        indicatorWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        horizontalLayout_3 = box<QHBoxLayout>(indicatorWidget, "horizontalLayout_3");
        horizontalLayout_3->setSpacing(1);
        leftWidget = namedWidget(indicatorWidget, "leftWidget");
        horizontalLayout_4 = box<QHBoxLayout>(leftWidget, "horizontalLayout_4");
        // The spacer is on the outer side, before the left arrow and, further down, after the
        // right one, so both arrows sit against the icon however wide the row is.
        horizontalLayout_4->addItem(horizontalSpacer());
        indicatorLabelLeft = arrow(leftWidget, "indicatorLabelLeft");
        horizontalLayout_4->addWidget(indicatorLabelLeft);
        horizontalLayout_3->addWidget(leftWidget);
        testIconLabel = fixedLabel(indicatorWidget, "testIconLabel", true, QSize(64, 64));
        testIconLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_3->addWidget(testIconLabel);
        rightWidget = namedWidget(indicatorWidget, "rightWidget");
        horizontalLayout_5 = box<QHBoxLayout>(rightWidget, "horizontalLayout_5");
        indicatorLabelRight = arrow(rightWidget, "indicatorLabelRight");
        horizontalLayout_5->addWidget(indicatorLabelRight);
        horizontalLayout_5->addItem(horizontalSpacer());
        horizontalLayout_3->addWidget(rightWidget);
        // Equal shares for the two arrow holders and the icon. The holders stay visible when
        // hideIndicator hides the labels inside them, so the icon keeps its place.
        horizontalLayout_3->setStretch(0, 1);
        horizontalLayout_3->setStretch(1, 1);
        horizontalLayout_3->setStretch(2, 1);
        verticalLayout_3->addWidget(indicatorWidget);
        verticalLayout_3->setStretch(0, 1);
        verticalLayout_3->setStretch(1, 5);
        horizontalLayout_2->addWidget(centerPanel);

        otherPanel = side(mainWidget, "otherPanel", "verticalLayout_5", Qt::AlignRight | Qt::AlignTrailing,
                          verticalLayout_5, otherScoreLabel, otherMetricLabel, otherFpsLabel,
                          "otherScoreLabel", "otherMetricLabel", "otherFpsLabel");
        horizontalLayout_2->addWidget(otherPanel);
        // Three equal columns, so a long score on one side does not by itself shift the middle.
        horizontalLayout_2->setStretch(0, 1);
        horizontalLayout_2->setStretch(1, 1);
        horizontalLayout_2->setStretch(2, 1);
        verticalLayout_2->addWidget(mainWidget);

        // Sample texts; the constructor does not replace them, so a row made without create shows
        // them until the setters have run.
        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        yourScoreLabel->setText(QCoreApplication::translate(context, "1234"));
        otherScoreLabel->setText(QCoreApplication::translate(context, "2098"));
        yourMetricLabel->setText(QCoreApplication::translate(context, "Frames"));
        otherMetricLabel->setText(QCoreApplication::translate(context, "Frames"));
        yourFpsLabel->setText(QCoreApplication::translate(context, "(60.1 FPS)"));
        otherFpsLabel->setText(QCoreApplication::translate(context, "(60.1 FPS)"));
        testNameLabel->setText(QCoreApplication::translate(context, "TestName"));
        indicatorLabelLeft->setText(QCoreApplication::translate(context, "23.87%"));
        indicatorLabelRight->setText(QCoreApplication::translate(context, "10.90%"));
        testIconLabel->setText(QString());
    }
};

} // namespace Ui

DuelWidget::DuelWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DuelWidget)
{
    ui->setupUi(this);
    // Test names may come from the downloaded list: never markup.
    ui->testNameLabel->setTextFormat(Qt::PlainText);
}

DuelWidget::~DuelWidget() = default;

// Fills the row through the setters; the indicator is worked out several times on the way, and the
// result after the last call is the one that stays. The parent owns the row; without a parent the
// caller does. An empty path or a picture that does not load leaves the icon label empty, and the
// row is returned all the same.
DuelWidget* DuelWidget::create(const QString& testName, const QString& iconPath, double yourScore,
                               double yourFps, double otherScore, double otherFps, const QString& unit,
                               QWidget* parent)
{
    auto* row = new DuelWidget(parent);
    row->setTestName(testName);
    row->setYourScore(yourScore, yourFps);
    row->setOtherScore(otherScore, otherFps);
    row->setUnit(unit);
    row->localize();
    QPixmap icon;
    if (!iconPath.isEmpty() && icon.load(iconPath))
        row->ui->testIconLabel->setPixmap(icon);
    return row;
}

// Keeps the untranslated name, so that localize can translate it again after a change of language.
void DuelWidget::setTestName(const QString& testName)
{
    m_testName = testName;
    ui->testNameLabel->setText(translate(testName));
}

void DuelWidget::setSide(QLabel* scoreLabel, QLabel* fpsLabel, double score, double fps)
{
    scoreLabel->setText(score > 0 ? scoreText(score) : translate(QStringLiteral("Results_NA")));
    if (fps > 0) {
        fpsLabel->setText(QStringLiteral("(") + QString::number(fps, 'f', 1) + QStringLiteral(" FPS)"));
        fpsLabel->show();
    } else {
        fpsLabel->hide();
    }
}

// -1.0 is compared exactly, which works because the setters store the value as it was passed in,
// without arithmetic. Other scores, 0 included, keep their unit.
void DuelWidget::updateMetricLabels()
{
    ui->yourMetricLabel->setVisible(m_yourScore != -1.0);
    ui->otherMetricLabel->setVisible(m_otherScore != -1.0);
}

// The members are stored first because updateMetricLabels and updateIndicator read them and not
// the arguments.
void DuelWidget::setYourScore(double score, double fps)
{
    m_yourScore = score;
    m_yourFps = fps;
    setSide(ui->yourScoreLabel, ui->yourFpsLabel, score, fps);
    updateMetricLabels();
    updateIndicator();
}

void DuelWidget::setOtherScore(double score, double fps)
{
    m_otherScore = score;
    m_otherFps = fps;
    setSide(ui->otherScoreLabel, ui->otherFpsLabel, score, fps);
    updateMetricLabels();
    updateIndicator();
}

// One unit serves both sides and is shown as given, without translation.
void DuelWidget::setUnit(const QString& unit)
{
    m_unit = unit;
    for (QLabel* label : {ui->yourMetricLabel, ui->otherMetricLabel})
        label->setText(unit);
    updateMetricLabels();
    updateIndicator();
}

// Each setter gets its own stored value back, so the assignments change nothing and only the texts
// are made again, such as the test name and "Results_NA".
void DuelWidget::localize()
{
    setTestName(m_testName);
    setYourScore(m_yourScore, m_yourFps);
    setOtherScore(m_otherScore, m_otherFps);
    setUnit(m_unit);
}

void DuelWidget::updateIndicator()
{
    // A lead needs two real scores: -1 (no result), 0, negative or
    // non-finite scores give no ratio worth showing.
    const bool usable =
        m_yourScore > 0 && m_otherScore > 0 && std::isfinite(m_yourScore) && std::isfinite(m_otherScore);
    if (!usable) {
        hideIndicator();
        return;
    }
    // Dividing the larger by the smaller makes c the lead as a fraction, at least 0 whichever side
    // is ahead. Both scores are above 0 here, so there is no division by zero. Scores of 1234 and
    // 2098 give 2098 / 1234 - 1 = 0.7002.
    const double larger = std::max(m_yourScore, m_otherScore);
    const double smaller = std::min(m_yourScore, m_otherScore);
    const double c = larger / smaller - 1.0;
    // m_evenThreshold is in per cent, c is a fraction. With a threshold of 2, scores of 100 and
    // 101 (c = 0.01) count as even; a lead of exactly the threshold is already shown as a lead.
    if (c < m_evenThreshold * 0.01) {
        showEvenIndicator();
        return;
    }
    // Below double the lead is a percentage, from double on a factor: c = 0.7002 gives "70.02%",
    // while 300 against 100 has c = 2 and gives "x3.00". The 1 is added back because the factor is
    // the full ratio and not the surplus.
    const QString text = c < 1.0 ? QString::number(c * 100.0, 'f', 2) + QStringLiteral("%")
                                 : QStringLiteral("x") + QString::number(c + 1.0, 'f', 2);
    // Equal scores get here only when the threshold is not above 0; they then go to the left side
    // with "0.00%".
    if (m_yourScore >= m_otherScore)
        showLeftIndicator(text);
    else
        showRightIndicator(text);
}

// The side must belong to the label, since it completes the selector: "Left" gives
// #indicatorLabelLeft, and a wrong pair would match nothing. Both markers are filled by one arg
// call, so a per cent sign in the picture's path is not taken for a marker. this-> is needed
// because the parameter hides QObject's property function. The label is shown at the end, as
// hideIndicator may have hidden it.
void DuelWidget::dressArrow(QLabel* label, const char* side, const char* property, const QString& text)
{
    label->setStyleSheet(
        QStringLiteral("QLabel#indicatorLabel%1{ border-image: url(%2) stretch stretch 0 0 0 0; }")
            .arg(QString::fromLatin1(side), this->property(property).toString()));
    label->setText(text);
    label->show();
}

// Green marks your lead. The opposite arrow becomes the blank picture with empty text instead of
// being hidden, which also clears a figure left from an earlier lead on that side.
void DuelWidget::showLeftIndicator(const QString& text)
{
    dressArrow(ui->indicatorLabelLeft, "Left", "greenArrow", text);
    dressArrow(ui->indicatorLabelRight, "Right", "blankArrow", QString());
}

// The mirror case: red on the right when the other score is larger.
void DuelWidget::showRightIndicator(const QString& text)
{
    dressArrow(ui->indicatorLabelRight, "Right", "redArrow", text);
    dressArrow(ui->indicatorLabelLeft, "Left", "blankArrow", QString());
}

// Both arrows turn blue and carry no figure, so a difference below the threshold is not written
// out.
void DuelWidget::showEvenIndicator()
{
    dressArrow(ui->indicatorLabelLeft, "Left", "blueArrowLeft", QString());
    dressArrow(ui->indicatorLabelRight, "Right", "blueArrowRight", QString());
}

// Pictures and texts stay as they were; that does no harm, because each way back to visible goes
// through dressArrow, which sets both anew.
void DuelWidget::hideIndicator()
{
    ui->indicatorLabelLeft->hide();
    ui->indicatorLabelRight->hide();
}
