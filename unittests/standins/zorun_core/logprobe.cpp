// A separately loaded module that logs through the runtime library, as a
// plug-in does.
#include <zo/log.h>

extern "C" __attribute__((visibility("default"))) void logprobe_write(const char* text)
{
    zo::log::Logger::log(zo::log::kWarning, text);
}
