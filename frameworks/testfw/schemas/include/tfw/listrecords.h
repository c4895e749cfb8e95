#pragma once
// List and view records of the application:
// TestItem, ResultItem, CompareResult, CompareItem, Configuration, Session.

#include <tfw/apidefinition.h>
#include <tfw/result.h>
#include <tfw/serializable.h>
#include <tfw/testinfo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

// One variant of a test in the selection list.
class TestItem : public Serializable {
public:
    // test_name + variant postfix.
    std::string testId() const;
    std::string testName() const { return testInfo_.testName(); }
    std::string groupName() const { return testInfo_.groupName(); }
    // variant_postfixes[variantIndex_], empty when the index is out of range.
    std::string variantPostfix() const;
    const TestInfo& testInfo() const { return testInfo_; }
    void setTestInfo(const TestInfo& v) { testInfo_ = v; }

    // Binary search in the entry's sorted requirements.
    bool hasRequirement(const std::string& requirement) const;

    // The low 32 bits of the index; the setter sign-extends into the 64-bit field.
    int32_t variantIndex() const { return static_cast<int32_t>(variantIndex_); }
    void setVariantIndex(int32_t v) { variantIndex_ = static_cast<uint64_t>(static_cast<int64_t>(v)); }
    // The whole 64-bit index (used by the list grouping).
    uint64_t variantIndex64() const { return variantIndex_; }

    bool isFirstInGroup() const { return isFirstInGroup_; }
    void setIsFirstInGroup(bool v) { isFirstInGroup_ = v; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool v) { isSelected_ = v; }
    bool isGroupSelected() const { return isGroupSelected_; }
    void setIsGroupSelected(bool v) { isGroupSelected_ = v; }
    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool v) { isVisible_ = v; }
    bool isAvailable() const { return isAvailable_; }
    void setIsAvailable(bool v) { isAvailable_ = v; }
    const std::string& incompatibleText() const { return incompatibleText_; }
    void setIncompatibleText(const std::string& v) { incompatibleText_ = v; }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const TestItem& o) const;
    bool operator!=(const TestItem& o) const { return !(*this == o); }

private:
    TestInfo testInfo_;
    uint64_t variantIndex_ = 0;
    bool isFirstInGroup_ = true;
    bool isSelected_ = false;
    // Left to the implementer: a new item is group-selected and visible, as
    // the repository sets them when it builds an item.
    bool isGroupSelected_ = true;
    bool isVisible_ = true;
    bool isAvailable_ = false;
    std::string incompatibleText_ = "NotSupported";
};

// One result type of one test variant with its stored result group. The
// selected result is resultGroup_.results()[resultTypeIndex_].
class ResultItem : public Serializable {
public:
    std::string testNameWithVariant() const;
    std::string variantPostfix() const;
    std::string resultPostfix() const;
    std::string resultId() const;
    std::string baseName() const { return testInfo_.baseName(); }
    std::string prefix() const { return testInfo_.prefix(); }
    std::string baseResultId() const;
    std::string testGroupKey() const { return testInfo_.groupName(); }
    std::string descriptionKey() const { return testInfo_.testName() + "_desc"; }

    // Of the selected result; 0.0 / 0.0 / FAILED / "Results_NA" when out of range.
    double score() const;
    double fps() const;
    ResultStatus status() const;
    std::string errorString() const;

    // Of the entry's result type; empty when out of range.
    std::string unit() const;
    bool isFrames() const { return unit() == "Frames"; }
    std::string fpsUnit() const { return "Fps"; }

    std::string configurationName() const { return resultGroup_.configuration(); }
    std::vector<std::string> flags() const { return resultGroup_.flags(); }
    bool hasFlags() const { return !resultGroup_.flags().empty(); }

    bool isVisible() const { return true; }

    const TestInfo& testInfo() const { return testInfo_; }
    void setTestInfo(const TestInfo& v) { testInfo_ = v; }
    const ResultGroup& resultGroup() const { return resultGroup_; }
    void setResultGroup(const ResultGroup& v) { resultGroup_ = v; }
    int32_t variantIndex() const { return static_cast<int32_t>(variantIndex_); }
    void setVariantIndex(int32_t v) { variantIndex_ = static_cast<uint64_t>(static_cast<int64_t>(v)); }
    uint64_t variantIndex64() const { return variantIndex_; }
    int32_t resultTypeIndex() const { return static_cast<int32_t>(resultTypeIndex_); }
    void setResultTypeIndex(int32_t v) { resultTypeIndex_ = static_cast<uint64_t>(static_cast<int64_t>(v)); }
    bool isFirstInGroup() const { return isFirstInGroup_; }
    void setIsFirstInGroup(bool v) { isFirstInGroup_ = v; }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const ResultItem& o) const;
    bool operator!=(const ResultItem& o) const { return !(*this == o); }

