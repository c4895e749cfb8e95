#pragma once
// Helpers of the widget tests: a language of test texts, mouse presses that
// travel as Qt delivers them (to the deepest child under the pointer, then up
// to the parents that leave them unhandled; a release goes to the widget that
// took the press), the colour a widget shows on screen, and which
// compiled-in picture a style sheet gives a widget.

#include "Widgets/Text/Dictionary.h"

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPair>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace widgettest {

using Texts = std::vector<QPair<QString, QString>>;

// Loads a table for language code with the given key/text pairs and selects
// it, so that every translated text differs from its key. Codes are two
// letters, one per fixture: the dictionary selects the first code that
// contains the selected one.
inline void useLanguage(const QString& code, const Texts& texts)
{
    QString xml = QStringLiteral("<resources>");
    for (const auto& entry : texts)
        xml += QStringLiteral("<string name=\"%1\">%2</string>")
                   .arg(entry.first.toHtmlEscaped(), entry.second.toHtmlEscaped());
    xml += QStringLiteral("</resources>");
    Dictionary::instance()->parseFile(code, xml);
    Dictionary::instance()->setLanguage(code);
}

inline bool retina()
{
    return qApp->devicePixelRatio() > 1.0;
}

// ("retina_" at a ratio above 1) + name + ".png".
inline QString pictureName(const QString& name)
{
    return (retina() ? QStringLiteral("retina_") : QString()) + name + QStringLiteral(".png");
}

// The compiled-in picture a style sheet gives widget as its border image for
// the pseudo-state ("" for the plain state, ":hover", ":checked", ...): the
// file name after ":/", or "" when none does or the name is no compiled-in
// file (nothing is drawn then). The widget's own sheet is read
// first, then its parents' outwards, as Qt cascades them; within a sheet the
// last rule that names the widget (by "#objectName", optionally after its
// class; a bare class name only in the widget's own sheet) wins.
inline QString givenPicture(const QWidget* widget, const QString& pseudoState = QString())
{
    const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    const QRegularExpression image(QStringLiteral("border-image\\s*:\\s*url\\(\\s*:/([^)\\s]*)\\s*\\)"));
    const QString id = QStringLiteral("#") + widget->objectName();
    for (const QWidget* holder = widget; holder; holder = holder->parentWidget()) {
        bool matched = false;
        QString found;
        auto rules = rule.globalMatch(holder->styleSheet());
        while (rules.hasNext()) {
            const QRegularExpressionMatch match = rules.next();
            const QRegularExpressionMatch url = image.match(match.captured(2));
            if (!url.hasMatch())
                continue;
            for (QString selector : match.captured(1).split(QLatin1Char(','))) {
                selector = selector.trimmed();
                if (!selector.endsWith(pseudoState))
                    continue;
                selector.chop(pseudoState.size());
                if (selector.contains(QLatin1Char(':')))
                    continue;
                const bool byName = !widget->objectName().isEmpty() && selector.endsWith(id);
                const bool byClass = holder == widget && widget->inherits(selector.toLatin1().constData());
                if (byName || byClass) {
                    matched = true;
                    found = url.captured(1);
                }
            }
        }
        if (matched)
            return !found.isEmpty() && QFile::exists(QStringLiteral(":/") + found) ? found : QString();
    }
    return QString();
}

inline void settle(QWidget* top)
{
    top->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The colour the window shows at point (top's coordinates).
inline QRgb shownColourAt(QWidget* top, QPoint point)
{
    const QImage image = top->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixel(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio))) & 0xffffff;
}

// The colour shown at the centre of part (or at offset from its top-left).
inline QRgb shownColour(QWidget* top, QWidget* part, QPoint offset = QPoint(-1, -1))
{
    const QPoint local = offset.x() < 0 ? part->rect().center() : offset;
    return shownColourAt(top, part->mapTo(top, local));
}

inline QWidget* deepestAt(QWidget* top, QPoint point)
{
    QWidget* child = top->childAt(point);
    return child ? child : top;
}

// Presses at point (top's coordinates) on the widget under it; returns that
// widget, which receives the matching release.
inline QWidget* press(QWidget* top, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* target = deepestAt(top, point);
    QTest::mousePress(target, button, Qt::NoModifier, target->mapFrom(top, point));
    return target;
}

inline void release(QWidget* grabber, QWidget* top, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(grabber, button, Qt::NoModifier, grabber->mapFrom(top, point));
}

inline void click(QWidget* top, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    release(press(top, point, button), top, point, button);
}

inline QPoint centreIn(QWidget* top, QWidget* part)
{
    return part->mapTo(top, part->rect().center());
}

// Runs the event loop until done() holds or timeoutMs passes.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return qcltest::waitFor(
        [&done] {
            QApplication::processEvents();
            return done();
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(10));
}

} // namespace widgettest
