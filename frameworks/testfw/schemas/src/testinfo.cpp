/*
 * Maps test records and their result descriptions to and from JSON values. Reading checks the type
 * of a field before taking it and throws std::runtime_error naming the field when it is wrong; the
 * one list exempt from this is minimum_compute_api. A TestInfo reads its nested ResultInfo objects
 * through their own fromJson, then splits its name into prefix and base. Writing mirrors the
 * reading key by key, without the two derived name parts.
 */
#include <tfw/readers.h>
#include <tfw/testinfo.h>

#include <algorithm>
#include <stdexcept>

namespace tfw {

ResultInfo ResultInfo::fromJson(const zo::JsonValue& value)
{
    // Filled locally and returned only when both fields pass, so a throw hands out no half-read
    // record.
    ResultInfo info;
    const zo::JsonValue& postfix = value["result_postfix"];
    if (!postfix.isString())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("ResultInfo.result_postfix"));
    info.result_postfix_ = postfix.string();
    const zo::JsonValue& unit = value["unit"];
    if (!unit.isString())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("ResultInfo.unit"));
    info.unit_ = unit.string();
    return info;
}

zo::JsonValue ResultInfo::toJson() const
{
    zo::JsonValue v;
    v["result_postfix"] = result_postfix_;
    v["unit"] = unit_;
    return v;
}

// Keeps the full name, prefix and base name in step. The argument may be test_name_ itself, as in
// fromJson: the self-assignment leaves it whole, and the later lines change only the other two.
void TestInfo::setTestName(const std::string& v)
{
    test_name_ = v;
    base_name_ = v;
    prefix_.clear();
    // Only the first underscore splits, and it stays with the prefix: "gl_blend_2" gives "gl_" and
    // "blend_2". Without an underscore the prefix is empty and the base is the whole name.
    const std::string::size_type underscore = v.find('_');
    if (underscore != std::string::npos) {
        prefix_ = v.substr(0, underscore + 1);
        base_name_ = v.substr(underscore + 1);
    }
}

// The lists compare element by element, so order counts. For requirements, fromJson removes that
// dependence by sorting; a list filled in another way keeps its own order.
bool TestInfo::operator==(const TestInfo& o) const
{
    return test_name_ == o.test_name_ && group_name_ == o.group_name_ && base_name_ == o.base_name_ &&
           prefix_ == o.prefix_ && run_order_ == o.run_order_ && variant_postfixes == o.variant_postfixes &&
           minimum_api == o.minimum_api && minimum_compute_api == o.minimum_compute_api &&
           requirements == o.requirements && results == o.results;
}

TestInfo TestInfo::fromJson(const zo::JsonValue& value)
{
    TestInfo info;

    const zo::JsonValue& testName = value["test_name"];
    if (!testName.isString())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("TestInfo.test_name"));
    info.test_name_ = testName.string();

    const zo::JsonValue& groupName = value["group_name"];
    if (!groupName.isString())
        throw std::runtime_error(detail::wrongTypeText("TestInfo.group_name"));
    info.group_name_ = groupName.string();

    const zo::JsonValue& runOrder = value["run_order"];
    if (!runOrder.isNumber())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("TestInfo.run_order"));
    info.run_order_ = detail::toInt32(runOrder.number());

    const zo::JsonValue& postfixes = value["variant_postfixes"];
    if (!postfixes.isArray())
        throw std::runtime_error(detail::wrongJsonObjectText("TestInfo.variant_postfixes"));
    for (size_t i = 0; i < postfixes.size(); ++i) {
        if (!postfixes[i].isString())
            throw std::runtime_error(detail::wrongJsonObjectText("TestInfo.variant_postfixes[]"));
        info.variant_postfixes.push_back(postfixes[i].string());
    }

    const zo::JsonValue& minimumApi = value["minimum_api"];
    if (!minimumApi.isArray())
        throw std::runtime_error(detail::wrongJsonObjectText("TestInfo.minimum_api"));
    for (size_t i = 0; i < minimumApi.size(); ++i) {
        ApiDefinition api;
        api.fromJson(minimumApi[i]);
        info.minimum_api.push_back(api);
    }

    const zo::JsonValue& minimumComputeApi = value["minimum_compute_api"];
    // A value of another type is no error here, unlike for the other lists: the list just stays
    // empty.
    if (minimumComputeApi.isArray()) {
        for (size_t i = 0; i < minimumComputeApi.size(); ++i) {
            ApiDefinition api;
            api.fromJson(minimumComputeApi[i]);
            info.minimum_compute_api.push_back(api);
        }
    }

    const zo::JsonValue& requirements = value["requirements"];
    if (!requirements.isArray())
        throw std::runtime_error(detail::wrongJsonObjectText("TestInfo.requirements"));
    for (size_t i = 0; i < requirements.size(); ++i) {
        if (!requirements[i].isString())
            throw std::runtime_error(detail::wrongJsonObjectText("TestInfo.requirements[]"));
        info.requirements.push_back(requirements[i].string());
    }
    // Gives equal sets one order, so operator== ignores how the JSON listed them. "b", "B", "a"
    // becomes "B", "a", "b"; duplicates stay.
    std::sort(info.requirements.begin(), info.requirements.end()); // std::string compares byte-wise

    const zo::JsonValue& results = value["results"];
    if (!results.isArray())
        throw std::runtime_error(detail::wrongTypeText("TestInfo.results"));
    for (size_t i = 0; i < results.size(); ++i)
        info.results.push_back(ResultInfo::fromJson(results[i]));

    // Derives prefix and base name, which the JSON does not supply; without this call both would
    // stay unset by the read.
    info.setTestName(info.test_name_);
    return info;
}

// Prefix and base name are left out because fromJson rebuilds them from test_name.
zo::JsonValue TestInfo::toJson() const
{
    zo::JsonValue v;
    v["test_name"] = test_name_;
    v["group_name"] = group_name_;
    v["run_order"] = static_cast<int>(run_order_);
    // This reference into v, like those below, is last used before the next key is added, so
    // adding keys cannot disturb it.
    zo::JsonValue& postfixes = v["variant_postfixes"];
    postfixes.resize(variant_postfixes.size());
    for (size_t i = 0; i < variant_postfixes.size(); ++i)
        postfixes[i] = variant_postfixes[i];
    zo::JsonValue& minimumApi = v["minimum_api"];
    minimumApi.resize(minimum_api.size());
    for (size_t i = 0; i < minimum_api.size(); ++i)
        minimumApi[i] = minimum_api[i].toJson();
    zo::JsonValue& minimumComputeApi = v["minimum_compute_api"];
    minimumComputeApi.resize(minimum_compute_api.size());
    for (size_t i = 0; i < minimum_compute_api.size(); ++i)
        minimumComputeApi[i] = minimum_compute_api[i].toJson();
    zo::JsonValue& reqs = v["requirements"];
    reqs.resize(requirements.size());
    for (size_t i = 0; i < requirements.size(); ++i)
        reqs[i] = requirements[i];
    zo::JsonValue& res = v["results"];
    res.resize(results.size());
    for (size_t i = 0; i < results.size(); ++i)
        res[i] = results[i].toJson();
    return v;
}

} // namespace tfw
