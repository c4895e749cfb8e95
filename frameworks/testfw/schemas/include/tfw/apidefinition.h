#pragma once
// API definitions, framebuffer configuration and graphics requirements
//.

#include <tfw/serializable.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

// One graphics or compute API and a version, e.g. OpenCL 1.2.
class ApiDefinition : public Serializable {
public:
    // API types are single bits so that sets of types combine into a mask.
    enum Type : int32_t {
        GL = 1,
        ES = 2,
        DX = 4,
        METAL = 8,
        CL = 16,
        RS = 32,
        CUDA = 64,
    };

    ApiDefinition() = default;
    ApiDefinition(int32_t type, int32_t major, int32_t minor) : type_(type), major_(major), minor_(minor) {}

    int32_t type() const { return type_; }
    int32_t major() const { return major_; }
    int32_t minor() const { return minor_; }
    void setType(int32_t type) { type_ = type; }
    void setMajor(int32_t major) { major_ = major; }
    void setMinor(int32_t minor) { minor_ = minor; }

    // JSON name of a type value ("GL", "ES", "DX", "METAL", "CL", "RS",
    // "CUDA"); empty for any value outside the table.
    static std::string typeName(int32_t type);
    // Type value of a JSON name (exact comparison); throws
    // std::runtime_error("Incorrect api type string") when none matches.
    static int32_t parseType(const std::string& name);
    // Display name of a type value ("OpenCL " ...), "Unknown API " outside the table.
    static std::string displayName(int32_t type);

    // Sets major and minor from the first two integers of the text (every
    // non-digit counts as a blank); an extraction that fails leaves its field
    // and the ones after it unchanged. The type is not touched.
    void parseVersion(const std::string& text);
    // Whether this definition satisfies `required` as a minimum.
    bool isAtLeast(const ApiDefinition& required) const;
    // Display text, e.g. "OpenCL 1.2".
    std::string toString() const;

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const ApiDefinition& o) const
    {
        return type_ == o.type_ && major_ == o.major_ && minor_ == o.minor_;
    }
    bool operator!=(const ApiDefinition& o) const { return !(*this == o); }

private:
    int32_t type_ = GL;
    int32_t major_ = -1;
    int32_t minor_ = -1;
};

// Framebuffer configuration that a test asks for.
class Config : public Serializable {
public:
    int32_t redSize() const { return red_size_; }
    int32_t greenSize() const { return green_size_; }
    int32_t blueSize() const { return blue_size_; }
    int32_t depthSize() const { return depth_size_; }
    int32_t alphaSize() const { return alpha_size_; }
    int32_t stencilSize() const { return stencil_size_; }
    int32_t samples() const { return samples_; }
    bool exact() const { return exact_; }
    void setRedSize(int32_t v) { red_size_ = v; }
    void setGreenSize(int32_t v) { green_size_ = v; }
    void setBlueSize(int32_t v) { blue_size_ = v; }
    void setDepthSize(int32_t v) { depth_size_ = v; }
    void setAlphaSize(int32_t v) { alpha_size_ = v; }
    void setStencilSize(int32_t v) { stencil_size_ = v; }
    void setSamples(int32_t v) { samples_ = v; }
    void setExact(bool v) { exact_ = v; }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Config& o) const;
    bool operator!=(const Config& o) const { return !(*this == o); }

private:
    int32_t red_size_ = 5;
    int32_t green_size_ = 6;
    int32_t blue_size_ = 5;
    int32_t depth_size_ = 16;
    int32_t alpha_size_ = -1;
    int32_t stencil_size_ = -1;
    int32_t samples_ = -1;
    bool exact_ = false;
};

// Graphics API versions, framebuffer configuration and full-screen flag.
class Graphics : public Serializable {
public:
    std::vector<ApiDefinition>& versions() { return versions_; }
    const std::vector<ApiDefinition>& versions() const { return versions_; }
    Config& config() { return config_; }
    const Config& config() const { return config_; }
    bool fullscreen() const { return fullscreen_; }
    void setFullscreen(bool v) { fullscreen_ = v; }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Graphics& o) const
    {
        return versions_ == o.versions_ && config_ == o.config_ && fullscreen_ == o.fullscreen_;
    }
    bool operator!=(const Graphics& o) const { return !(*this == o); }

private:
    std::vector<ApiDefinition> versions_;
    Config config_;
    bool fullscreen_ = false;
};

} // namespace tfw
