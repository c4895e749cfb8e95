#pragma once
// Turns a system-information store into the sections of the information
// page and its two detail lists (OpenGL features, OpenCL platforms). All
// texts are UTF-8; numbers are written independently of the user's locale.

#include <sysinf/properties.h>

#include <string>
#include <vector>

namespace sysinf {

struct PropertyFeature {
    std::string name;
    bool supported = false;
};

// One section: title, value line, detail line (empty means no line) and
// optional feature marks.
class FormattedDeviceInfo {
public:
    void setTitle(const std::string& title) { title_ = title; }
    void setValue(const std::string& value) { value_ = value; }
    void setDetail(const std::string& detail) { detail_ = detail; }
    void addFeature(const std::string& name, bool supported) { features_.push_back({name, supported}); }

    const std::string& title() const { return title_; }
    const std::string& value() const { return value_; }
    const std::string& detail() const { return detail_; }
    const std::vector<PropertyFeature>& features() const { return features_; }

private:
    std::string title_;
    std::string value_;
    std::string detail_;
    std::vector<PropertyFeature> features_;
};

struct GLInfo {
    std::string name;
    std::string value;
};

struct CLInfo {
    std::string name;
    std::string value;
};

struct CLDevice {
    std::string name;
    std::vector<CLInfo> infos;
};

struct CLPlatform {
    std::string name;
    std::vector<CLDevice> devices;
};

// Words for core counts 1 to 20.
extern const char* const multiplicityWords[20];

// Reads a store it does not own; the store must outlive the formatter.
class DeviceInfoFormatter {
public:
    explicit DeviceInfoFormatter(const Properties* store) : store_(store) {}

    std::vector<FormattedDeviceInfo> formattedDeviceInfo() const;
    std::vector<GLInfo> glFeatures() const;
    std::vector<CLPlatform> clPlatforms() const;

    // When group + "/major" (or "/minor") is present, its text becomes the
    // section's value (or detail) and the result is true.
    bool addMajorLine(FormattedDeviceInfo& section, const std::string& group) const;
    bool addMinorLine(FormattedDeviceInfo& section, const std::string& group) const;
    // The same for group/<index>/major (or minor).
    bool addIndexedMajorLine(FormattedDeviceInfo& section, const std::string& group, int index) const;
    bool addIndexedMinorLine(FormattedDeviceInfo& section, const std::string& group, int index) const;

    // The common name of a resolution ("VGA", "FHD"), or the empty text.
    static std::string resolutionName(int width, int height);

private:
    const Properties* store_;
};

} // namespace sysinf
