#pragma once
// The crash reporter of both editions: reports nothing.

#include "Common/CrashReporter.h"

class NullCrashReporter : public CrashReporter {
public:
    void start() override {}
};
