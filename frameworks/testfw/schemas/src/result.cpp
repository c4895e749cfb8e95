/*
 * Holds the outcome of test runs and its JSON form: a ResultGroup owns a list of Result records,
 * each with a graphics and a compute part. Reading goes from the group downwards and throws
 * std::runtime_error when a required field is null or of the wrong type, while optional fields
 * fall back to -1, false or an empty string. Writing takes the same path and leaves out parts that
 * report themselves empty. Groups can also be merged by result and chart id, and failedResult
 * builds a record for a test that has only an error to report.
 */
#include <tfw/readers.h>
#include <tfw/result.h>

#include <stdexcept>

namespace tfw {

namespace {

// Prefixes for error messages. The brackets carry no index, so a message names the field but not
// which result it came from.
const char kResultPath[] = "results[].";
const char kComputePath[] = "results[].compute_result.";

using detail::requireNumber;
using detail::requireString;

} // namespace

// ---------------------------------------------------------------- GfxResult

bool GfxResult::isEmpty() const
{
    // Empty means that all twelve fields hold the fallback values used by fromJson. A new field
    // has to be added here too, or a result with only that field set would be dropped on writing.
    return fps_ == -1.0 && frame_count_ == -1 && egl_config_id_ == -1 && surface_width_ == -1 &&
           surface_height_ == -1 && vendor_.empty() && renderer_.empty() && graphics_version_.empty() &&
           extra_data_.empty() && frametimes_.empty() && cpufreqs_.empty() && !is_vsync_limited_;
}

bool GfxResult::operator==(const GfxResult& o) const
{
    return fps_ == o.fps_ && frame_count_ == o.frame_count_ && egl_config_id_ == o.egl_config_id_ &&
           frametimes_ == o.frametimes_ && vendor_ == o.vendor_ && renderer_ == o.renderer_ &&
           graphics_version_ == o.graphics_version_ && surface_width_ == o.surface_width_ &&
           surface_height_ == o.surface_height_ && extra_data_ == o.extra_data_ && cpufreqs_ == o.cpufreqs_ &&
           is_vsync_limited_ == o.is_vsync_limited_;
}

// No field is required, in contrast to ComputeResult. A null value returns early and leaves the
// object as it was.
void GfxResult::fromJson(const zo::JsonValue& value)
{
    if (value.isNull())
        return;
    // The fallbacks here and below match the values tested in isEmpty, so a default-looking object
    // read from JSON without these fields is not written out again.
    fps_ = value["fps"].numberD(-1);
    frame_count_ = detail::toInt32(value["frame_count"].numberD(-1));
    egl_config_id_ = detail::toInt32(value["egl_config_id"].numberD(-1));
    vendor_ = value["vendor"].stringD(std::string());
    renderer_ = value["renderer"].stringD(std::string());
    graphics_version_ = value["graphics_version"].stringD(std::string());
    surface_width_ = detail::toInt32(value["surface_width"].numberD(-1));
    surface_height_ = detail::toInt32(value["surface_height"].numberD(-1));
    is_vsync_limited_ = value["is_vsync_limited"].booleanD(false);

    const zo::JsonValue& extra = value["extra_data"];
    if (extra.isArray())
        for (size_t i = 0; i < extra.size(); ++i)
            extra_data_.push_back(extra[i].stringD(std::string()));
    const zo::JsonValue& frametimes = value["frametimes"];
    if (frametimes.isArray())
        for (size_t i = 0; i < frametimes.size(); ++i)
            frametimes_.push_back(detail::toInt32(frametimes[i].numberD(0)));
    const zo::JsonValue& cpufreqs = value["cpufreqs"];
    if (cpufreqs.isArray()) {
        for (size_t i = 0; i < cpufreqs.size(); ++i) {
            const zo::JsonValue& inner = cpufreqs[i];
            std::vector<int32_t> list;
            for (size_t j = 0; j < inner.size(); ++j)
                list.push_back(detail::toInt32(inner[j].numberD(0)));
            // The inner list is added even when it has no entries, so the position of each list in
            // the outer array is kept.
            cpufreqs_.push_back(std::move(list));
        }
    }
}

zo::JsonValue GfxResult::toJson() const
{
    zo::JsonValue v;
    // An empty object yields an untouched JsonValue without any keys; Result::toJson avoids adding
    // the member at all in that case.
    if (isEmpty())
        return v;
    v["fps"] = fps_;
    v["frame_count"] = static_cast<int>(frame_count_);
    v["egl_config_id"] = static_cast<int>(egl_config_id_);
    v["vendor"] = vendor_;
    v["renderer"] = renderer_;
    v["graphics_version"] = graphics_version_;
    v["surface_width"] = static_cast<int>(surface_width_);
    v["surface_height"] = static_cast<int>(surface_height_);
    v["is_vsync_limited"] = is_vsync_limited_;
    if (!extra_data_.empty()) {
        zo::JsonValue& extra = v["extra_data"];
        extra.resize(extra_data_.size());
        for (size_t i = 0; i < extra_data_.size(); ++i)
            extra[i] = extra_data_[i];
    }
    if (!frametimes_.empty()) {
        zo::JsonValue& frametimes = v["frametimes"];
        frametimes.resize(frametimes_.size());
        for (size_t i = 0; i < frametimes_.size(); ++i)
            frametimes[i] = static_cast<int>(frametimes_[i]);
    }
    if (!cpufreqs_.empty()) {
        zo::JsonValue& cpufreqs = v["cpufreqs"];
        cpufreqs.resize(cpufreqs_.size());
        for (size_t i = 0; i < cpufreqs_.size(); ++i) {
            zo::JsonValue& inner = cpufreqs[i];
            inner.resize(cpufreqs_[i].size());
            for (size_t j = 0; j < cpufreqs_[i].size(); ++j)
                inner[j] = static_cast<int>(cpufreqs_[i][j]);
        }
    }
    return v;
}

// ---------------------------------------------------------------- ComputeResult

bool ComputeResult::isEmpty() const
{
    // Only three of the eight fields decide. Ids, vendor and type do not count, so an object with
    // just those set is treated as empty and toJson writes none of them.
    return iteration_count_ == -1 && device_name_.empty() && device_driver_.empty();
}

bool ComputeResult::operator==(const ComputeResult& o) const
{
    return configId_ == o.configId_ && platformId_ == o.platformId_ && deviceId_ == o.deviceId_ &&
           iteration_count_ == o.iteration_count_ && device_vendor_ == o.device_vendor_ &&
           device_name_ == o.device_name_ && device_type_ == o.device_type_ &&
           device_driver_ == o.device_driver_;
}

void ComputeResult::fromJson(const zo::JsonValue& value)
{
    if (value.isNull())
        return;
    // Checked before the fields, so that an array or a plain value is reported as a wrong
    // compute_result and not as a missing configId.
    if (!value.isObject())
        throw std::runtime_error(detail::wrongTypeText("results[].compute_result"));
    // From here on all eight fields are required. They are assigned one by one, so a throw leaves
    // the earlier ones already changed.
    configId_ = detail::toInt32(requireNumber(value, "configId", kComputePath).number());
    platformId_ = detail::toInt32(requireNumber(value, "platformId", kComputePath).number());
    deviceId_ = detail::toInt32(requireNumber(value, "deviceId", kComputePath).number());
    iteration_count_ = detail::toInt32(requireNumber(value, "iteration_count", kComputePath).number());
    device_vendor_ = requireString(value, "device_vendor", kComputePath).string();
    device_name_ = requireString(value, "device_name", kComputePath).string();
    device_type_ = requireString(value, "device_type", kComputePath).string();
    device_driver_ = requireString(value, "device_driver", kComputePath).string();
}

zo::JsonValue ComputeResult::toJson() const
{
    zo::JsonValue v;
    if (isEmpty())
        return v;
    v["configId"] = static_cast<int>(configId_);
    v["platformId"] = static_cast<int>(platformId_);
    v["deviceId"] = static_cast<int>(deviceId_);
    v["iteration_count"] = static_cast<int>(iteration_count_);
    v["device_vendor"] = device_vendor_;
    v["device_name"] = device_name_;
    v["device_type"] = device_type_;
    v["device_driver"] = device_driver_;
    return v;
}

// ---------------------------------------------------------------- Result

std::string Result::statusName(int32_t status)
{
    // The names must match the strings compared in fromJson. A new status needs an entry in both
    // places: without one here it is written as an empty string, which fromJson rejects with an
    // exception.
    switch (status) {
    case OK:
        return "OK";
    case INCOMPATIBLE:
        return "INCOMPATIBLE";
    case CANCELLED:
        return "CANCELLED";
    case FAILED:
        return "FAILED";
    default:
        return std::string();
    }
}

std::string Result::statusName() const
{
    return statusName(static_cast<int32_t>(status_));
}

bool Result::operator==(const Result& o) const
{
    return version_ == o.version_ && benchmark_version_ == o.benchmark_version_ && test_id_ == o.test_id_ &&
           result_id_ == o.result_id_ && status_ == o.status_ && error_string_ == o.error_string_ &&
           score_ == o.score_ && unit_ == o.unit_ && load_time_ == o.load_time_ &&
           elapsed_time_ == o.elapsed_time_ && measured_time_ == o.measured_time_ &&
           gfx_result_ == o.gfx_result_ && compute_result_ == o.compute_result_;
}

void Result::fromJson(const zo::JsonValue& value)
{
    version_ = detail::toInt32(requireNumber(value, "version", kResultPath).number());
    // Only versions above 1 must carry benchmark_version. For version 1 the key is not looked at
    // and the member stays as it was, even though toJson writes it for every version.
    if (version_ > 1)
        benchmark_version_ = requireString(value, "benchmark_version", kResultPath).string();
    test_id_ = requireString(value, "test_id", kResultPath).string();
    result_id_ = requireString(value, "result_id", kResultPath).string();

    // The match is exact and case-sensitive: "ok" ends in the exception, as does any other unknown
    // text.
    const std::string status = requireString(value, "status", kResultPath).string();
    if (status == "OK")
        status_ = OK;
    else if (status == "INCOMPATIBLE")
        status_ = INCOMPATIBLE;
    else if (status == "CANCELLED")
        status_ = CANCELLED;
    else if (status == "FAILED")
        status_ = FAILED;
    else
        throw std::runtime_error(detail::wrongValueText("results[].status"));

    // Required even for a result with status OK; an empty string satisfies the check.
    error_string_ = requireString(value, "error_string", kResultPath).string();

    // These fields are optional, and -1 marks a value that was not given, which keeps it distinct
    // from a real 0.
    score_ = value["score"].numberD(-1);
    load_time_ = detail::toInt32(value["load_time"].numberD(-1));
    elapsed_time_ = detail::toInt32(value["elapsed_time"].numberD(-1));
    measured_time_ = detail::toInt32(value["measured_time"].numberD(-1));
    unit_ = value["unit"].stringD(std::string());

    const zo::JsonValue& compute = value["compute_result"];
    // A null part is skipped, so both parts may be absent. A compute_result that is present must
    // be complete, while gfx_result may hold any subset of its fields.
    if (!compute.isNull())
        compute_result_.fromJson(compute);
    const zo::JsonValue& gfx = value["gfx_result"];
    if (!gfx.isNull())
        gfx_result_.fromJson(gfx);
}

zo::JsonValue Result::toJson() const
{
    zo::JsonValue v;
    v["version"] = static_cast<int>(version_);
    v["benchmark_version"] = benchmark_version_;
    v["test_id"] = test_id_;
    v["result_id"] = result_id_;
    v["status"] = statusName();
    v["error_string"] = error_string_;
    v["score"] = score_;
    v["unit"] = unit_;
    v["load_time"] = static_cast<int>(load_time_);
    v["elapsed_time"] = static_cast<int>(elapsed_time_);
    v["measured_time"] = static_cast<int>(measured_time_);
    // Leaving the key out matters for reading back: a compute_result without its required fields
    // would make fromJson throw.
    if (!compute_result_.isEmpty())
        v["compute_result"] = compute_result_.toJson();
    if (!gfx_result_.isEmpty())
        v["gfx_result"] = gfx_result_.toJson();
    return v;
}

// ---------------------------------------------------------------- ResultGroup

bool ResultGroup::operator==(const ResultGroup& o) const
{
    return configuration_ == o.configuration_ && results_ == o.results_ && charts_ == o.charts_ &&
           flags_ == o.flags_;
}

// Adds what this group lacks and never replaces an entry: on equal ids the one already here wins.
// The search covers entries added during the same call, so ids a, b merged with b, c, c give a, b,
// c. The configuration and flags of the other group are not taken over. Each new entry is compared
// with all held ones, so the cost grows with the product of both sizes.
void ResultGroup::merge(const ResultGroup& other)
{
    for (const Result& r : other.results_) {
        bool held = false;
        for (const Result& mine : results_) {
            if (mine.resultId() == r.resultId()) {
                held = true;
                break;
            }
        }
        if (!held)
            results_.push_back(r);
    }
    for (const Chart& c : other.charts_) {
        bool held = false;
        for (const Chart& mine : charts_) {
            if (mine.chartId() == c.chartId()) {
                held = true;
                break;
            }
        }
        if (!held)
            charts_.push_back(c);
    }
}

void ResultGroup::fromJson(const zo::JsonValue& value)
{
    // Happens before any check, so after an exception about the input the old results are gone as
    // well.
    results_.clear();
    if (value.isNull())
        throw std::runtime_error("Object is null: json for object 'TestResult'");

    const zo::JsonValue& results = value["results"];
    if (results.isNull())
        throw std::runtime_error(detail::nullFieldText("results"));
    if (!results.isArray())
        throw std::runtime_error(detail::wrongTypeText("results"));
    const size_t count = results.size();

    const zo::JsonValue& flags = value["flags"];
    // Flags are lenient: anything but an array is ignored, and charts and configuration below
    // throw on a wrong type instead.
    if (flags.isArray()) {
        flags_.resize(flags.size());
        for (size_t i = 0; i < flags.size(); ++i)
            flags_[i] = flags[i].stringD(std::string());
    }

    // After the clear above, this creates default-built records. Result::fromJson relies on that,
    // because it leaves absent parts untouched and GfxResult::fromJson appends to its lists.
    results_.resize(count);
    for (size_t i = 0; i < count; ++i)
        results_[i].fromJson(results[i]);

    const zo::JsonValue& charts = value["charts"];
    if (!charts.isNull()) {
        // Null or absent charts are accepted, and any other type than an array is an error.
        if (!charts.isArray())
            throw std::runtime_error("results[].charts is not an array");
        charts_.resize(charts.size());
        for (size_t i = 0; i < charts.size(); ++i)
            charts_[i].fromJson(charts[i]);
    }

    const zo::JsonValue& configuration = value["configuration"];
    if (!configuration.isNull()) {
        if (!configuration.isString())
            throw std::runtime_error(detail::wrongTypeText("results[].configuration"));
        configuration_ = configuration.string();
    }
}

zo::JsonValue ResultGroup::toJson() const
{
    zo::JsonValue v;
    v["configuration"] = configuration_;
    zo::JsonValue& results = v["results"];
    results.resize(results_.size()); // an empty group still writes an empty array
    for (size_t i = 0; i < results_.size(); ++i)
        results[i] = results_[i].toJson();
    if (!charts_.empty()) {
        zo::JsonValue& charts = v["charts"];
        charts.resize(charts_.size());
        for (size_t i = 0; i < charts_.size(); ++i)
            charts[i] = charts_[i].toJson();
    }
    if (!flags_.empty()) {
        zo::JsonValue& flags = v["flags"];
        flags.resize(flags_.size());
        for (size_t i = 0; i < flags_.size(); ++i)
            flags[i] = flags_[i];
    }
    return v;
}

// The test id doubles as result id, so ResultGroup::merge treats this record as a duplicate of any
// held result with that same id. Fields not set here keep the defaults of Result.
Result failedResult(const std::string& testId, const std::string& errorText)
{
    Result result;
    result.setTestId(testId);
    result.setResultId(testId);
    result.setStatus(FAILED);
    result.setErrorString(errorText);
    return result;
}

} // namespace tfw
