#pragma once
// A QApplication for a whole test program of widgets. Register it once per
// program:
//   ::testing::AddGlobalTestEnvironment(new qcltest::QtWidgetsEnvironment("name"));
// Qt runs on its offscreen platform unless the test's environment names
// another one (QT_QPA_PLATFORM, e.g. xcb for a test on its own X display).
// With QT_SCALE_FACTOR=2 the offscreen screen reports device pixel ratio 2.

#include <qcltest/qt_environment.h>

#include <QApplication>

#include <cstdlib>

namespace qcltest {

class QtWidgetsEnvironment : public QtApplicationEnvironment<QApplication> {
public:
    using QtApplicationEnvironment::QtApplicationEnvironment;

protected:
    void prepare() override
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
};

} // namespace qcltest
