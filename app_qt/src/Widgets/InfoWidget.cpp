/*
 * Builds a clickable information row and keeps its texts in step with the current translation. The
 * Ui class creates the child widgets with placeholder texts; the constructor then picks pictures,
 * fixes which lines are shown and ends in localize, which puts the real texts in. The raw message
 * keys stay in the members, so localize can be run again whenever the language changes. Mouse
 * events pass through a press and release pair that share m_pressedArea, and both test the
 * position with inClickArea before click decides whether to emit.
 */
#include "Widgets/InfoWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QRect>
#include <QVBoxLayout>

using namespace formparts;

namespace Ui {

// Plain pointers into the widget tree, without values until setupUi has run. The labels belong to
// their Qt parents, so deleting this object frees the pointers alone.
class InfoWidget {
public:
    QVBoxLayout* verticalLayout_3;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_2;
    QWidget* iconPanel;
    QVBoxLayout* verticalLayout_4;
    QHBoxLayout* horizontalLayout;
    QLabel* titleIcon;
    QLabel* titleLabel;
    QLabel* verticalLine;
    QWidget* infoPanel;
    QHBoxLayout* horizontalLayout_4;
    QWidget* infoWidget;
    QVBoxLayout* verticalLayout;
    QLabel* majorLabel;
    QLabel* minorLabel;
    QWidget* gadgetWidget;
    QVBoxLayout* verticalLayout_6;
    QLabel* openArrowLabel;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("InfoWidget"));
        form->resize(751, 61);
        form->setMinimumSize(QSize(0, 61));
        QSizePolicy rootPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        rootPolicy.setHorizontalStretch(0);
        rootPolicy.setVerticalStretch(0);
        form->setSizePolicy(rootPolicy);
        form->setAutoFillBackground(false);
        // These pictures are only defaults: the constructor gives titleIcon, and on dense screens
        // openArrowLabel, a style sheet of its own, which Qt prefers to an ancestor's whatever the
        // selectors.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #fff; }\n"
            "QWidget#mainWidget { border: 1px solid #ddd; }\n"
            "QLabel#verticalLine { background-color: #ddd; }\n"
            "QLabel#titleIcon { border-image: url(:/cpu.png) 0 0 0 0 stretch stretch; }\n"
            "QLabel#openArrowLabel { border-image: url(:/arrow.png) 0 0 0 0 stretch stretch; }\n"));

        verticalLayout_3 = box<QVBoxLayout>(form, "verticalLayout_3");
        mainWidget = namedWidget(form, "mainWidget");
        mainWidget->setEnabled(true);
        horizontalLayout_2 = box<QHBoxLayout>(mainWidget, "horizontalLayout_2", 0, 0, 1, 1);

        iconPanel = namedWidget(mainWidget, "iconPanel");
        iconPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        verticalLayout_4 = box<QVBoxLayout>(iconPanel, "verticalLayout_4");
        // Created without a parent because iconPanel already has verticalLayout_4 as its layout,
        // and a widget can hold just one. The addLayout call below hands it over to that layout.
        horizontalLayout = box<QHBoxLayout>(nullptr, "horizontalLayout", 16, -1, -1, -1);
        horizontalLayout->setSpacing(20);
        titleIcon = fixedLabel(iconPanel, "titleIcon", true, QSize(40, 40));
        horizontalLayout->addWidget(titleIcon);
        titleLabel = new QLabel(iconPanel);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        horizontalLayout->addWidget(titleLabel);
        verticalLayout_4->addLayout(horizontalLayout);
        horizontalLayout_2->addWidget(iconPanel);

        verticalLine = new QLabel(mainWidget);
        verticalLine->setObjectName(QStringLiteral("verticalLine"));
        verticalLine->setMinimumSize(QSize(1, 0));
        // Minimum and maximum width are both 1, which pins the divider to one pixel. 16777215 is
        // Qt's largest widget size, so the height stays free to follow the row.
        verticalLine->setMaximumSize(QSize(1, 16777215));
        horizontalLayout_2->addWidget(verticalLine);

        infoPanel = namedWidget(mainWidget, "infoPanel");
        infoPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        horizontalLayout_4 = box<QHBoxLayout>(infoPanel, "horizontalLayout_4", 0, 0, 8, 0);
        horizontalLayout_4->setSpacing(10);
        infoWidget = namedWidget(infoPanel, "infoWidget");
        infoWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        verticalLayout = box<QVBoxLayout>(infoWidget, "verticalLayout", 22, 8, 0, 6);
        verticalLayout->setSpacing(4);
        majorLabel = new QLabel(infoWidget);
        majorLabel->setObjectName(QStringLiteral("majorLabel"));
        verticalLayout->addWidget(majorLabel);
        minorLabel = new QLabel(infoWidget);
        minorLabel->setObjectName(QStringLiteral("minorLabel"));
        verticalLayout->addWidget(minorLabel);
        gadgetWidget = namedWidget(infoWidget, "gadgetWidget");
        gadgetWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        gadgetWidget->setMinimumSize(QSize(0, 0));
        verticalLayout_6 = box<QVBoxLayout>(gadgetWidget, "verticalLayout_6");
        verticalLayout->addWidget(gadgetWidget);
        horizontalLayout_4->addWidget(infoWidget);
        openArrowLabel = fixedLabel(infoPanel, "openArrowLabel", false);
        openArrowLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_4->addWidget(openArrowLabel);
        horizontalLayout_2->addWidget(infoPanel);

        // The stretch factors follow the order of the addWidget calls: icon panel 1, divider 0,
        // info panel 2. With 750 pixels to share, the panels get 250 and 500, as far as their
        // contents' minimum sizes allow.
        horizontalLayout_2->setStretch(0, 1);
        horizontalLayout_2->setStretch(1, 0);
        horizontalLayout_2->setStretch(2, 2);
        verticalLayout_3->addWidget(mainWidget);

        // The title, major and minor texts are placeholders that localize replaces before the
        // constructor ends. The empty texts leave those labels showing just their border image or
        // background.
        const char* context = "InfoWidget";
        form->setWindowTitle(QCoreApplication::translate(context, "InfoWidget"));
        titleIcon->setText(QString());
        titleLabel->setText(QCoreApplication::translate(context, "Title"));
        verticalLine->setText(QString());
        majorLabel->setText(QCoreApplication::translate(context, "major"));
        minorLabel->setText(QCoreApplication::translate(context, "minor"));
        openArrowLabel->setText(QString());
    }
};

} // namespace Ui

