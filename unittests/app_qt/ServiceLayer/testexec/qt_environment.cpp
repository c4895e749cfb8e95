// A QCoreApplication for the whole test program: the SQL driver plug-in and
// the application configuration's folders need one.

#include <qcltest/qt_environment.h>

namespace {

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new qcltest::QtCoreEnvironment("testexec_test"));

} // namespace
