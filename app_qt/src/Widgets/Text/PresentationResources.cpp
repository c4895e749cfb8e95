/*
 * Runs the registration of both resource sets once per process, under a once flag that makes
 * concurrent callers wait for it.
 */
#include "Widgets/Text/PresentationResources.h"

#include <QtGlobal>

#include <mutex>

// Stays outside any namespace, because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void registerPresentationResources()
{
    Q_INIT_RESOURCE(presentation);
    Q_INIT_RESOURCE(app_pictures);
}

void initPresentationResources()
{
    static std::once_flag once;
    std::call_once(once, registerPresentationResources);
}
