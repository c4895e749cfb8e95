#pragma once
// Counts the heap allocations of this test program (global operator new is
// replaced in rhx_alloc_count.cpp), so tests can prove that a per-frame
// operation allocates nothing.

#include <cstddef>

namespace rhxtest {

std::size_t AllocationCount();

} // namespace rhxtest
