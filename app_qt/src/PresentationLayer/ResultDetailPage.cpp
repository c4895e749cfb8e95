/*
 * Shows one benchmark result: a title bar, a few detail lines and a column of charts. The form
 * class builds the widgets once in setupUi and fills them with stand-by texts; localize then
 * replaces those of the bar, and setResult those of the detail lines. The same page serves one
 * result after another, so setResult has to reset whatever the previous one left behind, including
 * hidden labels, old charts and the layout's alignment.
 */
#include "PresentationLayer/ResultDetailPage.h"

#include "Widgets/Text/ScoreText.h"
#include "Widgets/Text/Translate.h"
#include "Widgets/ChartWidget.h"
#include "Widgets/FormParts.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using formparts::box;
using formparts::namedWidget;

namespace Ui {

// Gives access to the widgets and layouts without owning them: they belong to the form through
// Qt's parent tree. The pointers are unset until setupUi has run.
class ResultDetailPage {
public:
    QVBoxLayout* verticalLayout_4;
    QWidget* diagramTopBar;
    QHBoxLayout* horizontalLayout_7;
    QPushButton* diagramHiddenButton;
    QSpacerItem* horizontalSpacer;
    QLabel* titleLabel;
    QSpacerItem* horizontalSpacer_2;
    QPushButton* closeButton;
    QVBoxLayout* detailsLayout;
    QLabel* resultNameLabel;
    QLabel* scoreLabel;
    QLabel* rendererLabel;
    QLabel* flagsLabel;
    QVBoxLayout* chartLayout;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("ResultDetailPage"));
        form->resize(640, 480);
        form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QPalette palette;
        const QBrush white(QColor(255, 255, 255));
        // Set for all three groups, so the page stays white when its window loses the focus or the
        // page is disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setBrush(group, QPalette::Base, white);
            palette.setBrush(group, QPalette::Window, white);
        }
        form->setPalette(palette);
        // A child widget does not paint its own background by default; without this the white
        // window colour of the palette would not show.
        form->setAutoFillBackground(true);
        // The rules select by object name, so renaming a widget below drops its style without any
        // error. diagramHiddenButton has the same colour for text and background and the same
        // fixed width of 70 pixels as the close button: it cannot be seen and only balances the
        // bar.
        form->setStyleSheet(QStringLiteral(
            "QWidget#diagramTopBar { border-style: solid; border-color: #3d5624; border-width: 0px 0px 0px "
            "1px; "
            "background-color: #527134; }\n"
            "QLabel#titleLabel { background-color: #527134; color: #fff; font-weight: bold; font-size: 16px; "
            "}\n"
            "QPushButton#closeButton, QPushButton#diagramHiddenButton { background-color: #527134; border: "
            "none; "
            "min-width: 70px; max-width: 70px; color: #fff; font-weight: normal; font-size: 16px; }\n"
            "QPushButton#closeButton:hover { background-color: #577837; }\n"
            "QPushButton#closeButton:pressed { background-color: #4d6a31; }\n"
            "QPushButton#diagramHiddenButton { color: #527134; }\n"));

        verticalLayout_4 = new QVBoxLayout(form);
        verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
        verticalLayout_4->setContentsMargins(0, 0, 0, 0);

        diagramTopBar = namedWidget(form, "diagramTopBar");
        // Equal minimum and maximum heights fix the bar at 44 pixels, while its width is free to
        // follow the page.
        diagramTopBar->setMinimumSize(QSize(0, 44));
        diagramTopBar->setMaximumSize(QSize(16777215, 44));
        horizontalLayout_7 = box<QHBoxLayout>(diagramTopBar, "horizontalLayout_7", 1, 0, 0, 0);
        diagramHiddenButton = topBarButton(diagramTopBar, "diagramHiddenButton");
        horizontalLayout_7->addWidget(diagramHiddenButton);
        // A spacer on each side of the title, together with the two equally wide buttons at the
        // ends, keeps the title in the middle of the bar.
        horizontalSpacer = formparts::horizontalSpacer();
        horizontalLayout_7->addItem(horizontalSpacer);
        titleLabel = new QLabel(diagramTopBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        horizontalLayout_7->addWidget(titleLabel);
        horizontalSpacer_2 = formparts::horizontalSpacer();
        horizontalLayout_7->addItem(horizontalSpacer_2);
        closeButton = topBarButton(diagramTopBar, "closeButton");
        horizontalLayout_7->addWidget(closeButton);
        verticalLayout_4->addWidget(diagramTopBar);

        // Created without a parent; addLayout below hands it to the page's layout, which then owns
        // it.
        detailsLayout = new QVBoxLayout();
        detailsLayout->setObjectName(QStringLiteral("detailsLayout"));
        detailsLayout->setContentsMargins(50, 9, 9, 9);
        resultNameLabel = new QLabel(form);
        resultNameLabel->setObjectName(QStringLiteral("resultNameLabel"));
        resultNameLabel->setMinimumSize(QSize(0, 60));
        QPalette namePalette;
        const QBrush blue(QColor(70, 153, 184));
        const QBrush grey(QColor(120, 120, 120));
        // Only the active and inactive groups get the blue; the disabled group is set to grey
        // separately, so a disabled name still looks disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            namePalette.setBrush(group, QPalette::WindowText, blue);
            namePalette.setBrush(group, QPalette::Text, blue);
        }
        namePalette.setBrush(QPalette::Disabled, QPalette::WindowText, grey);
        namePalette.setBrush(QPalette::Disabled, QPalette::Text, grey);
        resultNameLabel->setPalette(namePalette);
        QFont nameFont(QStringLiteral("MS Sans Serif"));
        nameFont.setPointSize(30);
        resultNameLabel->setFont(nameFont);
        detailsLayout->addWidget(resultNameLabel);
        scoreLabel = detailLabel(form, "scoreLabel");
        detailsLayout->addWidget(scoreLabel);
        rendererLabel = detailLabel(form, "rendererLabel");
        detailsLayout->addWidget(rendererLabel);
        flagsLabel = detailLabel(form, "flagsLabel");
        // The notes may come from a test's own output: shown as typed.
        flagsLabel->setTextFormat(Qt::PlainText);
        detailsLayout->addWidget(flagsLabel);
        verticalLayout_4->addLayout(detailsLayout);

        chartLayout = new QVBoxLayout();
        chartLayout->setObjectName(QStringLiteral("chartLayout"));
        chartLayout->setContentsMargins(9, 9, 9, 9);
        verticalLayout_4->addLayout(chartLayout);

        // These texts only stand in until localize and setResult replace them. The hidden button
        // keeps its "Close", which neither of them touches and which cannot be read anyway.
        const char* context = "ResultDetailPage";
        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        diagramHiddenButton->setText(QCoreApplication::translate(context, "Close"));
        titleLabel->setText(QCoreApplication::translate(context, "Result"));
        closeButton->setText(QCoreApplication::translate(context, "Close"));
        resultNameLabel->setText(QCoreApplication::translate(context, "Title"));
        scoreLabel->setText(QCoreApplication::translate(context, "Score:"));
        rendererLabel->setText(QCoreApplication::translate(context, "Renderer:"));
        flagsLabel->setText(QCoreApplication::translate(context, "*:"));
    }

