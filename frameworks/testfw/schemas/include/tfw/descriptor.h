#pragma once
// Compute options, environment, descriptor and descriptor list
//.

#include <tfw/apidefinition.h>
#include <tfw/serializable.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

// Compute API type and device-configuration index, with the run options.
class Compute : public Serializable {
public:
    enum Type : int32_t {
        UNSET = 0,
        CL = 1,
        CS = 2,
        CU = 3,
        MTL = 4,
        RS = 5,
    };

    Type type() const { return type_; }
    int32_t configIndex() const { return config_index_; }
    int32_t iterCount() const { return iter_count_; }
    bool dump() const { return dump_; }
    bool warmup() const { return warmup_; }
    bool fastmath() const { return fastmath_; }
    bool verify() const { return verify_; }
    float verifyEps() const { return verifyEps_; }
    void setType(Type v) { type_ = v; }
    void setConfigIndex(int32_t v) { config_index_ = v; }
    void setIterCount(int32_t v) { iter_count_ = v; }
    void setDump(bool v) { dump_ = v; }
    void setWarmup(bool v) { warmup_ = v; }
    void setFastmath(bool v) { fastmath_ = v; }
    void setVerify(bool v) { verify_ = v; }
    void setVerifyEps(float v) { verifyEps_ = v; }

    // JSON name of a type ("UNSET", "CL", "CS", "CU", "MTL", "RS"); empty
    // outside the enumeration.
    static std::string typeName(int32_t type);

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Compute& o) const;
    bool operator!=(const Compute& o) const { return !(*this == o); }

private:
    Type type_ = UNSET;
    int32_t config_index_ = 0;
    int32_t iter_count_ = -1;
    bool dump_ = false;
    bool warmup_ = true;
    bool fastmath_ = true;
    bool verify_ = false;
    float verifyEps_ = 0.0f;
};

// The run environment of a test.
class Environment : public Serializable {
public:
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const std::string& readPath() const { return read_path_; }
    const std::string& writePath() const { return write_path_; }
    const std::string& locale() const { return locale_; }
    void setWidth(int32_t v) { width_ = v; }
    void setHeight(int32_t v) { height_ = v; }
    void setReadPath(const std::string& v) { read_path_ = v; }
    void setWritePath(const std::string& v) { write_path_ = v; }
    void setLocale(const std::string& v) { locale_ = v; }
    Graphics& graphics() { return graphics_; }
    const Graphics& graphics() const { return graphics_; }
    Compute& compute() { return compute_; }
    const Compute& compute() const { return compute_; }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Environment& o) const;
    bool operator!=(const Environment& o) const { return !(*this == o); }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::string read_path_;
    std::string write_path_;
    Graphics graphics_;
    Compute compute_;
    std::string locale_;
};

// A test's descriptor: which factory creates the test and how it runs.
class Descriptor : public Serializable {
public:
    int32_t version() const { return version_; }
    const std::string& testId() const { return test_id_; }
    const std::string& factoryMethod() const { return factory_method_; }
    const std::string& jclass() const { return jclass_; }
    const std::string& dataPrefix() const { return data_prefix_; }
    const std::vector<std::string>& preloadLibs() const { return preload_libs_; }
    Environment& env() { return env_; }
    const Environment& env() const { return env_; }
    const zo::JsonValue& rawConfig() const { return raw_config_; }

    void setVersion(int32_t v) { version_ = v; }
    void setTestId(const std::string& v) { test_id_ = v; }
    void setFactoryMethod(const std::string& v) { factory_method_ = v; }
    void setJclass(const std::string& v) { jclass_ = v; }
    void setDataPrefix(const std::string& v) { data_prefix_ = v; }
    void setPreloadLibs(const std::vector<std::string>& v) { preload_libs_ = v; } // replaces the list
    void setRawConfig(const zo::JsonValue& v) { raw_config_ = v; }

    // raw_config accessors: the typed readers of <tfw/readers.h> on raw_config.
    bool hasRawConfig(const std::string& key) const; // member present and not null
    double rawConfigNumber(const std::string& key) const;
    double rawConfigNumber(const std::string& key, double defaultValue) const;
    bool rawConfigBool(const std::string& key) const;
    bool rawConfigBool(const std::string& key, bool defaultValue) const;
    std::string rawConfigString(const std::string& key) const;
    std::string rawConfigString(const std::string& key, const std::string& defaultValue) const;
    std::vector<double> rawConfigNumberArray(const std::string& key) const;
    std::vector<bool> rawConfigBoolArray(const std::string& key) const;
    std::vector<std::string> rawConfigStringArray(const std::string& key) const;

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Descriptor& o) const;
    bool operator!=(const Descriptor& o) const { return !(*this == o); }

private:
    int32_t version_ = 1;
    std::string test_id_;
    std::string factory_method_;
    std::string jclass_;
    Environment env_;
    zo::JsonValue raw_config_;
    std::string data_prefix_;
    std::vector<std::string> preload_libs_;
};

// A list of descriptors; its JSON form is a bare array (an empty list is
// written as null).
class DescriptorList : public Serializable {
public:
    std::vector<Descriptor>& descriptors() { return descriptors_; }
    const std::vector<Descriptor>& descriptors() const { return descriptors_; }

    // Given an array or null: the list takes the element count (surplus
    // descriptors dropped from the end, new ones at their defaults) and
    // descriptor i is read in place from element i. Any other kind throws
    // std::runtime_error("Type of json object is incorrect: 'descriptors'")
    // and leaves the list unchanged.
    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const DescriptorList& o) const { return descriptors_ == o.descriptors_; }
    bool operator!=(const DescriptorList& o) const { return !(*this == o); }

private:
    std::vector<Descriptor> descriptors_;
};

} // namespace tfw
