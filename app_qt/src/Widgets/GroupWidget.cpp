/*
 * Draws and runs the clickable header row of a test group: a form struct builds the child widgets,
 * and the row class feeds them texts, pictures and mouse input. Construction builds the tree,
 * reads the pixel ratio, draws the checked picture and last replaces the placeholder texts with
 * translated ones. The checked flag and its picture change together in setCheckState, which
 * programmatic changes and clicks both go through. A click needs a left press recorded by one
 * handler before the release handler acts on it.
 */
#include "Widgets/GroupWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace formparts;

namespace Ui {

// Holds raw pointers only: the widgets belong to the Qt parent tree that setupUi builds, so
// destroying this struct frees none of them.
class GroupWidget {
public:
    QVBoxLayout* verticalLayout;
    QWidget* mainWidget;
    QVBoxLayout* verticalLayout_3;
    QWidget* groupWidget;
    QHBoxLayout* horizontalLayout_7;
    QHBoxLayout* horizontalLayout;
    QWidget* widget;
    QHBoxLayout* horizontalLayout_3;
    QLabel* groupLabel;
    QLabel* checkLabel;
    QLabel* verticalLine0;
    QWidget* onOffscreenWidget;
    QHBoxLayout* horizontalLayout_5;
    QLabel* onscreenLabel;
    QLabel* verticalLine1;
    QLabel* offscreenLabel;

    // Shared base for the three text labels. The Preferred policy and the open size range leave
    // their widths to the layouts. Centred text suits the two column captions; setupUi realigns
    // groupLabel to the left afterwards.
    static QLabel* captionLabel(QWidget* parent, const char* name)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setMinimumSize(QSize(0, 0));
        label->setMaximumSize(QSize(16777215, 16777215));
        label->setAlignment(Qt::AlignCenter);
        label->setIndent(0);
        return label;
    }

    void setupUi(QWidget* form)
    {
        const char* context = "GroupWidget";
        form->setObjectName(QStringLiteral("GroupWidget"));
        form->setEnabled(true);
        form->resize(763, 35);
        form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        form->setMinimumSize(QSize(0, 35));
        form->setMaximumSize(QSize(16777215, 35));
        // These rules select by object name, so renaming a widget below silently drops its
        // colours. The check picture given here is only a starting value: setCheckState puts a
        // style sheet on the label itself, and that wins over one set on an ancestor.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #a4e268; }\n"
            "QWidget:disabled { background-color: #ccc; }\n"
            "QWidget#groupWidget { border-style: solid; border-color: #ddd; border-width: 0px 0px 1px 0px; "
            "}\n"
            "QLabel { font-weight: normal; font-size: 16px; }\n"
            "QLabel#groupLabel { color: #fff; }\n"
            "QLabel#groupLabel:disabled { color: #eee; }\n"
            "QLabel#spacerLabel { background-color: #eee; }\n"
            "QLabel#verticalLine0, QLabel#verticalLine1 { background-color: #bbe98e; }\n"
            "QLabel#verticalLine0:disabled, QLabel#verticalLine1:disabled { background-color: #aaa; }\n"
            "QLabel#onscreenLabel, QLabel#offscreenLabel { color: #fff; }\n"
            "QLabel#checkLabel { border-image: url(:/group_checkbox_check.png) 0 0 0 0 stretch stretch; "
            "}\n"));

        verticalLayout = box<QVBoxLayout>(form, "verticalLayout");
        mainWidget = namedWidget(form, "mainWidget");
        mainWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        verticalLayout_3 = box<QVBoxLayout>(mainWidget, "verticalLayout_3", 0, 0, 1, 0);
        groupWidget = namedWidget(mainWidget, "groupWidget");
        groupWidget->setMinimumSize(QSize(0, 35));
        groupWidget->setMaximumSize(QSize(16777215, 35));
        // The bottom margin of 1 keeps the children off the pixel row where groupWidget draws its
        // bottom border.
        horizontalLayout_7 = box<QHBoxLayout>(groupWidget, "horizontalLayout_7", 0, 0, 0, 1);

        horizontalLayout = box<QHBoxLayout>(nullptr, "horizontalLayout", 0, -1, 0, -1);
        widget = namedWidget(groupWidget, "widget");
        widget->setMinimumSize(QSize(0, 0));
        horizontalLayout_3 = box<QHBoxLayout>(widget, "horizontalLayout_3", 14, 0, 21, 0);
        groupLabel = captionLabel(widget, "groupLabel");
        groupLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
        groupLabel->setMargin(0);
        horizontalLayout_3->addWidget(groupLabel);
        horizontalLayout_3->addItem(horizontalSpacer());
        checkLabel = fixedLabel(widget, "checkLabel", true);
        checkLabel->setAlignment(Qt::AlignCenter);
        checkLabel->setIndent(0);
        horizontalLayout_3->addWidget(checkLabel);
        horizontalLayout->addWidget(widget);
        horizontalLayout->setStretch(0, 1);
        horizontalLayout_7->addLayout(horizontalLayout);

        verticalLine0 = lineLabel(groupWidget, "verticalLine0");
        verticalLine0->setIndent(0);
        horizontalLayout_7->addWidget(verticalLine0);

        onOffscreenWidget = namedWidget(groupWidget, "onOffscreenWidget");
        onOffscreenWidget->setMinimumSize(QSize(0, 0));
        onOffscreenWidget->setMaximumSize(QSize(16777215, 16777215));
        horizontalLayout_5 = box<QHBoxLayout>(onOffscreenWidget, "horizontalLayout_5");
        onscreenLabel = captionLabel(onOffscreenWidget, "onscreenLabel");
        horizontalLayout_5->addWidget(onscreenLabel);
        verticalLine1 = lineLabel(onOffscreenWidget, "verticalLine1");
        verticalLine1->setIndent(0);
        horizontalLayout_5->addWidget(verticalLine1);
        offscreenLabel = captionLabel(onOffscreenWidget, "offscreenLabel");
        horizontalLayout_5->addWidget(offscreenLabel);
        horizontalLayout_5->setStretch(0, 1);
        horizontalLayout_5->setStretch(1, 0);
        horizontalLayout_5->setStretch(2, 1);
        horizontalLayout_7->addWidget(onOffscreenWidget);
        // The name part and the captions share the spare width 1 to 1 and the line takes none;
        // with captions and line hidden, the name part gets the full width.
        horizontalLayout_7->setStretch(0, 1);
        horizontalLayout_7->setStretch(1, 0);
        horizontalLayout_7->setStretch(2, 1);

        verticalLayout_3->addWidget(groupWidget);
        verticalLayout->addWidget(mainWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        groupLabel->setText(QCoreApplication::translate(context, "Group name"));
        checkLabel->setText(QString());
        verticalLine0->setText(QString());
        onscreenLabel->setText(QCoreApplication::translate(context, "Onscreen"));
        verticalLine1->setText(QString());
        offscreenLabel->setText(QCoreApplication::translate(context, "Offscreen"));
    }
};

} // namespace Ui

