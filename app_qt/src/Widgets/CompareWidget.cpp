/*
 * Shows one result as a row of fixed height with picture, name, subtitle, score, unit and frame
 * rate, over a bar whose length is the score's share of a reference score. The setters keep their
 * raw inputs as well as updating the labels, so localize can replay them in the new language. They
 * depend on each other: the score has to be set before the reference score and the unit. Painting
 * draws just the background and the bar, and a left press followed by a release emits clicked.
 */
#include "Widgets/CompareWidget.h"

#include "Widgets/DevicePictures.h"
#include "Widgets/FormParts.h"

#include "Widgets/Text/ScoreText.h"
#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

using namespace formparts;

namespace {

// The form's picture, shown in place of a device picture too large to decode.
const QString kDefaultPicture = QStringLiteral(":/device.png");

} // namespace

namespace Ui {

// Holds pointers to the row's child widgets and layouts. They have no value until setupUi has run,
// so nothing may read them earlier.
class CompareWidget {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_2;
    QWidget* descriptionPanel;
    QHBoxLayout* horizontalLayout_4;
    QLabel* deviceIconLabel;
    QVBoxLayout* verticalLayout;
    QLabel* deviceNameLabel;
    QLabel* manufacturerLabel;
    QWidget* otherPanel;
    QVBoxLayout* verticalLayout_5;
    QLabel* scoreLabel;
    QLabel* metricLabel;
    QLabel* fpsLabel;
    QLabel* openArrowLabel;
    QLabel* verticalLine0;

    void setupUi(QWidget* form)
    {
        const char* context = "CompareWidget";
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("CompareWidget"));
        form->resize(592, 75);
        // Minimum and maximum height are both 75, which fixes the height while the width is free
        // to grow.
        form->setMinimumSize(QSize(0, 75));
        form->setMaximumSize(QSize(16777215, 75));
        // The # selectors match the object names given to the widgets below; renaming a widget
        // there without changing it here loses its style without any error.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: transparent; }\n"
            "QWidget#mainWidget { border: solid #ddd; border-top-width: 0px; border-left-width: 0px; "
            "border-right-width: 1px; border-bottom-width: 1px; }\n"
            "QLabel#verticalLine0 { background-color: #ddd; }\n"
            "QLabel#deviceNameLabel { font-size: 14px; color: #000; }\n"
            "QLabel#manufacturerLabel { color: #828282; }\n"
            "QLabel#deviceIconLabel { background-color: #fff; }\n"
            "QLabel#openArrowLabel { border-image: url(:/arrow.png) 0 0 0 0 stretch stretch; }\n"
            "QLabel#scoreLabel { font-size: 14px; font-weight: bold; }\n"
            "QLabel#metricLabel { font-size: 14px; }\n"
            "QLabel#fpsLabel { font-size: 10px; }\n"));
        // The colours are kept as text in dynamic properties, which the constructor, setTexts and
        // paintEvent read back by name. A misspelt name would yield an empty string, not an error.
        form->setProperty("barColor", QVariant(QCoreApplication::translate(context, "#f5fcee")));
        form->setProperty("yourBarColor", QVariant(QCoreApplication::translate(context, "#e8f8d9")));
        form->setProperty("barBackgroundColor", QVariant(QCoreApplication::translate(context, "#fff")));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        horizontalLayout_2 = box<QHBoxLayout>(mainWidget, "horizontalLayout_2", 0, 0, 0, 1);

        descriptionPanel = namedWidget(mainWidget, "descriptionPanel");
        horizontalLayout_4 = box<QHBoxLayout>(descriptionPanel, "horizontalLayout_4", 6, 6, 6, 6);
        horizontalLayout_4->setSpacing(6);
        deviceIconLabel = fixedLabel(descriptionPanel, "deviceIconLabel", false, QSize(62, 62));
        deviceIconLabel->setPixmap(QPixmap(kDefaultPicture));
        deviceIconLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_4->addWidget(deviceIconLabel);

        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        // Read first so that just the left margin changes and the other three keep their defaults.
        const QMargins defaults = verticalLayout->contentsMargins();
        verticalLayout->setContentsMargins(6, defaults.top(), defaults.right(), defaults.bottom());
        deviceNameLabel = alignedLabel(descriptionPanel, "deviceNameLabel", Qt::AlignLeft | Qt::AlignBottom);
        manufacturerLabel = alignedLabel(descriptionPanel, "manufacturerLabel", Qt::AlignLeft | Qt::AlignTop);
        for (QLabel* text : {deviceNameLabel, manufacturerLabel}) {
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            text->setMinimumSize(QSize(167, 0));
            text->setWordWrap(true);
            text->setIndent(0);
            verticalLayout->addWidget(text);
        }
        horizontalLayout_4->addLayout(verticalLayout);

        otherPanel = namedWidget(descriptionPanel, "otherPanel");
        verticalLayout_5 = box<QVBoxLayout>(otherPanel, "verticalLayout_5", 6, 0, 6, 0);
        const ScoreColumn column = scoreColumn(otherPanel, verticalLayout_5, Qt::AlignRight, "scoreLabel",
                                               "metricLabel", "fpsLabel");
        scoreLabel = column.score;
        metricLabel = column.metric;
        fpsLabel = column.fps;
        horizontalLayout_4->addWidget(otherPanel);

        openArrowLabel = fixedLabel(descriptionPanel, "openArrowLabel", false);
        openArrowLabel->setIndent(0);
        horizontalLayout_4->addWidget(openArrowLabel);

        horizontalLayout_2->addWidget(descriptionPanel);
        verticalLine0 = lineLabel(mainWidget, "verticalLine0");
        horizontalLayout_2->addWidget(verticalLine0);
        // Gives the spare width to descriptionPanel, the item at index 0. It must follow the
        // addWidget calls, because setStretch ignores an index that has no item yet.
        horizontalLayout_2->setStretch(0, 1);
        verticalLayout_2->addWidget(mainWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        // Sample texts: the setters called by create replace each of them or hide its label.
        deviceNameLabel->setText(QCoreApplication::translate(context, "DeviceName"));
        manufacturerLabel->setText(QCoreApplication::translate(context, "DeviceName"));
        scoreLabel->setText(QCoreApplication::translate(context, "2098"));
        metricLabel->setText(QCoreApplication::translate(context, "Frames"));
        fpsLabel->setText(QCoreApplication::translate(context, "(60.1 FPS)"));
        openArrowLabel->setText(QString());
        verticalLine0->setText(QString());
    }
};

} // namespace Ui