protected:
    const Result* selectedResult() const;

    TestInfo testInfo_;
    uint64_t variantIndex_ = 0;
    uint64_t resultTypeIndex_ = 0;
    ResultGroup resultGroup_;
    bool isFirstInGroup_ = false;
};

// One row of the comparison database.
class CompareResult : public Serializable {
public:
    std::string variant() const { return variant_; }
    std::string testBase() const { return testBase_; }
    std::string subType() const { return subType_; }
    std::string os() const { return os_; }
    std::string api() const { return api_; }
    std::string testFamily() const { return testFamily_; }
    std::string deviceName() const { return deviceName_; }
    std::string deviceImage() const { return deviceImage_; }
    double score() const { return score_; }
    double fps() const { return fps_; }

    // "on" is stored as an empty text, any other text unchanged.
    void setVariant(const std::string& v);
    void setTestBase(const std::string& v) { testBase_ = v; }
    void setSubType(const std::string& v) { subType_ = v; }
    void setOs(const std::string& v) { os_ = v; }
    void setApi(const std::string& v) { api_ = v; }
    void setTestFamily(const std::string& v) { testFamily_ = v; }
    void setDeviceName(const std::string& v) { deviceName_ = v; }
    void setDeviceImage(const std::string& v) { deviceImage_ = v; }
    void setScore(double v) { score_ = v; }
    void setFps(double v) { fps_ = v; }

    // testBase_ [+ "_" variant_] [+ "_" subType_]
    std::string resultId() const;
    // api_ + "_" + testBase_ [+ "_" variant_]
    std::string apiTestId() const;
    // apiTestId() [+ "_" subType_]
    std::string apiResultId() const;

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const CompareResult& o) const;
    bool operator!=(const CompareResult& o) const { return !(*this == o); }

private:
    std::string variant_;
    std::string testBase_;
    std::string subType_;
    std::string os_;
    std::string api_;
    std::string testFamily_;
    std::string deviceName_;
    std::string deviceImage_;
    double score_ = -1.0;
    double fps_ = -1.0;
};

// A result item (the user's own result) paired with a comparison row.
class CompareItem : public ResultItem {
public:
    CompareItem() = default;
    explicit CompareItem(const ResultItem& item) : ResultItem(item) {}

    double compareScore() const { return compareResult_.score(); }
    double compareFps() const { return compareResult_.fps(); }
    const CompareResult& compareResult() const { return compareResult_; }
    void setCompareResult(const CompareResult& v) { compareResult_ = v; }
    // OK when the compare score is greater than 0.0, otherwise FAILED.
    ResultStatus compareStatus() const;
    std::string compareErrorString() const { return "Results_NA"; }
    std::string compareDeviceName() const { return compareResult_.deviceName(); }
    std::string compareDeviceImage() const { return compareResult_.deviceImage(); }

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const CompareItem& o) const
    {
        return ResultItem::operator==(o) && compareResult_ == o.compareResult_;
    }
    bool operator!=(const CompareItem& o) const { return !(*this == o); }

private:
    CompareResult compareResult_;
};

// One selectable device configuration.
class Configuration : public Serializable {
public:
    std::string name() const { return name_; }
    void setName(const std::string& v) { name_ = v; }
    std::string type() const { return type_; }
    void setType(const std::string& v) { type_ = v; }
    std::string status() const { return status_; }
    void setStatus(const std::string& v) { status_ = v; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }
    std::vector<ApiDefinition> apiDefinitions() const { return apiDefinitions_; }
    void setApiDefinitions(const std::vector<ApiDefinition>& v) { apiDefinitions_ = v; }
    std::vector<std::string> features() const { return features_; }
    // Replaces the list, then sorts it ascending by byte-wise comparison.
    void setFeatures(const std::vector<std::string>& v);

    // Bitwise OR of the API definitions' type bits; 0 for an empty list.
    int32_t apiTypeMask() const;

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Configuration& o) const;
    bool operator!=(const Configuration& o) const { return !(*this == o); }

private:
    std::string name_;
    std::string type_;
    std::string status_;
    std::vector<ApiDefinition> apiDefinitions_;
    std::vector<std::string> features_;
    bool enabled_ = true;
};

// A benchmark session (no JSON form).
class Session {
public:
    int64_t sessionId() const { return sessionId_; }
    void setSessionId(int64_t v) { sessionId_ = v; }
    std::string configurationName() const { return configurationName_; }
    void setConfigurationName(const std::string& v) { configurationName_ = v; }
    bool isFinished() const { return finished_; }
    void setFinished(bool v) { finished_ = v; }

    bool operator==(const Session& o) const
    {
        return sessionId_ == o.sessionId_ && configurationName_ == o.configurationName_ &&
               finished_ == o.finished_;
    }
    bool operator!=(const Session& o) const { return !(*this == o); }

private:
    // Left to the implementer: a new session has id 0 and is not finished.
    int64_t sessionId_ = 0;
    std::string configurationName_;
    bool finished_ = false;
};

} // namespace tfw
