#include "result_output.h"

#include <platform/fd_write.h>

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace runner {

ResultOutput::ResultOutput()
{
    std::cout.flush();
    std::fflush(stdout);
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // Without a copy of standard output the text stays where it was.
    if (fd_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ResultOutput::~ResultOutput()
{
    if (fd_ < 0)
        return;
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(fd_, STDOUT_FILENO);
    ::close(fd_);
}

bool ResultOutput::write(const std::string& text)
{
    return platform::writeAll(fd_ >= 0 ? fd_ : STDOUT_FILENO, text);
}

} // namespace runner
