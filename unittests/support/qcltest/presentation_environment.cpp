// One QApplication for the whole program (offscreen unless the test's
// environment asks for another platform).
#include <gtest/gtest.h>
#include <qcltest/qt_widgets_environment.h>

namespace {

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new qcltest::QtWidgetsEnvironment("presentation_test"));

} // namespace
