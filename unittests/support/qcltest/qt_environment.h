#pragma once
// A QCoreApplication for a whole test program (Qt's SQL drivers and standard
// folders need one). Register it once per program:
//   ::testing::AddGlobalTestEnvironment(new qcltest::QtCoreEnvironment("name"));

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

namespace qcltest {

class QtCoreEnvironment : public ::testing::Environment {
public:
    explicit QtCoreEnvironment(std::string programName) : name_(std::move(programName)) {}

    void SetUp() override
    {
        argv_[0] = name_.data();
        argv_[1] = nullptr;
        if (!QCoreApplication::instance())
            app_ = new QCoreApplication(argc_, argv_);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    QCoreApplication* app_ = nullptr;
};

} // namespace qcltest
