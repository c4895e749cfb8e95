#pragma once
// The test interface shared by the application and every test plug-in.
//
// The application drives a test only through the virtual table of
// tfw::TestBase and writes one byte of it directly (cancel() is compiled into
// the application), so the order of the virtual operations and the field
// layout below are part of the plug-in contract. The static_asserts at the
// end pin the layout; change nothing here without rebuilding both sides.
//
// A plug-in exports one factory, with C linkage, named "create_test_" + its
// test id, returning TestFactoryResult by value (TFW_DEFINE_TEST_FACTORY).

#include <testfw/graphicscontext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tfw {

// The interface version that every factory returns.
constexpr std::int32_t kTestApiVersion = 5;
// The factory of a test is kFactoryPrefix + the descriptor's factory method.
constexpr const char* kFactoryPrefix = "create_test_";

class TestBase {
public:
    TestBase() = default;
    TestBase(const TestBase&) = delete;
    TestBase& operator=(const TestBase&) = delete;

    // Virtual operations, in the order of the virtual table.
    virtual ~TestBase() {}
    virtual const std::string& config() const { return config_; }
    virtual void setConfig(const std::string& config) { config_ = config; }
    virtual bool init() { return true; }
    virtual GraphicsContext* graphicsContext() const { return graphicsContext_; }
    virtual void setGraphicsContext(GraphicsContext* context) { graphicsContext_ = context; }
    virtual void run() = 0;
    virtual bool reservedBoolFalse() const { return false; }
    // The result group as JSON text; called after init or run returned.
    virtual std::string result() = 0;
    virtual std::string reservedString() const { return std::string(); }
    virtual bool reservedBoolTrue() const { return true; }
    virtual void setReservedFlag(bool flag) { reservedFlag_ = flag; }
    virtual bool reservedFlag() const { return reservedFlag_; }
    virtual void setTestId(const char* id) { testId_ = id ? id : ""; }
    virtual const std::string& testId() const { return testId_; }
    // Fraction of the run done, 0 to 1; may be called from another thread.
    virtual float progress() { return 0.0f; }
    virtual void setReservedPointerA(void* pointer) { reservedPointerA_ = pointer; }
    virtual void setReservedPointerC(void* pointer) { reservedPointerC_ = pointer; }
    virtual void* reservedPointerC() const { return reservedPointerC_; }
    virtual void setReservedPointerB(void* pointer) { reservedPointerB_ = pointer; }
    // Called by cancel() after the flag is set.
    virtual void onCancel() {}

    // Compiled into each side: the flag's position is fixed by the contract.
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    void cancel()
    {
        cancelled_.store(true, std::memory_order_relaxed);
        onCancel();
    }

protected:
    GraphicsContext* graphicsContext_ = nullptr; // borrowed from the application
    void* reservedPointerA_ = nullptr;
    void* reservedPointerB_ = nullptr;
    std::atomic<bool> cancelled_{false};
    bool reservedFlag_ = true;
    std::string testId_;
    std::string config_;
    void* reservedPointerC_ = nullptr;

    friend struct TestBaseLayout;
};

// Byte positions of the fields, for the checks below.
struct TestBaseLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr std::size_t graphicsContext = offsetof(TestBase, graphicsContext_);
    static constexpr std::size_t reservedPointerA = offsetof(TestBase, reservedPointerA_);
    static constexpr std::size_t reservedPointerB = offsetof(TestBase, reservedPointerB_);
    static constexpr std::size_t cancelled = offsetof(TestBase, cancelled_);
    static constexpr std::size_t reservedFlag = offsetof(TestBase, reservedFlag_);
    static constexpr std::size_t testId = offsetof(TestBase, testId_);
    static constexpr std::size_t config = offsetof(TestBase, config_);
    static constexpr std::size_t reservedPointerC = offsetof(TestBase, reservedPointerC_);
#pragma GCC diagnostic pop
};

static_assert(sizeof(void*) == 8, "the plug-in contract is defined for 64-bit builds");
static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
              "the cancelled flag is one lock-free byte");
static_assert(TestBaseLayout::graphicsContext == 8, "graphicsContext_ follows the virtual-table pointer");
static_assert(TestBaseLayout::reservedPointerA == 16, "layout of tfw::TestBase");
static_assert(TestBaseLayout::reservedPointerB == 24, "layout of tfw::TestBase");
static_assert(TestBaseLayout::cancelled == 32, "the application writes cancelled_ at byte 32");
static_assert(TestBaseLayout::reservedFlag == 33, "layout of tfw::TestBase");
static_assert(TestBaseLayout::testId == 40, "layout of tfw::TestBase");
static_assert(TestBaseLayout::config == 40 + sizeof(std::string), "layout of tfw::TestBase");
static_assert(TestBaseLayout::reservedPointerC == 40 + 2 * sizeof(std::string), "layout of tfw::TestBase");
static_assert(sizeof(TestBase) == 48 + 2 * sizeof(std::string), "layout of tfw::TestBase");

} // namespace tfw

// What a factory returns: the new test, owned by the caller from then on, and
// the interface version (tfw::kTestApiVersion).
struct TestFactoryResult {
    tfw::TestBase* test;
    std::int32_t apiVersion;
};
static_assert(sizeof(TestFactoryResult) == 16 && offsetof(TestFactoryResult, apiVersion) == 8,
              "layout of TestFactoryResult");

using TestFactoryFunction = TestFactoryResult (*)();

// Exported with C linkage and default visibility from a plug-in built with
// hidden symbols.
#define TFW_FACTORY_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the factory create_test_<testId>: allocates the test with the
// expression makeTest, gives it its id and returns it with version 5.
// testId may itself be a macro.
#define TFW_DEFINE_TEST_FACTORY(testId, makeTest) TFW_DEFINE_TEST_FACTORY_EXPANDED(testId, makeTest)
#define TFW_DEFINE_TEST_FACTORY_EXPANDED(testId, makeTest)                                                   \
    TFW_FACTORY_EXPORT TestFactoryResult create_test_##testId()                                              \
    {                                                                                                        \
        tfw::TestBase* test = (makeTest);                                                                    \
        test->setTestId(#testId);                                                                            \
        return TestFactoryResult{test, tfw::kTestApiVersion};                                                \
    }