namespace {

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid. "3D API" and "CL API" share one picture.
const QHash<QString, QString>& iconTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("Device"), QStringLiteral("device.png")},
        {QStringLiteral("Display"), QStringLiteral("display.png")},
        {QStringLiteral("Chipset"), QStringLiteral("chipset.png")},
        {QStringLiteral("CPU"), QStringLiteral("cpu.png")},
        {QStringLiteral("GPU"), QStringLiteral("gpu.png")},
        {QStringLiteral("3D API"), QStringLiteral("3d_api.png")},
        {QStringLiteral("CL API"), QStringLiteral("3d_api.png")},
        {QStringLiteral("Memory"), QStringLiteral("ram.png")},
        {QStringLiteral("Storage"), QStringLiteral("storage.png")},
        {QStringLiteral("Features"), QStringLiteral("features.png")},
        {QStringLiteral("Battery"), QStringLiteral("battery.png")},
        {QStringLiteral("FrontCamera"), QStringLiteral("front_camera.png")},
        {QStringLiteral("BackCamera"), QStringLiteral("back_camera.png")},
        {QStringLiteral("OS"), QStringLiteral("windows.png")},
    };
    return table;
}

} // namespace

InfoWidget::InfoWidget(const QString& name, const QString& title, const QString& majorText,
                       const QString& minorText, QWidget* parent)
    : QWidget(parent), ui(new Ui::InfoWidget), m_name(name), m_title(title), m_majorText(majorText),
      m_minorText(minorText)
{
    // Must come first: each ui pointer used below gets its value here.
    ui->setupUi(this);
    // Set before localize fills in the texts. Under the default automatic format, a text that
    // looks like markup would be rendered as rich text.
    for (QLabel* label : {ui->titleLabel, ui->majorLabel, ui->minorLabel})
        label->setTextFormat(Qt::PlainText);

    QString prefix;
    // The ratio is read once, here. Moving the widget to a screen with another ratio later does
    // not change the pictures.
    if (devicePixelRatio() > 1) {
        ui->openArrowLabel->setStyleSheet(
            QStringLiteral("QLabel { border-image: url(:/retina_arrow.png) 0 0 0 0 stretch stretch; }"));
        prefix = QStringLiteral("retina_");
    }
    // For the name "OS" and a ratio of 2 this gives url(:/retina_windows.png), and with a ratio of
    // 1 url(:/windows.png). The prefix holds no percent sign, so the second arg call finds only %2
    // left to replace.
    ui->titleIcon->setStyleSheet(
        QStringLiteral("QLabel#titleIcon { border-image: url(:/%1%2) 0 0 0 0 stretch stretch; }")
            .arg(prefix)
            .arg(iconFile(m_name)));

    // Visibility depends on the untranslated keys. With an empty major text and a minor text "x",
    // only the minor line shows; gadgetWidget needs both to be empty.
    ui->minorLabel->setVisible(!m_minorText.isEmpty());
    ui->majorLabel->setVisible(!m_majorText.isEmpty());
    ui->gadgetWidget->setVisible(m_majorText.isEmpty() && m_minorText.isEmpty());
    // An explicit hide outlasts the parent's later show(), so the arrow appears only after
    // setArrowVisible(true).
    ui->openArrowLabel->hide();
    localize();
}

