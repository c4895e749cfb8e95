/*
 * Builds one selectable row and keeps its radio button, its colours and its signal in step. A
 * click reaches the radio button directly or through the mouse handlers, which test the check
 * part's area and click the button in code; the button's toggled signal then runs
 * onRadioButtonToggled, which restyles the row and tells the owner. Changes made by the owner go
 * through setCheckStyle, which blocks the button's signals so that they do not come back as user
 * choices. Name, comment, picture and availability are set independently of that path.
 */
#include "Widgets/DeviceWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QVariant>

#include <map>

using namespace formparts;

namespace Ui {

// Keeps plain pointers to widgets that the form owns through Qt's parent chain; they are valid
// from setupUi until the row is destroyed.
class DeviceWidget {
public:
    QVBoxLayout* verticalLayout_3;
    QWidget* contentWidget;
    QHBoxLayout* horizontalLayout_3;
    QWidget* titleWidget;
    QHBoxLayout* horizontalLayout_4;
    QLabel* imageLabel;
    QLabel* deviceNameLabel;
    QWidget* verticalSpace;
    QWidget* checkWidget;
    QHBoxLayout* horizontalLayout_2;
    QRadioButton* radioButton;
    QLabel* commentLabel;

    void setupUi(QWidget* form)
    {
        const char* context = "DeviceWidget";
        form->setObjectName(QStringLiteral("DeviceWidget"));
        form->resize(635, 54);
        form->setMinimumSize(QSize(0, 54));
        form->setMaximumSize(QSize(16777215, 16777215));
        form->setAutoFillBackground(false);
        // The ":disabled" rule is what greys the row when setAvailable(false) disables it. The
        // pictures named here are those for a pixel ratio of 1; the constructor puts others over
        // them on denser screens.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #fff; }\n"
            "QWidget#contentWidget { border: 1px solid #ddd; }\n"
            "QWidget:disabled { background-color: #eee; }\n"
            "QLabel { font-size: 16px; color: #444; }\n"
            "QLabel#commentLabel { font-size: 12px; color: #444; }\n"
            "QLabel#imageLabel { border-image: url(:/cpu.png) 0 0 0 0 stretch stretch; }\n"
            "QWidget#verticalSpace { background-color: #dddddd; }\n"
            "QRadioButton::indicator { min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px; "
            "}\n"
            "QRadioButton::indicator:unchecked { border-image: url(:/checkbox_uncheck.png) 0 0 0 0 stretch "
            "stretch; }\n"
            "QRadioButton::indicator:checked { border-image: url(:/checkbox_check.png) 0 0 0 0 stretch "
            "stretch; "
            "}\n"));
        setSelectionColours(form, context);

        verticalLayout_3 = box<QVBoxLayout>(form, "verticalLayout_3");
        contentWidget = namedWidget(form, "contentWidget");
        contentWidget->setEnabled(true);
        contentWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        contentWidget->setMinimumSize(QSize(0, 52));
        contentWidget->setMaximumSize(QSize(16777215, 16777215));
        horizontalLayout_3 = box<QHBoxLayout>(contentWidget, "horizontalLayout_3", 0, 0, 1, 1);

        titleWidget = namedWidget(contentWidget, "titleWidget");
        horizontalLayout_4 = new QHBoxLayout(titleWidget);
        horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
        horizontalLayout_4->setSpacing(5);
        horizontalLayout_4->setContentsMargins(5, 5, 20, 5);
        imageLabel = fixedLabel(titleWidget, "imageLabel", true, QSize(40, 40));
        horizontalLayout_4->addWidget(imageLabel);
        deviceNameLabel = new QLabel(titleWidget);
        deviceNameLabel->setObjectName(QStringLiteral("deviceNameLabel"));
        deviceNameLabel->setWordWrap(true);
        horizontalLayout_4->addWidget(deviceNameLabel);
        horizontalLayout_3->addWidget(titleWidget);

        // A divider 1 pixel wide between the two parts. checkArea adds its width, so it has to
        // stay between the title part and the check part.
        verticalSpace = namedWidget(contentWidget, "verticalSpace");
        verticalSpace->setMinimumSize(QSize(1, 0));
        verticalSpace->setMaximumSize(QSize(1, 16777215));
        horizontalLayout_3->addWidget(verticalSpace);

