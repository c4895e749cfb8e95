// One QApplication for the tests of the pages (offscreen unless the
// environment asks for another platform), named as the application names
// itself, with the compiled-in pictures and the English dictionary selected.
#include "Widgets/Text/Dictionary.h"
#include "Widgets/Text/PresentationResources.h"
#include "ServiceLayer/config/ApplicationConfig.h"

#include <gtest/gtest.h>
#include <qcltest/qt_widgets_environment.h>

namespace {

class InfoPageEnvironment : public qcltest::QtWidgetsEnvironment {
public:
    using QtWidgetsEnvironment::QtWidgetsEnvironment;
    void SetUp() override
    {
        QtWidgetsEnvironment::SetUp();
        QCoreApplication::setApplicationName(QString::fromStdString(ApplicationConfig().applicationName()));
        initPresentationResources();
        Dictionary::instance()->load(QStringLiteral(":/localization"));
        Dictionary::instance()->setLanguage(QStringLiteral("en_US"));
    }
};

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new InfoPageEnvironment("pages_test"));

} // namespace
