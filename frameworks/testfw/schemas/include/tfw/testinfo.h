#pragma once
// Test-list entries. Not Serializable: the readers are
// static functions that build a new entry, so a failing read leaves the
// caller's data untouched.

#include <tfw/apidefinition.h>

#include <zo/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

// One result type of a test: result postfix and unit.
class ResultInfo {
public:
    ResultInfo() = default;
    ResultInfo(const std::string& resultPostfix, const std::string& unit)
        : result_postfix_(resultPostfix), unit_(unit)
    {
    }

    const std::string& resultPostfix() const { return result_postfix_; }
    const std::string& unit() const { return unit_; }
    void setResultPostfix(const std::string& v) { result_postfix_ = v; }
    void setUnit(const std::string& v) { unit_ = v; }

    static ResultInfo fromJson(const zo::JsonValue& value);
    zo::JsonValue toJson() const;

    bool operator==(const ResultInfo& o) const
    {
        return result_postfix_ == o.result_postfix_ && unit_ == o.unit_;
    }
    bool operator!=(const ResultInfo& o) const { return !(*this == o); }

private:
    std::string result_postfix_;
    std::string unit_;
};

// One test of the test list.
class TestInfo {
public:
    // Copies of the texts; baseName and prefix are derived from test_name
    // (test_name == prefix + baseName, split after the first underscore).
    std::string testName() const { return test_name_; }
    std::string groupName() const { return group_name_; }
    std::string baseName() const { return base_name_; }
    std::string prefix() const { return prefix_; }
    int32_t runOrder() const { return run_order_; }

    // Sets test_name and derives the base name and prefix again.
    void setTestName(const std::string& v);
    void setGroupName(const std::string& v) { group_name_ = v; }
    void setRunOrder(int32_t v) { run_order_ = v; }

    // Throws std::runtime_error with the Part's texts.
    static TestInfo fromJson(const zo::JsonValue& value);
    zo::JsonValue toJson() const;

    bool operator==(const TestInfo& o) const;
    bool operator!=(const TestInfo& o) const { return !(*this == o); }

    // The list members, read directly by the test repository and the list
    // records. requirements is kept in ascending byte order (the reader sorts
    // it; whoever fills it by hand keeps it sorted).
    std::vector<std::string> variant_postfixes;
    std::vector<ApiDefinition> minimum_api;
    std::vector<ApiDefinition> minimum_compute_api;
    std::vector<std::string> requirements;
    std::vector<ResultInfo> results;

private:
    std::string test_name_;
    std::string group_name_;
    std::string base_name_;
    std::string prefix_;
    int32_t run_order_ = -1;
};

} // namespace tfw
