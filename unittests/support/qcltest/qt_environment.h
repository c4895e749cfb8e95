#pragma once
// A QCoreApplication for a whole test program (Qt's SQL drivers and standard
// folders need one). Register it once per program:
//   ::testing::AddGlobalTestEnvironment(new qcltest::QtCoreEnvironment("name"));
// qt_widgets_environment.h gives the QApplication of widget tests.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

namespace qcltest {

// Creates an App (QCoreApplication or a class derived from it) for the
// program's lifetime, unless one exists; prepare() runs just before.
template <typename App> class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(std::string programName) : name_(std::move(programName)) {}

    void SetUp() override
    {
        prepare();
        argv_[0] = name_.data();
        argv_[1] = nullptr;
        if (!QCoreApplication::instance())
            app_ = new App(argc_, argv_);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

protected:
    virtual void prepare() {}

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    App* app_ = nullptr;
};

class QtCoreEnvironment : public QtApplicationEnvironment<QCoreApplication> {
public:
    using QtApplicationEnvironment::QtApplicationEnvironment;
};

} // namespace qcltest
