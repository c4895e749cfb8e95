/*
 * Reads and writes charts: a Chart holds one domain series and a list of value series, each a
 * Samples that converts itself. Both readers overwrite every member the writers emit, so elements
 * reused after a resize carry nothing over from an earlier read.
 */
#include <tfw/chart.h>

namespace tfw {

void Samples::fromJson(const zo::JsonValue& value)
{
    name_ = value["name"].stringD(std::string());
    // size() counts only array elements, so a "values" member that is not an
    // array (missing, null or another kind) gives an empty series.
    const zo::JsonValue& values = value["values"];
    values_.resize(values.size());
    // A non-number becomes -1 instead of being dropped, so later samples keep their index: [1,
    // "x", 3] is read as 1, -1, 3.
    for (size_t i = 0; i < values.size(); ++i)
        values_[i] = values[i].numberD(-1);
}

zo::JsonValue Samples::toJson() const
{
    zo::JsonValue v;
    v["name"] = name_;
    zo::JsonValue& values = v["values"];
    values.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i)
        values[i] = values_[i];
    return v;
}

bool Chart::operator==(const Chart& o) const
{
    return domain_ == o.domain_ && values_ == o.values_ && chart_id_ == o.chart_id_ &&
           domain_axis_ == o.domain_axis_ && sample_axis_ == o.sample_axis_;
}

void Chart::fromJson(const zo::JsonValue& value)
{
    chart_id_ = value["chart_id"].stringD(std::string());
    domain_axis_ = value["domain_axis"].stringD(std::string());
    sample_axis_ = value["sample_axis"].stringD(std::string());
    // Needs no null check, since Samples::fromJson has a fallback for each member.
    domain_.fromJson(value["domain"]);
    const zo::JsonValue& values = value["values"];
    values_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        values_[i].fromJson(values[i]);
}

zo::JsonValue Chart::toJson() const
{
    zo::JsonValue v;
    v["chart_id"] = chart_id_;
    v["domain_axis"] = domain_axis_;
    v["sample_axis"] = sample_axis_;
    v["domain"] = domain_.toJson();
    zo::JsonValue& values = v["values"];
    values.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i)
        values[i] = values_[i].toJson();
    return v;
}

} // namespace tfw
