#pragma once
// Opening one device of a configuration for a test: the context chosen by
// its index and a new in-order queue on its first device, with the given
// properties (CL_QUEUE_PROFILING_ENABLE also turns the queue's timeline on).
// An index past the end of the list throws Exception "ERROR_NO_CONTEXT",
// the text the test base reports as the test's error.

#include <qx/cl/configs.h>

#include <cstdint>
#include <memory>

namespace qx {
namespace cl {

class CommandQueue;
class Context;

struct OpenedDevice {
    Context* context = nullptr; // not owned: the configuration's list owns it
    std::unique_ptr<CommandQueue> queue;
};

OpenedDevice openDevice(std::uint32_t index, const ContextList& contexts,
                        cl_command_queue_properties properties = 0);

} // namespace cl
} // namespace qx
