/*
 * Starts a program with posix_spawnp, redirecting its streams through file actions, and blocks
 * until it has ended.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace bench {

int runProgram(const std::vector<std::string>& argv, const std::string& inputPath, bool quiet,
               std::string* error)
{
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the call; the cast only satisfies the
    // parameter type of posix_spawnp.
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!inputPath.empty())
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        if (error)
            *error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends; it is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench
