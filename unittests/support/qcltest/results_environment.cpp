// One QApplication for the whole program (offscreen unless the test's
// environment asks for another platform), with the compiled-in pictures and
// the compiled-in English table selected, as the application starts.
#include "Widgets/Text/Dictionary.h"
#include "Widgets/Text/PresentationResources.h"
#include "ServiceLayer/worker/ServiceMetaTypes.h"

#include <gtest/gtest.h>
#include <qcltest/qt_widgets_environment.h>

namespace {

class ResultsEnvironment : public qcltest::QtWidgetsEnvironment {
public:
    using QtWidgetsEnvironment::QtWidgetsEnvironment;
    void SetUp() override
    {
        QtWidgetsEnvironment::SetUp();
        initPresentationResources();
        registerServiceMetaTypes();
        Dictionary::instance()->load(QStringLiteral(":/localization"));
        Dictionary::instance()->setLanguage(QStringLiteral("en"));
    }
};

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new ResultsEnvironment("results_test"));

} // namespace
