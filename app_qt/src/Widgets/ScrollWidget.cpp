/*
 * Keeps a column of widgets inside a scroll area and reports its scrolling and resizing by
 * signals. addWidget records each row twice, in the layout m_rows, which places it, and in
 * m_widgets, which clear() uses to delete it. The rows take layout positions 0 to m_count - 1 and
 * a spacer follows them, so m_count must change together with the layout. Movement of the vertical
 * scroll bar is passed on as a fraction through scrolled.
 */
#include "Widgets/ScrollWidget.h"

#include "Widgets/FormParts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace formparts;

namespace Ui {

class ScrollWidget {
public:
    QVBoxLayout* verticalLayoutMain;
    QScrollArea* scrollArea;
    QWidget* scrollAreaWidgetContents;
    QVBoxLayout* verticalLayout;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("ScrollWidget"));
        form->resize(769, 529);
        // The leading :: is needed because inside namespace Ui the plain name ScrollWidget means
        // the form class, which has no scrollBarStyle.
        form->setStyleSheet(QStringLiteral("QWidget { background-color: #fff; }\n"
                                           "QWidget#scrollAreaWidgetContents { border-style: solid; "
                                           "border-color: #ddd; border-width: 0px 1px 0px 0px; }\n") +
                            ::ScrollWidget::scrollBarStyle());
        verticalLayoutMain = box<QVBoxLayout>(form, "verticalLayoutMain");
        scrollArea = new QScrollArea(form);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setFrameShadow(QFrame::Sunken);
        scrollArea->setLineWidth(0);
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The contents follow the size of the viewport, so rows use its full width and a short
        // column still fills the height, leaving room for the spacer to stretch.
        scrollArea->setWidgetResizable(true);
        // Created without a parent because setWidget below hands it to the scroll area, which then
        // owns it.
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        scrollAreaWidgetContents->setGeometry(QRect(0, 0, 769, 529));
        verticalLayout = box<QVBoxLayout>(scrollAreaWidgetContents, "verticalLayout");
        scrollArea->setWidget(scrollAreaWidgetContents);
        verticalLayoutMain->addWidget(scrollArea);
        form->setWindowTitle(QCoreApplication::translate("ScrollWidget", "Form"));
    }
};

} // namespace Ui

QString ScrollWidget::scrollBarStyle()
{
    return QStringLiteral(
        "QScrollBar:vertical { border-radius: 3px; background: #eee; width: 26px; margin: 10px 10px 10px "
        "10px; }\n"
        "QScrollBar::handle:vertical { border-radius: 3px; background: #ccc; min-height: 340px; }\n"
        "QScrollBar::add-line:vertical { border: none; height: 0px; subcontrol-position: bottom; "
        "subcontrol-origin: margin; }\n"
        "QScrollBar::sub-line:vertical { border: none; height: 0px; subcontrol-position: top; "
        "subcontrol-origin: margin; }\n"
        "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { border: none; width: 0px; "
        "height: 0px; background: none; }\n"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; }\n");
}

ScrollWidget::ScrollWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ScrollWidget)
{
    ui->setupUi(this);
    m_rows = ui->verticalLayout;
    // The spacer goes in first at position 0, and each later insert at m_count pushes it down, so
    // it stays last.
    m_rows->insertSpacerItem(0, new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_count = 0;
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ScrollWidget::onSliderValueChanged);
}

ScrollWidget::~ScrollWidget()
{
    // Deletes the rows while the layout and the lists are still intact; the QWidget destructor
    // removes the remaining children afterwards.
    clear();
}

void ScrollWidget::addWidget(QWidget* widget)
{
    // With two rows the spacer is at position 2; the new row is inserted there and the spacer
    // moves to 3.
    m_rows->insertWidget(m_count, widget, 0);
    ++m_count;
    m_widgets.append(widget);
}

void ScrollWidget::clear()
{
    // The loop walks a copy, so it does not depend on m_widgets staying unchanged while rows are
    // destroyed. A row must stay alive until this point, since each stored pointer is deleted
    // here.
    const QList<QWidget*> widgets = m_widgets;
    for (QWidget* widget : widgets) {
        m_rows->removeWidget(widget);
        delete widget;
    }
    m_widgets.clear();
    m_count = 0;
}

int ScrollWidget::count() const
{
    return m_widgets.size();
}

QWidget* ScrollWidget::widgetAt(int index) const
{
    // Position m_count holds the spacer, which is not a row, so the upper bound is exclusive.
    if (index < 0 || index >= m_count)
        return nullptr;
    QLayoutItem* item = m_rows->itemAt(index);
    return item ? item->widget() : nullptr;
}

QScrollArea* ScrollWidget::scrollArea() const
{
    return ui->scrollArea;
}

void ScrollWidget::onSliderValueChanged(int value)
{
    const QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    // Both values are converted first because integer division would drop the fraction: 30 of 120
    // gives 0.25, not 0.
    emit scrolled(static_cast<double>(value) / static_cast<double>(bar->maximum()));
}

void ScrollWidget::resizeEvent(QResizeEvent* event)
{
    emit resized(event->size());
    event->accept();
}

void ScrollWidget::showEvent(QShowEvent* event)
{
    event->accept();
}

void ScrollWidget::hideEvent(QHideEvent* event)
{
    event->accept();
}

void ScrollWidget::changeEvent(QEvent* event)
{
    // An activation change ends here; other changes, such as a new font or style, go on to
    // QWidget, which updates itself for them.
    if (event->type() == QEvent::ActivationChange) {
        event->accept();
        return;
    }
    QWidget::changeEvent(event);
}