        checkWidget = namedWidget(contentWidget, "checkWidget");
        horizontalLayout_2 = box<QHBoxLayout>(checkWidget, "horizontalLayout_2");
        horizontalLayout_2->addItem(horizontalSpacer());
        // Qt makes radio buttons exclude each other only below the same parent. This one is alone
        // in its checkWidget, so checking one row does not uncheck another; the owner has to do
        // that with setCheckStyle(false).
        radioButton = new QRadioButton(checkWidget);
        radioButton->setObjectName(QStringLiteral("radioButton"));
        radioButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        radioButton->setMinimumSize(QSize(22, 22));
        radioButton->setMaximumSize(QSize(22, 22));
        radioButton->setIconSize(QSize(16, 16));
        radioButton->setChecked(false);
        horizontalLayout_2->addWidget(radioButton);
        commentLabel = new QLabel(checkWidget);
        commentLabel->setObjectName(QStringLiteral("commentLabel"));
        commentLabel->setAlignment(Qt::AlignCenter);
        commentLabel->setWordWrap(true);
        horizontalLayout_2->addWidget(commentLabel);
        horizontalLayout_2->addItem(horizontalSpacer());
        horizontalLayout_3->addWidget(checkWidget);
        // The title part and the check part share the width equally, and the divider gets no share
        // of its own.
        horizontalLayout_3->setStretch(0, 1);
        horizontalLayout_3->setStretch(1, 0);
        horizontalLayout_3->setStretch(2, 1);
        verticalLayout_3->addWidget(contentWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "SelectDeviceWidget"));
        imageLabel->setText(QString());
        deviceNameLabel->setText(QCoreApplication::translate(context, "Unknown device"));
        radioButton->setText(QString());
        commentLabel->setText(QCoreApplication::translate(context, "Comment"));
    }
};

} // namespace Ui

namespace {

const QString kRetina = QStringLiteral("retina_");

// The style sheet for both states of the indicator. The marker %1 stands in it twice, and one arg
// call fills both places. With "#fff" each rule starts "background-color: #fff; border-image:
// ..."; an empty background drops that declaration entirely instead of leaving one without a
// value.
QString indicatorSheet(const QString& background)
{
    const QString colour =
        background.isEmpty() ? QString() : QStringLiteral("background-color: %1; ").arg(background);
    return QStringLiteral(
               "QRadioButton::indicator:unchecked { %1border-image: url(:/retina_checkbox_uncheck.png) 0 0 "
               "0 0 stretch stretch; }\n"
               "QRadioButton::indicator:checked { %1border-image: url(:/retina_checkbox_check.png) 0 0 0 "
               "0 stretch stretch; }")
        .arg(colour);
}

} // namespace

// At a ratio of 1 or less the form's own rules stay in force. The slot is connected to toggled,
// which also fires when code changes the state; that is why setCheckStyle has to block signals.
DeviceWidget::DeviceWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DeviceWidget)
{
    ui->setupUi(this);
    // The name is data (a device's own name), never markup.
    ui->deviceNameLabel->setTextFormat(Qt::PlainText);
    m_devicePixelRatio = devicePixelRatio();
    if (m_devicePixelRatio > 1.0) {
        ui->imageLabel->setStyleSheet(QStringLiteral(
            "QLabel#imageLabel { border-image: url(:/retina_cpu.png) 0 0 0 0 stretch stretch; }"));
        ui->radioButton->setStyleSheet(indicatorSheet(QString()));
    }
    connect(ui->radioButton, &QRadioButton::toggled, this, &DeviceWidget::onRadioButtonToggled);
}

DeviceWidget::~DeviceWidget() = default;

// A QModelIndex is not adjusted when its model inserts, removes or moves rows, so the owner has to
// set it again after such a change.
void DeviceWidget::setModelIndex(const QModelIndex& index)
{
    m_modelIndex = index;
}

QModelIndex DeviceWidget::modelIndex() const
{
    return m_modelIndex;
}

void DeviceWidget::setName(const std::string& name)
{
    ui->deviceNameLabel->setText(QString::fromStdString(name));
}

// The text may be set at any time; whether it is seen is decided by setAvailable.
void DeviceWidget::setComment(const std::string& key)
{
    ui->commentLabel->setText(translate(QString::fromStdString(key)));
}

