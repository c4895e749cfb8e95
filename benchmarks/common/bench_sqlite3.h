#pragma once
// The sqlite3 command-line program as the peer of the benchmarks that time
// the application's databases: the time of its statements without the time
// the program takes to start and open the file.

#include <string>
#include <vector>

namespace bench {

// Seconds of one run of the sqlite3 program (sqlite3 is its path or name)
// on file with the script at scriptPath as its input and its output
// discarded, the start included; false with the reason in error when it
// cannot be started or fails.
bool runSqlite3Script(const std::string& sqlite3, const std::string& file, const std::string& scriptPath,
                      double& seconds, std::string& error);

// Seconds of one execution of statement in sqlite3 on file, once per run:
// one process runs the statement count times, the same process with no
// statement is subtracted, and the difference is divided by count. The
// scripts are written into folder. Empty, with the reason in error, when
// sqlite3 fails.
std::vector<double> sqlite3StatementSeconds(const std::string& sqlite3, const std::string& file,
                                            const std::string& statement, int count, int runs,
                                            const std::string& folder, std::string& error);

} // namespace bench
