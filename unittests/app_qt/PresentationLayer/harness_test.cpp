// The GUI test harness itself: the platform and device pixel ratio each
// registration asks for, and the modal answerer on windows without the
// named buttons.
#include <gtest/gtest.h>
#include <qcltest/modal_answer.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(Harness, PlatformAndDisplayAreTheRegistrations)
{
    const std::string screen = environment("QCL_XVFB_SCREEN");
    if (screen.empty()) {
        EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
        return;
    }
    // An X display of this test's own, of the size its registration gave.
    EXPECT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    const QSize size =
        QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(std::to_string(size.width()) + "x" + std::to_string(size.height()), screen);
}

TEST(Harness, DevicePixelRatioFollowsTheScaleFactor)
{
    const std::string factor = environment("QT_SCALE_FACTOR");
    const int expected = factor.empty() ? 1 : std::stoi(factor);
    QWidget widget;
    EXPECT_EQ(widget.devicePixelRatio(), expected);
}

TEST(Harness, ClosesAModalWindowThatLacksTheButton)
{
    QDialog dialog;
    dialog.setWindowTitle("plain");
    qcltest::ModalAnswerer answerer(qcltest::ModalAnswer::Accept);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(answerer.snapshot().seen);
    EXPECT_TRUE(answerer.snapshot().missingButton);
    EXPECT_EQ(answerer.snapshot().title.toStdString(), "plain");
}

} // namespace