// Builds prefix, picture name and ending in turn: "dGPU" at ratio 2 gives
// "retina_config_dgpu.png", at ratio 1 "config_dgpu.png". A type that is not in the table adds no
// middle part, so at ratio 2 the prefix remains and the result is "retina_.png".
QString DeviceWidget::pictureForType(const std::string& type, double devicePixelRatio)
{
    static const std::map<std::string, QString> pictures = {
        {"ACC", QStringLiteral("config_acc")},   {"CPU", QStringLiteral("config_cpu")},
        {"dGPU", QStringLiteral("config_dgpu")}, {"iGPU", QStringLiteral("config_igpu")},
        {"mGPU", QStringLiteral("config_mgpu")}, {"CPU-iGPU", QStringLiteral("config_soc")}};
    QString name = devicePixelRatio > 1.0 ? kRetina : QString();
    const auto found = pictures.find(type);
    if (found != pictures.end())
        name += found->second;
    return name + QStringLiteral(".png");
}

// Replaces the label's own style sheet, including the one the constructor may have set, and uses
// the ratio read at construction.
void DeviceWidget::setConfigurationType(const std::string& type)
{
    ui->imageLabel->setStyleSheet(
        QStringLiteral("QLabel#imageLabel {     border-image: url(:/%1) 0 0 0 0 stretch stretch;     }")
            .arg(pictureForType(type, m_devicePixelRatio), 0, QLatin1Char(' ')));
}

// Sets the state without a signal. Unblocked, setChecked(false) would reach onRadioButtonToggled,
// which would check the button again at once, and the owner could never clear a row.
void DeviceWidget::setCheckStyle(bool checked)
{
    ui->radioButton->blockSignals(true);
    ui->radioButton->setChecked(checked);
    ui->radioButton->blockSignals(false);
    // One colour serves two sheets: the first rule names #checkWidget and so does not reach the
    // radio button, whose indicator gets the colour from indicatorSheet.
    const QString colour = property(checked ? "selectColor" : "unselectColor").toString();
    ui->checkWidget->setStyleSheet(
        QStringLiteral("QWidget#checkWidget { background-color: %1 }").arg(colour));
    // The high-density pictures whatever the ratio: the form keeps the
    // indicator at 22 x 22, so they are drawn scaled down.
    ui->radioButton->setStyleSheet(indicatorSheet(colour));
}

// Shows either the radio button or the comment. A new row has neither hidden, so this has to be
// called once before the row looks right. Disabling also keeps mouse events away from the row, so
// it cannot be chosen.
void DeviceWidget::setAvailable(bool available)
{
    setEnabled(available);
    ui->radioButton->setVisible(available);
    ui->commentLabel->setVisible(!available);
}

// Checking restyles the row before emitting, so a listener already finds it in its new state.
// Unchecking comes from a click on the checked button: the check is put back with signals blocked,
// which prevents a second pass through this slot, and the colours need no change.
void DeviceWidget::onRadioButtonToggled(bool checked)
{
    if (checked) {
        setCheckStyle(true);
        emit toggled(true);
        return;
    }
    ui->radioButton->blockSignals(true);
    ui->radioButton->setChecked(true);
    ui->radioButton->blockSignals(false);
}

// In the row's own coordinates, like the positions of its mouse events. With a title part 300 wide
// and the 1-pixel divider the area begins at x = 301. Margins or spacing to the left of the check
// part are not counted, so a layout change there has to be matched here.
QRect DeviceWidget::checkArea() const
{
    return QRect(QPoint(ui->titleWidget->width() + ui->verticalSpace->width(), 0), ui->checkWidget->size());
}

// Receives the presses that the child widgets do not take; a press on the radio button itself is
// handled by the button.
void DeviceWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (checkArea().contains(event->pos()))
        m_pressedPart = ui->checkWidget;
}

void DeviceWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press inside followed by a release outside, or the reverse, does nothing. Going through
    // click() gives the same path as a direct click, including the silent re-check of a checked
    // button.
    if (checkArea().contains(event->pos()) && m_pressedPart == ui->checkWidget)
        ui->radioButton->click();
    // Cleared on every left release, whether it clicked or not, so that an old press cannot pair
    // with a later release.
    m_pressedPart = nullptr;
}
