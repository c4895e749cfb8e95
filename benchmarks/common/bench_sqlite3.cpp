#include "bench_sqlite3.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

extern char** environ;

namespace bench {

bool runSqlite3Script(const std::string& sqlite3, const std::string& file, const std::string& scriptPath,
                      double& seconds, std::string& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, scriptPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {sqlite3, "-batch", file};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, sqlite3.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot start " + sqlite3 + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
        std::ofstream(emptyPath, std::ios::binary) << ".output /dev/null\n";
        std::ofstream full(fullPath, std::ios::binary);
        full << ".output /dev/null\n";
        for (int i = 0; i < count; ++i)
            full << statement << "\n";
    }
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
        double empty = 0.0, full = 0.0;
        if (!runSqlite3Script(sqlite3, file, emptyPath, empty, error) ||
            !runSqlite3Script(sqlite3, file, fullPath, full, error))
            return {};
        seconds.push_back(std::max(0.0, full - empty) / count);
    }
    return seconds;
}

} // namespace bench
