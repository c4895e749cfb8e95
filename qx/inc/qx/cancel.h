#pragma once
// Cancellation at a test's step boundaries.
//
// The application cancels a test from its GUI thread at any moment; the test
// runs on the worker thread and stops at its next step: between program
// builds, scene load stages, tuning rounds, frames. TestBaseCL opens a
// CancelScope over the test's own steps (appInitialize, appRun), and the
// framework's long steps (every program build among them) call
// throwIfCancelled, so a test's own loops need the same one call at most.
//
// The scope is per thread: only the thread that runs the test's steps sees
// the test's flag. Without an open scope nothing is ever cancelled.

#include <atomic>

namespace qx {

// Thrown by throwIfCancelled. Not a std::exception on purpose: handlers that
// turn errors into texts or FAILED results let it pass, and TestBaseCL ends
// the test as CANCELLED.
struct Cancelled {
    static const char* text() { return "Test cancelled"; }
};

// Makes flag this thread's cancellation flag until the scope ends (scopes
// nest; the outer flag returns). The flag must outlive the scope.
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>& flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether the flag of this thread's open scope is set.
bool cancelRequested();
// Whether this thread runs inside a cancel scope.
bool cancelScopeOpen();
// Throws Cancelled when cancelRequested().
void throwIfCancelled();

} // namespace qx
