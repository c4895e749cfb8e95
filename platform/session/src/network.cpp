/*
 * Reports whether some interface other than loopback has the operstate "up"; an unreadable state
 * or another text such as "unknown" does not count.
 */
#include <platform/session/network.h>

#include <platform/sysfs_text.h>

namespace platform {

bool anyNetworkInterfaceUp(const std::string& root)
{
    for (const std::string& name : sysfs::listFolder(root)) {
        if (name == "lo")
            continue;
        std::string state;
        if (sysfs::readText(root + "/" + name + "/operstate", state) && state == "up")
            return true;
    }
    return false;
}

} // namespace platform
