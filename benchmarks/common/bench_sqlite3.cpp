/*
 * Times the sqlite3 program on script files and derives the cost of one statement by difference.
 * Each run times a script without the statement and one that repeats it, so the start of the
 * process and the opening of the file cancel out.
 */
#include "bench_sqlite3.h"

#include "bench_process.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace bench {

bool runSqlite3Script(const std::string& sqlite3, const std::string& file, const std::string& scriptPath,
                      double& seconds, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    std::string startError;
    const int status = runProgram({sqlite3, "-batch", file}, scriptPath, true, &startError);
    // A status of -1 can also mean an abnormal end, so the message is what tells a failed start
    // apart.
    if (!startError.empty()) {
        error = startError;
        return false;
    }
    // Taken before the status is judged, so seconds is set even when the script failed.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        error = sqlite3 + " failed on " + scriptPath;
        return false;
    }
    return true;
}

std::vector<double> sqlite3StatementSeconds(const std::string& sqlite3, const std::string& file,
                                            const std::string& statement, int count, int runs,
                                            const std::string& folder, std::string& error)
{
    const std::string emptyPath = folder + "/statement-none.sql";
    const std::string fullPath = folder + "/statement-repeated.sql";
    {
        // Both scripts begin with the same line, so its cost cancels too. Both streams are closed
        // by the end of this block, which flushes the files before sqlite3 reads them.
        std::ofstream(emptyPath, std::ios::binary) << ".output /dev/null\n";
        std::ofstream full(fullPath, std::ios::binary);
        full << ".output /dev/null\n";
        for (int i = 0; i < count; ++i)
            full << statement << "\n";
    }
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
        double empty = 0.0, full = 0.0;
        // One failure discards the samples already taken, so an empty result signals the error.
        if (!runSqlite3Script(sqlite3, file, emptyPath, empty, error) ||
            !runSqlite3Script(sqlite3, file, fullPath, full, error))
            return {};
        // With 0.110 s full, 0.010 s empty and a count of 5, one statement takes 0.020 s. Noise
        // can make the empty run the slower one, which max turns into 0. count is the divisor and
        // must be above 0.
        seconds.push_back(std::max(0.0, full - empty) / count);
    }
    return seconds;
}

} // namespace bench
