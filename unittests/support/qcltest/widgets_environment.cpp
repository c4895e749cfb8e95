// One QApplication for the whole program (offscreen unless the test's
// environment asks for another platform), with the compiled-in pictures.
#include "Widgets/Text/PresentationResources.h"

#include <gtest/gtest.h>
#include <qcltest/qt_widgets_environment.h>

namespace {

class WidgetsEnvironment : public qcltest::QtWidgetsEnvironment {
public:
    using QtWidgetsEnvironment::QtWidgetsEnvironment;
    void SetUp() override
    {
        QtWidgetsEnvironment::SetUp();
        initPresentationResources();
    }
};

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment("widgets_test"));

} // namespace