// Defined here, where Ui::InfoWidget is a complete type; the unique_ptr could not delete the
// forward-declared class of the header.
InfoWidget::~InfoWidget() = default;

QString InfoWidget::iconFile(const QString& name)
{
    // QHash::value returns a default-constructed, empty QString for a name that is not in the
    // table.
    return iconTable().value(name);
}

QString InfoWidget::name() const
{
    return m_name;
}

// Keeps the key as given and shows its translation, so majorText returns the key and not what is
// on screen.
void InfoWidget::setMajorText(const QString& text)
{
    m_majorText = text;
    ui->majorLabel->setText(translate(text));
}

QString InfoWidget::majorText() const
{
    return m_majorText;
}

void InfoWidget::setMinorText(const QString& text)
{
    m_minorText = text;
    ui->minorLabel->setText(translate(text));
}

QString InfoWidget::minorText() const
{
    return m_minorText;
}

void InfoWidget::setArrowVisible(bool visible)
{
    ui->openArrowLabel->setVisible(visible);
}

bool InfoWidget::isArrowVisible() const
{
    return ui->openArrowLabel->isVisible();
}

void InfoWidget::localize()
{
    ui->titleLabel->setText(translate(m_title));
    // The setter receives a reference to the very member it assigns. The self-assignment leaves
    // the key unchanged; the point of the call is the fresh translation.
    setMajorText(m_majorText);
    setMinorText(m_minorText);
}

// Also reachable as a public slot, so the arrow test sits here and not in the mouse handler: a
// call from code obeys the same condition as a mouse click.
void InfoWidget::click()
{
    if (isArrowVisible())
        emit clicked();
}

bool InfoWidget::inClickArea(const QPoint& position) const
{
    // The left edge is summed from widths instead of being read from the panel's position, so it
    // matches the panel only while nothing else takes up space to its left. With an icon panel of
    // 250, a divider of 1 and an info panel of 500 by 60, x runs from 251 to 750 and y from 0 to
    // 59.
    const QRect area(QPoint(ui->iconPanel->width() + ui->verticalLine->width(), 0), ui->infoPanel->size());
    // QRect::contains includes the edges.
    return area.contains(position);
}

void InfoWidget::mousePressEvent(QMouseEvent* event)
{
    // m_pressedArea serves as a flag: it is compared and never dereferenced. The position is in
    // this widget's coordinates, as inClickArea expects.
    if (event->button() == Qt::LeftButton && inClickArea(event->pos()))
        m_pressedArea = ui->infoPanel;
    event->accept();
}

void InfoWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const bool armed = m_pressedArea == ui->infoPanel;
        // Cleared before click() runs, so code reached through clicked() already finds the section
        // disarmed. A release outside the panel clears it too, and a stale press cannot pair with
        // a later release.
        m_pressedArea = nullptr;
        if (armed && inClickArea(event->pos()))
            click();
    }
    event->accept();
}
