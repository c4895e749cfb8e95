#pragma once
// Charts and sample series of a result group.

#include <tfw/serializable.h>

#include <string>
#include <vector>

namespace tfw {

// A named series of numbers.
class Samples : public Serializable {
public:
    std::vector<double>& values() { return values_; }
    const std::vector<double>& values() const { return values_; }
    const std::string& name() const { return name_; }
    void setName(const std::string& v) { name_ = v; }

    // Never throws: "values" is counted as its element count (0 for anything
    // that is not an array) and an element that is not a number reads as -1.
    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Samples& o) const { return values_ == o.values_ && name_ == o.name_; }
    bool operator!=(const Samples& o) const { return !(*this == o); }

private:
    std::vector<double> values_;
    std::string name_;
};

// A set of named series over a common domain series.
class Chart : public Serializable {
public:
    Samples& domain() { return domain_; }
    const Samples& domain() const { return domain_; }
    std::vector<Samples>& values() { return values_; }
    const std::vector<Samples>& values() const { return values_; }
    const std::string& chartId() const { return chart_id_; }
    const std::string& domainAxis() const { return domain_axis_; }
    const std::string& sampleAxis() const { return sample_axis_; }
    void setChartId(const std::string& v) { chart_id_ = v; }
    void setDomainAxis(const std::string& v) { domain_axis_ = v; }
    void setSampleAxis(const std::string& v) { sample_axis_ = v; }

    // Never throws.
    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Chart& o) const;
    bool operator!=(const Chart& o) const { return !(*this == o); }

private:
    Samples domain_;
    std::vector<Samples> values_;
    std::string chart_id_;
    std::string domain_axis_;
    std::string sample_axis_;
};

} // namespace tfw
