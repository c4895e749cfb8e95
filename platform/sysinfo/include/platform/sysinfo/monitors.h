#pragma once
// The monitors of the machine: the display server's monitors (RandR on a
// connection of its own) or the connected connectors of /sys/class/drm.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MonitorInfo {
    std::string connector; // output or connector name ("eDP-1"); may be empty
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    std::vector<uint8_t> edid; // given by the display server, when it has one
};

class MonitorSource {
public:
    virtual ~MonitorSource();
    virtual std::vector<MonitorInfo> monitors() const = 0;
};

// The connected and enabled connectors of root/sys/class/drm, in name order,
// each as large as its first (preferred) mode.
class DrmMonitorSource : public MonitorSource {
public:
    explicit DrmMonitorSource(std::string root);
    std::vector<MonitorInfo> monitors() const override;

private:
    std::string root_;
};

// The active monitors of the X display named by DISPLAY, on a connection
// opened and closed for each call.
class RandrMonitorSource : public MonitorSource {
public:
    // False when no display can be opened; the list is then empty.
    bool list(std::vector<MonitorInfo>& out) const;
    std::vector<MonitorInfo> monitors() const override;
};

// The display server's monitors when the root is the running machine's and a
// display can be opened; otherwise the DRM connectors below the root.
class SystemMonitorSource : public MonitorSource {
public:
    explicit SystemMonitorSource(std::string root);
    std::vector<MonitorInfo> monitors() const override;

private:
    std::string root_;
};

} // namespace platform
