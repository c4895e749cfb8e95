/*
 * Loops over write() until the whole text is out; an empty text succeeds without a call, and a
 * failure can leave a part written.
 */
#include "platform/fd_write.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace platform {

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace platform
