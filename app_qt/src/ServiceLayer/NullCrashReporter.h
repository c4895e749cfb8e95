#pragma once
// The crash reporter of both editions: reports nothing.

#include "ServiceLayer/CrashReporter.h"

class NullCrashReporter : public CrashReporter {
public:
    ~NullCrashReporter() override;

    void start() override;
};
