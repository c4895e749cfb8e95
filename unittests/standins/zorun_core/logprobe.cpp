// A separately loaded module that logs through the runtime library and
// notes unfinished work in it, as a plug-in does.
#include <zo/log.h>
#include <zo/unfinished.h>

extern "C" __attribute__((visibility("default"))) void logprobe_write(const char* text)
{
    zo::log::Logger::log(zo::log::kWarning, text);
}

// Notes a piece of unfinished work in the runtime library's register; its
// ticket.
extern "C" __attribute__((visibility("default"))) unsigned long long logprobe_begin_work(const char* what)
{
    return zo::UnfinishedWork::instance().begin(what);
}
