// One QApplication for the whole program, on the platform the registration
// gives (an X display of its own, or offscreen without one), with the
// compiled-in pictures and dictionary and the application's identity, as
// the application sets them up at start-up.
#include <qcltest/compiled_dictionary.h>

#include "Widgets/Text/PresentationResources.h"
#include "ServiceLayer/config/ApplicationConfig.h"

#include <gtest/gtest.h>
#include <qcltest/qt_widgets_environment.h>

namespace {

class PagesEnvironment : public qcltest::QtWidgetsEnvironment {
public:
    using QtWidgetsEnvironment::QtWidgetsEnvironment;
    void SetUp() override
    {
        QtWidgetsEnvironment::SetUp();
        initPresentationResources();
        loadCompiledDictionary();
        ApplicationConfig identity;
        QCoreApplication::setApplicationName(QString::fromStdString(identity.applicationName()));
        QCoreApplication::setApplicationVersion(QString::fromStdString(identity.applicationVersion()));
    }
};

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new PagesEnvironment("presentation_pages_test"));

} // namespace
