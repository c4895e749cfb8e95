#include "PersistenceLayer/SqlResources.h"

#include <QtGlobal>

#include <mutex>

// The resources live in a static library, whose registration object the
// linker would drop unless something refers to it.
static void registerPersistenceSql()
{
    Q_INIT_RESOURCE(persistence_sql);
}

void initPersistenceSqlResources()
{
    static std::once_flag once;
    std::call_once(once, registerPersistenceSql);
}
