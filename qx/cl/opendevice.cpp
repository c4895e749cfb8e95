/*
 * Picks a context by index and creates a command queue on the first device of that context,
 * returning both together; an index past the end of the list throws before anything is created.
 */
#include <qx/cl/opendevice.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>

namespace qx {
namespace cl {

OpenedDevice openDevice(std::uint32_t index, const ContextList& contexts, cl_command_queue_properties properties)
{
    if (index >= contexts.size())
        throw Exception("ERROR_NO_CONTEXT", QX_SOURCE_FILE, __LINE__);
    OpenedDevice opened;
    opened.context = contexts[index];
    opened.queue.reset(new CommandQueue(opened.context, opened.context->devices.at(0), properties));
    // Derived from the requested property bits, so the flag agrees with how the queue was created.
    opened.queue->profiling = (properties & CL_QUEUE_PROFILING_ENABLE) != 0;
    return opened;
}

} // namespace cl
} // namespace qx
