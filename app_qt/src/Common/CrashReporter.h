#pragma once
// Gateway to a crash reporter. The order of the virtual operations is fixed.

class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    virtual void start() = 0;
};
