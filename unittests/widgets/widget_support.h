#pragma once
// Helpers of the widget tests: a language of test texts, mouse presses that
// travel as Qt delivers them (to the deepest child under the pointer, then up
// to the parents that leave them unhandled; a release goes to the widget that
// took the press), the colour a widget shows on screen, and the colours of
// the compiled-in pictures (each is one flat colour of its own).

#include "PresentationLayer/Dictionary.h"

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QApplication>
#include <QImage>
#include <QPair>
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

// The colour of the compiled-in picture ":/" + fileName.
inline QRgb pictureColour(const QString& fileName)
{
    const QImage image(QStringLiteral(":/") + fileName);
    EXPECT_FALSE(image.isNull()) << fileName.toStdString();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2) & 0xffffff;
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
