/*
 * Registers, once per process, the types that queued signals and invocations carry between
 * threads.
 */
#include "ServiceLayer/worker/ServiceMetaTypes.h"

#include "Common/BenchmarkException.h"
#include "ServiceLayer/testexec/ListUpdate.h"

#include <sysinf/properties_metatype.h>
#include <testfw/graphicscontext.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QMetaType>

#include <mutex>
#include <string>

void registerServiceMetaTypes()
{
    static std::once_flag once;
    // A second caller arriving meanwhile blocks until the first has registered everything.
    std::call_once(once, [] {
        qRegisterMetaType<std::string>("std::string");
        sysinf::registerPropertiesMetaType();
        qRegisterMetaType<tfw::Descriptor>("tfw::Descriptor");
        qRegisterMetaType<tfw::Result>("tfw::Result");
        qRegisterMetaType<ListUpdate>("ListUpdate");
        qRegisterMetaType<BenchmarkException>("BenchmarkException");
        qRegisterMetaType<tfw::TestItem>("tfw::TestItem");
        qRegisterMetaType<tfw::Configuration>("tfw::Configuration");
        // To Qt a pointer is a separate type, not covered by tfw::Descriptor above. Only the
        // address is copied, so the descriptor must outlive the slot's use of it.
        qRegisterMetaType<tfw::Descriptor*>("tfw::Descriptor*");
        qRegisterMetaType<GraphicsContext**>("GraphicsContext**");
    });
}
