/*
 * Gives each thread a current cancel flag, which a scope sets and restores, so deep code can stop
 * without being handed the flag.
 */
#include <qx/cancel.h>

namespace qx {

namespace {

thread_local const std::atomic<bool>* t_flag = nullptr;

} // namespace

CancelScope::CancelScope(const std::atomic<bool>& flag) : previous_(t_flag)
{
    t_flag = &flag;
}

CancelScope::~CancelScope()
{
    // Nested scopes must end innermost first.
    t_flag = previous_;
}

bool cancelRequested()
{
    return t_flag && t_flag->load(std::memory_order_relaxed);
}

bool cancelScopeOpen()
{
    return t_flag != nullptr;
}

void throwIfCancelled()
{
    if (cancelRequested())
        throw Cancelled();
}

} // namespace qx