namespace {

// Serves both as the key to translate and as the mark in m_scoreText by which setUnit recognises a
// row without a result.
const QString kNoResult = QStringLiteral("Results_NA");

} // namespace

// Shared by all rows: each new row stores its own ratio here if it differs, and setImage of any
// row uses the latest one.
double CompareWidget::s_devicePixelRatio = 1.0;

CompareWidget::CompareWidget(QWidget* parent) : QWidget(parent), ui(new Ui::CompareWidget)
{
    ui->setupUi(this);
    // Names and APIs come from the downloaded database: never markup.
    ui->deviceNameLabel->setTextFormat(Qt::PlainText);
    ui->manufacturerLabel->setTextFormat(Qt::PlainText);
    if (s_devicePixelRatio != devicePixelRatio())
        s_devicePixelRatio = devicePixelRatio();
    // Needs setupUi to have set the property. setTexts replaces this colour when the subtitle is
    // null.
    m_barColor = property("barColor").toString();
}

CompareWidget::~CompareWidget() = default;

CompareWidget* CompareWidget::create(const QString& name, const QString& subtitle, double score,
                                     double referenceScore, double fps, const QString& unit,
                                     const QString& imagePath, QWidget* parent)
{
    auto* row = new CompareWidget(parent);
    // The score goes first: setReferenceScore divides it, and setUnit checks the score text that
    // it leaves behind.
    row->setScore(score, fps);
    row->setReferenceScore(referenceScore);
    row->setTexts(name, subtitle);
    row->setUnit(unit);
    row->setImage(imagePath);
    row->localize();
    return row;
}

// Leaves the bar ratio as it was, so a new score shows in the bar only after setReferenceScore has
// run again.
void CompareWidget::setScore(double score, double fps)
{
    m_score = score;
    m_fps = fps;
    // Zero, negative and NaN scores fail this test and count as no result. m_scoreText then holds
    // the untranslated key, while the label shows its translation.
    if (score > 0) {
        m_scoreText = scoreText(score);
        ui->scoreLabel->setText(m_scoreText);
    } else {
        m_scoreText = kNoResult;
        ui->scoreLabel->setText(translate(kNoResult));
    }
    // A rate of 60.12 shows as (60.1 FPS); zero or less hides the label.
    if (fps > 0) {
        ui->fpsLabel->setText(QStringLiteral("(") + QString::number(fps, 'f', 1) + QStringLiteral(" FPS)"));
        ui->fpsLabel->show();
    } else {
        ui->fpsLabel->hide();
    }
}

