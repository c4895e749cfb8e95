#pragma once
// The crash reporter of both editions: reports nothing.

#include "ServiceLayer/CrashReporter.h"

class NullCrashReporter : public CrashReporter {
public:
    void start() override {}
};