private:
    // The name must be one of those in the style sheet above, which gives the button its width and
    // colours. The expanding vertical policy lets it fill the full height of the bar.
    static QPushButton* topBarButton(QWidget* parent, const char* name)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        button->setFlat(false);
        return button;
    }

    static QLabel* detailLabel(QWidget* parent, const char* name)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        // Maximum makes the size hint the upper limit of the height, so spare space on the page
        // does not stretch the detail lines apart.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPointSize(12);
        label->setFont(font);
        return label;
    }
};

} // namespace Ui

namespace {

// The frame rate as QString::arg shows a double by default: 'g', six digits.
QString number(double value)
{
    // Six significant digits, without trailing zeros: 59.94006 becomes "59.9401" and 60.0 becomes
    // "60".
    return QString::number(value, 'g', 6);
}

QString valueLine(const QString& caption, const QString& value)
{
    // The value goes into rich text as it is, so the caller has to escape it first. Passing both
    // strings to one arg call replaces them in a single pass, and a "%1" inside the caption is not
    // taken for a placeholder.
    return QStringLiteral("%1 <FONT color=\"#4699B8\">%2</FONT>").arg(caption, value);
}

} // namespace

ResultDetailPage::ResultDetailPage(QWidget* parent) : QWidget(parent), ui(new Ui::ResultDetailPage)
{
    ui->setupUi(this);
    // The connection is made outside the assertion because Q_ASSERT_X vanishes in builds without
    // debug checks, and the close button would then do nothing. Q_UNUSED avoids the
    // unused-variable warning in those builds.
    const bool success =
        connect(ui->closeButton, &QPushButton::clicked, this, &ResultDetailPage::closeClicked);
    Q_ASSERT_X(success, "ResultDetailPage", "success");
    Q_UNUSED(success);
    localize();
}