void CompareWidget::setReferenceScore(double referenceScore)
{
    m_referenceScore = referenceScore;
    // Without a usable reference there is no bar.
    const bool usable = std::isfinite(referenceScore) && referenceScore > 0;
    // A score of 1500 against 2000 gives 0.75. The ratio may exceed 1, as barWidth does the
    // limiting.
    m_barRatio = m_score > 0 && usable ? m_score / referenceScore : 0.0;
    update();
}

void CompareWidget::setTexts(const QString& name, const QString& subtitle)
{
    // The untranslated texts are stored, so a later localize starts from the keys and not from an
    // earlier translation.
    m_name = name;
    m_subtitle = subtitle;
    ui->deviceNameLabel->setText(translate(name));
    // Null is meant here, not empty: an empty but non-null subtitle takes the other branch. The
    // null case gives the row its second look, without subtitle and arrow and with the
    // yourBarColor bar.
    if (subtitle.isNull()) {
        ui->manufacturerLabel->hide();
        ui->openArrowLabel->hide();
        ui->deviceNameLabel->setAlignment(Qt::AlignVCenter);
        ui->horizontalLayout_4->setContentsMargins(6, 6, 32, 6);
        // A style sheet on the label itself takes precedence over the form's rule, which paints
        // the icon background white.
        ui->deviceIconLabel->setStyleSheet(
            QStringLiteral("QLabel#deviceIconLabel{ background-color: transparent; }"));
        m_barColor = property("yourBarColor").toString();
        update();
    } else {
        ui->manufacturerLabel->setText(translate(subtitle));
    }
}

void CompareWidget::setUnit(const QString& unit)
{
    m_unit = unit;
    // Reads what setScore stored, so the unit disappears together with the score.
    if (m_scoreText == kNoResult) {
        ui->metricLabel->hide();
    } else {
        ui->metricLabel->setText(unit);
        ui->metricLabel->show();
    }
}

void CompareWidget::setImage(const QString& imagePath)
{
    m_imagePath = imagePath;
    const DevicePictures::Picture picture =
        DevicePictures::scaled(imagePath, ui->deviceIconLabel->size(), s_devicePixelRatio);
    ui->deviceIconLabel->setPixmap(picture.tooLarge ? QPixmap(kDefaultPicture) : picture.pixmap);
}

QString CompareWidget::name() const
{
    return m_name;
}

QString CompareWidget::subtitle() const
{
    return m_subtitle;
}

void CompareWidget::localize()
{
    // Same order as in create, for the same reason. The picture carries no text and is not
    // reloaded.
    setScore(m_score, m_fps);
    setReferenceScore(m_referenceScore);
    setTexts(m_name, m_subtitle);
    setUnit(m_unit);
}

int CompareWidget::barWidth() const
{
    // Clamped to the row before rounding, so no ratio can overflow the int.
    const double length = std::min(double(width()) * m_barRatio, double(width()));
    // At width 592 a ratio of 0.75 gives 444 px, and 1.5 is cut to 592. A ratio of 0, set when
    // score or reference is unusable, gives no bar.
    return length > 0 ? qRound(length) : 0;
}

void CompareWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background has to be filled before the bar, or it would cover it. The child labels paint
    // afterwards on top, and the form's style sheet makes widgets transparent by default so the
    // bar shows through.
    painter.fillRect(rect(), QColor(property("barBackgroundColor").toString()));
    painter.fillRect(QRect(0, 0, barWidth(), height()), QColor(m_barColor));
}

void CompareWidget::mousePressEvent(QMouseEvent* event)
{
    // Remembers that the press began on this row; other buttons leave the flag alone.
    if (event->button() == Qt::LeftButton)
        m_armed = true;
}

void CompareWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_armed) {
        // Cleared before the signal, so one press gives at most one click and a slot that comes
        // back to this row finds it disarmed.
        m_armed = false;
        emit clicked();
    }
}
