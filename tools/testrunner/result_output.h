#pragma once
// Keeps the process's standard output for the runner's own text (the result
// group JSON, the configuration list, the usage). Construction moves file
// descriptor 1 aside and points it at standard error, so that whatever else
// the process writes to standard output (the OpenCL loader's "[clew]" lines,
// a plug-in, its OpenCL implementation) reaches standard error and a caller
// can read standard output as one document: `testrunner ocl_selfcheck | jq`.
// write puts text on the standard output the process started with; the
// destructor points file descriptor 1 back at it. One per process, made
// before anything is printed.

#include <string>

namespace runner {

class ResultOutput {
public:
    ResultOutput();
    ~ResultOutput();
    ResultOutput(const ResultOutput&) = delete;
    ResultOutput& operator=(const ResultOutput&) = delete;

    // Writes the whole text; false when it could not be written.
    bool write(const std::string& text);

private:
    int fd_ = -1; // the original standard output, -1 when it could not be kept
};

} // namespace runner
