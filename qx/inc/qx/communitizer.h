#pragma once
// The result-service session around a networked test. Communitizer<T>
// derives from the test class T (a qx::TestBaseCL), adds no data and
// overrides the destructor, init and run: init opens a test session with the
// result service before the test initialises, and the result group goes to
// the service after run, or after an init that failed. Without the service a
// networked test yields no valid result: its results become FAILED with
// "NETWORK_ERROR".
//
// A test whose session cannot be opened reports one FAILED "NETWORK_ERROR"
// result carrying its test id, so the application always learns which test
// failed and why.
//
// Header-only: the application and the networked plug-ins compile it; both
// reach the one process-wide wirebox::Services.

#include <wirebox/services.h>
#include <zo/log.h>

#include <string>
#include <utility>

template <class T> class Communitizer : public T {
public:
    template <class... Args> explicit Communitizer(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~Communitizer() override {}

    bool init() override
    {
        wirebox::Services& services = wirebox::Services::instance();
        if (!services.initialized() || !services.testBegin(this->config()).good()) {
            this->failUnstarted("NETWORK_ERROR");
            return false;
        }
        if (T::init())
            return true;
        zo::log::Logger::log(zo::log::kInfo, "COMMUNITIZER POST INIT");
        if (!services.endTest(T::result()).good())
            this->failAll("NETWORK_ERROR");
        return false;
    }

    void run() override
    {
        T::run();
        zo::log::Logger::log(zo::log::kInfo, "COMMUNITIZER POST RUN");
        wirebox::Services& services = wirebox::Services::instance();
        if (!services.initialized()) {
            this->failAll("NETWORK_ERROR");
            return;
        }
        if (!services.endTest(T::result()).good())
            this->failAll("NETWORK_ERROR");
    }
};
