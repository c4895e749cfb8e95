#pragma once
// A peer that is a command-line program (sqlite3, curl, md5sum), run to its
// end from a benchmark: no shell and no deadline; the caller times the call.

#include <string>
#include <vector>

namespace bench {

// Runs argv (argv[0] is looked up in PATH when it has no "/") and waits for
// it to end. Standard input comes from inputPath when it is not empty;
// standard output is discarded when quiet. Returns the exit status, -1 when
// the program did not exit normally or could not be started; in the latter
// case error (when given) says why.
int runProgram(const std::vector<std::string>& argv, const std::string& inputPath, bool quiet,
               std::string* error = nullptr);

} // namespace bench
