#pragma once
// Gateway to the test plug-ins: creates, runs and cancels one test at a time.
// The order of the virtual operations is fixed.

#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <string>

class GraphicsContext;

class TestRunner {
public:
    virtual ~TestRunner() = default;

    // Loads every test plug-in of this build configuration found in the folder.
    virtual void loadPlugins(const std::string& folder) = 0;
    // Creates and initialises the test of the descriptor; the graphics context
    // is borrowed. Throws BenchmarkException ("STATUS_CANNOT_CREATE_TEST").
    virtual void createTest(const tfw::Descriptor& descriptor, GraphicsContext* context) = 0;
    // The loaded test's progress.
    virtual float progress() = 0;
    // Runs the loaded test to its end.
    virtual void run() = 0;
    // Asks the running test to stop; called from the GUI thread.
    virtual void cancel() = 0;
    // The result of the last test: after createTest never without a result
    // (a test that reports none is stored as one FAILED result of it).
    virtual tfw::ResultGroup resultGroup() = 0;
    // Deletes the test of the last createTest, on the calling thread (the
    // worker) with its graphics context current, and releases the context;
    // the result group stays. A cancel that came before it is forgotten; one
    // that comes after it reaches the next test as soon as createTest has
    // made it. Also called when no test is held. Never throws.
    virtual void releaseTest() = 0;
    // Whether a loaded plug-in provides the descriptor's test (its factory
    // is found); never throws. A listed test that none provides is shown as
    // not available in this build and never run.
    virtual bool providesTest(const tfw::Descriptor& descriptor) = 0;
};
