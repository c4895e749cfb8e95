/*
 * Replaces the program's global operator new and delete with malloc and free, raising an atomic
 * counter on each request. Array new goes through the single-object form, so an array counts once.
 */
#include "rhx_alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_allocations{0};

} // namespace

namespace rhxtest {

std::size_t AllocationCount()
{
    return g_allocations.load();
}

} // namespace rhxtest

void* operator new(std::size_t size)
{
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
