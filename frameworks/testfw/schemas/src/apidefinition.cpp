/*
 * Converts API versions, colour, depth and stencil sizes and graphics settings to JSON and back,
 * and decides whether one API version satisfies another. ApiDefinition takes its names from one
 * table that serves lookup, parsing and display. Graphics holds a list of such definitions plus
 * one Config and leaves their members to them. A bad API type makes reading throw, while missing
 * numbers and flags fall back to defaults. Nothing is reset beforehand, so whatever a reader skips
 * keeps its former value.
 */
#include <tfw/apidefinition.h>
#include <tfw/readers.h>

#include <locale>
#include <sstream>
#include <stdexcept>

namespace tfw {

namespace {

struct ApiTypeEntry {
    int32_t value;
    const char* jsonName;
    const char* displayName;
};

// One row per API type, searched by value or by name. A type without a row gets an empty JSON
// name, which parseType refuses. Display names end in a blank because toString appends the version
// directly.
const ApiTypeEntry kApiTypes[] = {
    {ApiDefinition::GL, "GL", "OpenGL "},   {ApiDefinition::ES, "ES", "OpenGL ES "},
    {ApiDefinition::DX, "DX", "DirectX "},  {ApiDefinition::METAL, "METAL", "Metal "},
    {ApiDefinition::CL, "CL", "OpenCL "},   {ApiDefinition::RS, "RS", "RenderScript "},
    {ApiDefinition::CUDA, "CUDA", "CUDA "},
};

} // namespace

std::string ApiDefinition::typeName(int32_t type)
{
    for (const auto& e : kApiTypes)
        if (e.value == type)
            return e.jsonName;
    return std::string();
}

int32_t ApiDefinition::parseType(const std::string& name)
{
    for (const auto& e : kApiTypes)
        if (name == e.jsonName)
            return e.value;
    throw std::runtime_error("Incorrect api type string");
}

std::string ApiDefinition::displayName(int32_t type)
{
    for (const auto& e : kApiTypes)
        if (e.value == type)
            return e.displayName;
    return "Unknown API ";
}

// Takes the first two runs of digits from free text: in "OpenGL ES 3.2" all else turns into
// blanks, leaving major 3 and minor 2. With "4" only the major changes. Text without digits, or a
// first run too large for int32_t, changes neither.
void ApiDefinition::parseVersion(const std::string& text)
{
    std::string digits = text;
    for (char& c : digits)
        if (c < '0' || c > '9')
            c = ' ';
    std::istringstream in(digits);
    // A global locale that groups digits with a blank could take "3 1" for one number; the classic
    // locale has no grouping.
    in.imbue(std::locale::classic());
    // A failed extraction would store 0 (or the clamped value on overflow), so
    // read into temporaries and assign only what was read.
    int32_t value = 0;
    if (!(in >> value))
        return;
    major_ = value;
    if (!(in >> value))
        return;
    minor_ = value;
}

bool ApiDefinition::isAtLeast(const ApiDefinition& required) const
{
    // Different types do not compare, so ES 3.1 does not satisfy GL 3.0. Within a type the major
    // decides first: 4.0 satisfies 3.2 although its minor is lower.
    if (type_ != required.type_)
        return false;
    if (major_ < required.major_)
        return false;
    if (major_ > required.major_)
        return true;
    return minor_ >= required.minor_;
}

std::string ApiDefinition::toString() const
{
    return displayName(type_) + std::to_string(major_) + "." + std::to_string(minor_);
}

void ApiDefinition::fromJson(const zo::JsonValue& value)
{
    const zo::JsonValue& type = value["type"];
    if (!type.isString())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("type"));
    // parseType throws before anything is assigned, so a bad type leaves the record as it was. A
    // missing version part becomes -1.
    type_ = parseType(type.string());
    major_ = detail::toInt32(value["major"].numberD(-1));
    minor_ = detail::toInt32(value["minor"].numberD(-1));
}

zo::JsonValue ApiDefinition::toJson() const
{
    zo::JsonValue v;
    v["type"] = typeName(type_);
    v["major"] = static_cast<int>(major_);
    v["minor"] = static_cast<int>(minor_);
    return v;
}

bool Config::operator==(const Config& o) const
{
    return red_size_ == o.red_size_ && green_size_ == o.green_size_ && blue_size_ == o.blue_size_ &&
           depth_size_ == o.depth_size_ && alpha_size_ == o.alpha_size_ && stencil_size_ == o.stencil_size_ &&
           samples_ == o.samples_ && exact_ == o.exact_;
}

void Config::fromJson(const zo::JsonValue& value)
{
    red_size_ = detail::toInt32(value["red_size"].numberD(5));
    green_size_ = detail::toInt32(value["green_size"].numberD(6));
    blue_size_ = detail::toInt32(value["blue_size"].numberD(5));
    depth_size_ = detail::toInt32(value["depth_size"].numberD(16));
    alpha_size_ = detail::toInt32(value["alpha_size"].numberD(-1));
    samples_ = detail::toInt32(value["samples"].numberD(-1));
    stencil_size_ = detail::toInt32(value["stencil_size"].numberD(-1));
    exact_ = value["exact"].booleanD(false);
}

zo::JsonValue Config::toJson() const
{
    zo::JsonValue v;
    v["red_size"] = static_cast<int>(red_size_);
    v["green_size"] = static_cast<int>(green_size_);
    v["blue_size"] = static_cast<int>(blue_size_);
    v["depth_size"] = static_cast<int>(depth_size_);
    v["alpha_size"] = static_cast<int>(alpha_size_);
    v["samples"] = static_cast<int>(samples_);
    v["stencil_size"] = static_cast<int>(stencil_size_);
    v["exact"] = exact_;
    return v;
}

void Graphics::fromJson(const zo::JsonValue& value)
{
    const zo::JsonValue& versions = value["versions"];
    if (versions.isNull() || !versions.isArray()) {
        versions_.clear();
    } else {
        // Resized first: a failure part-way keeps the new length, the
        // elements before the failing one read.
        versions_.resize(versions.size());
        for (size_t i = 0; i < versions.size(); ++i)
            versions_[i].fromJson(versions[i]);
    }
    // An absent or null config keeps the current one, whereas an empty object resets it to the
    // defaults in Config::fromJson.
    const zo::JsonValue& config = value["config"];
    if (!config.isNull())
        config_.fromJson(config);
    fullscreen_ = value["fullscreen"].booleanD(false);
}

zo::JsonValue Graphics::toJson() const
{
    zo::JsonValue v;
    zo::JsonValue& versions = v["versions"];
    versions.resize(versions_.size());
    for (size_t i = 0; i < versions_.size(); ++i)
        versions[i] = versions_[i].toJson();
    v["config"] = config_.toJson();
    v["fullscreen"] = fullscreen_;
    return v;
}

} // namespace tfw