GroupWidget::GroupWidget(const QString& nameKey, QWidget* parent)
    : QWidget(parent), ui(new Ui::GroupWidget), m_checked(true), m_nameKey(nameKey)
{
    ui->setupUi(this);
    // Has to be read before setChecked, because setCheckState picks the normal or the retina
    // picture from it.
    m_devicePixelRatio = devicePixelRatio();
    setChecked(true);
    m_pressed = false;
    localize();
}

GroupWidget::~GroupWidget() = default;

GroupWidget* GroupWidget::create(const QString& nameKey, QWidget* parent, bool captionsShown, bool checkShown)
{
    auto* row = new GroupWidget(nameKey, parent);
    row->setOnOffscreenVisible(captionsShown);
    row->setCheckVisible(checkShown);
    return row;
}

// verticalLine0 is a sibling of onOffscreenWidget and has to be switched separately; verticalLine1
// is a child of it and follows by itself.
void GroupWidget::setOnOffscreenVisible(bool visible)
{
    ui->onOffscreenWidget->setVisible(visible);
    ui->verticalLine0->setVisible(visible);
}

// Also decides whether a click toggles, since mouseReleaseEvent asks the label for its visibility.
// Hiding the label keeps the current checked state.
void GroupWidget::setCheckVisible(bool visible)
{
    ui->checkLabel->setVisible(visible);
}

void GroupWidget::setChecked(bool checked)
{
    setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Reduces three states to a flag and a picture name. PartiallyChecked at a pixel ratio of 2.0 sets
// m_checked to false and gives retina_group_checkbox_mixed.png; Checked at 1.0 sets it to true and
// gives group_checkbox_check.png.
void GroupWidget::setCheckState(Qt::CheckState state)
{
    m_checked = state == Qt::Checked;
    const bool mixed = state == Qt::PartiallyChecked;
    const QString picture =
        QStringLiteral("%1group_checkbox_%2.png")
            .arg(m_devicePixelRatio > 1.0 ? QStringLiteral("retina_") : QString(),
                 m_checked ? QStringLiteral("check")
                           : (mixed ? QStringLiteral("mixed") : QStringLiteral("uncheck")));
    ui->checkLabel->setStyleSheet(
        QStringLiteral("QLabel#checkLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }")
            .arg(picture, 0, QLatin1Char(' ')));
}

bool GroupWidget::isChecked() const
{
    return m_checked;
}

// A plain QModelIndex does not follow inserted, removed or moved rows, so it has to be set again
// after such changes to the model.
void GroupWidget::setModelIndex(const QModelIndex& index)
{
    m_modelIndex = index;
}

QModelIndex GroupWidget::modelIndex() const
{
    return m_modelIndex;
}

// Translates from the stored key each time, not from the shown text, so it can run again after a
// language change.
void GroupWidget::localize()
{
    ui->groupLabel->setText(translate(m_nameKey));
    ui->onscreenLabel->setText(translate(QStringLiteral("Onscreen")));
    ui->offscreenLabel->setText(translate(QStringLiteral("Offscreen")));
}

// The second press of a double click also arrives here, through QWidget's default
// mouseDoubleClickEvent, so two fast clicks count as two.
void GroupWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
}

void GroupWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_pressed) {
        if (ui->checkLabel->isVisible()) {
            // The flag changes before the signals go out, so a slot that calls isChecked sees the
            // same value that toggled carries.
            setChecked(!m_checked);
            emit toggled(m_checked);
        }
        emit clicked();
    }
    m_pressed = false;
}
