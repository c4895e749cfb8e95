/*
 * Paints a button from pieces of its own style-sheet text. The enter, leave, press and release
 * handlers record the pointer's state in m_hovered and m_pressed and pass the event on. At the
 * next paint shownPicture turns those flags into a search word, and styleSheetPiece cuts the
 * picture's path out of the sheet; the caption's colour is cut out in the same way.
 */
#include "Widgets/PushButton.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace {

const QString kImageStart = QStringLiteral("border-image: url(");
const QString kImageEnd = QStringLiteral(")");
const QString kDisabled = QStringLiteral("disabled");

} // namespace

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {}

QString PushButton::styleSheetPiece(const QString& styleSheet, const QString& after, const QString& start,
                                    const QString& end)
{
    // A negative start would make QString search from the end.
    const int from = after.isEmpty() ? 0 : qMax(0, styleSheet.indexOf(after));
    // In "color: red;" the start marker "color: " is found at 0 and is 7 characters long, so begin
    // is 7; the ";" stands at 10, so the 3 characters "red" are returned.
    const int begin = styleSheet.indexOf(start, from) + start.size();
    const int stop = styleSheet.indexOf(end, begin);
    return styleSheet.mid(begin, stop - begin);
}

void PushButton::mousePressEvent(QMouseEvent* event)
{
    // The flag changes before the base handler runs, because that handler repaints the button for
    // a left press and must find the new state.
    m_pressed = true;
    QAbstractButton::mousePressEvent(event);
}

void PushButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void PushButton::enterEvent(QEvent* event)
{
    m_hovered = true;
    QWidget::enterEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_pressed = false;
    QWidget::leaveEvent(event);
}

bool PushButton::showsDisabledBlock() const
{
    return !isEnabled() && styleSheet().contains(kDisabled);
}

QString PushButton::shownPicture() const
{
    QString after;
    // A disabled button without a block of its own leaves after empty, so the normal picture is
    // found even if m_hovered is still set.
    if (showsDisabledBlock())
        after = kDisabled;
    else if (isEnabled() && m_hovered)
        after = m_pressed ? QStringLiteral("pressed") : QStringLiteral("hover");
    return styleSheetPiece(styleSheet(), after, kImageStart, kImageEnd);
}

void PushButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect target = rect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const QString sheet = styleSheet();
    const QPixmap picture(shownPicture());
    if (!picture.isNull())
        painter.drawPixmap(target, picture);

    const QColor colour(styleSheetPiece(sheet, showsDisabledBlock() ? kDisabled : QString(),
                                        QStringLiteral("color: "), QStringLiteral(";")));
    const int width =
        styleSheetPiece(sheet, QString(), QStringLiteral("font-size: "), QStringLiteral("px")).toInt();
    painter.setPen(QPen(QBrush(colour), width));
    painter.drawText(target, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text());
}