ResultDetailPage::~ResultDetailPage() = default;

// Covers only the title bar. The name and the notes are translated while setResult runs, so after
// a language change they keep the old language until a result is set again.
void ResultDetailPage::localize()
{
    ui->titleLabel->setText(translate(QStringLiteral("TabResults")));
    ui->closeButton->setText(translate(QStringLiteral("Close")));
}

void ResultDetailPage::setResult(const tfw::ResultItem& item)
{
    ui->resultNameLabel->setText(translate(QString::fromStdString(item.resultId())));

    // The unit and the configuration name come from stored data: escaped, so
    // that they show as typed inside the rich-text lines.
    QString score = QStringLiteral("%1 %2").arg(scoreText(item.score()), QString::fromStdString(item.unit()));
    // With the unit "points", a rate of 41.25 and the rate unit "FPS", the line reads "Score:
    // <score> points (41.25 FPS)", followed by an asterisk if the result has notes.
    if (item.isFrames())
        score += QStringLiteral(" (%1 %2)").arg(number(item.fps()), QString::fromStdString(item.fpsUnit()));
    if (item.hasFlags())
        score += QLatin1Char('*');
    // The finished text is escaped once, which covers both units, and before valueLine adds its
    // own font tag; escaping afterwards would show the tag as text.
    ui->scoreLabel->setText(valueLine(QStringLiteral("Score:"), score.toHtmlEscaped()));
    ui->rendererLabel->setText(valueLine(QStringLiteral("Renderer:"),
                                         QString::fromStdString(item.configurationName()).toHtmlEscaped()));

    // The asterisk at the start refers to the one behind the score. Two notes A and B give "*: A B
    // " with a blank after each. No escaping is needed because this label shows plain text.
    if (item.hasFlags()) {
        QString flags = QStringLiteral("*: ");
        for (const std::string& flag : item.flags())
            flags += translate(QString::fromStdString(flag)) + QLatin1Char(' ');
        ui->flagsLabel->setText(flags);
        // Needed because an earlier result without notes may have hidden the label; the other
        // branch hides it so that old notes do not stay on the page.
        ui->flagsLabel->show();
    } else {
        ui->flagsLabel->hide();
    }

    // Empties the chart area before the new charts go in, or they would pile up below the old
    // ones. takeAt hands over the layout item and returns null once none is left, which ends the
    // loop. The item does not own its widget, so both are deleted, the widget first because it is
    // reached through the item.
    while (QLayoutItem* old = ui->chartLayout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    const std::vector<tfw::Chart>& charts = item.resultGroup().charts();
    for (const tfw::Chart& chart : charts) {
        // The page is the parent, so a chart that is still shown when the page is destroyed goes
        // with it.
        auto* widget = new ChartWidget(this);
        widget->setChart(chart);
        ui->chartLayout->addWidget(widget);
    }
    // Without a chart there is no chart area: the detail lines keep their
    // own heights and stand together in the middle of the page, instead of
    // the name stretching over the space the charts would take.
    const bool withCharts = !charts.empty();
    // Margins and alignment are set for both cases on each call, since a result with charts may
    // follow one without. An empty alignment lets the detail lines fill their cell again.
    ui->chartLayout->setContentsMargins(withCharts ? QMargins(9, 9, 9, 9) : QMargins());
    ui->verticalLayout_4->setAlignment(ui->detailsLayout, withCharts ? Qt::Alignment() : Qt::AlignVCenter);
}
