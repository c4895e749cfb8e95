#pragma once
// Results and result groups: the stored and exchanged
// result JSON of every test.

#include <tfw/chart.h>
#include <tfw/serializable.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tfw {

// Status of a result; travels in JSON as its name. A value outside 0..3 can
// be held (it is written with an empty name).
enum ResultStatus : int32_t {
    OK = 0,
    INCOMPATIBLE = 1,
    CANCELLED = 2,
    FAILED = 3,
};

// Graphics details of a result.
class GfxResult : public Serializable {
public:
    double fps() const { return fps_; }
    int32_t frameCount() const { return frame_count_; }
    int32_t eglConfigId() const { return egl_config_id_; }
    std::vector<int32_t>& frametimes() { return frametimes_; }
    const std::vector<int32_t>& frametimes() const { return frametimes_; }
    const std::string& vendor() const { return vendor_; }
    const std::string& renderer() const { return renderer_; }
    const std::string& graphicsVersion() const { return graphics_version_; }
    int32_t surfaceWidth() const { return surface_width_; }
    int32_t surfaceHeight() const { return surface_height_; }
    std::vector<std::string>& extraData() { return extra_data_; }
    const std::vector<std::string>& extraData() const { return extra_data_; }
    std::vector<std::vector<int32_t>>& cpufreqs() { return cpufreqs_; }
    const std::vector<std::vector<int32_t>>& cpufreqs() const { return cpufreqs_; }
    bool isVsyncLimited() const { return is_vsync_limited_; }

    void setFps(double v) { fps_ = v; }
    void setFrameCount(int32_t v) { frame_count_ = v; }
    void setEglConfigId(int32_t v) { egl_config_id_ = v; }
    void setFrametimes(const std::vector<int32_t>& v) { frametimes_ = v; }
    void setVendor(const std::string& v) { vendor_ = v; }
    void setRenderer(const std::string& v) { renderer_ = v; }
    void setGraphicsVersion(const std::string& v) { graphics_version_ = v; }
    void setSurfaceWidth(int32_t v) { surface_width_ = v; }
    void setSurfaceHeight(int32_t v) { surface_height_ = v; }
    void setExtraData(const std::vector<std::string>& v) { extra_data_ = v; }
    void setCpufreqs(const std::vector<std::vector<int32_t>>& v) { cpufreqs_ = v; }
    void setIsVsyncLimited(bool v) { is_vsync_limited_ = v; }

    // fps -1, the four integers -1, the three texts, extra_data, frametimes
    // and cpufreqs empty and is_vsync_limited false: nothing that a written
    // record would carry.
    bool isEmpty() const;

    // A null value leaves the record unchanged; lists are appended to.
    void fromJson(const zo::JsonValue& value) override;
    // An empty record is written as null.
    zo::JsonValue toJson() const override;

    bool operator==(const GfxResult& o) const;
    bool operator!=(const GfxResult& o) const { return !(*this == o); }

private:
    double fps_ = -1.0;
    int32_t frame_count_ = -1;
    int32_t egl_config_id_ = -1;
    std::vector<int32_t> frametimes_;
    std::string vendor_;
    std::string renderer_;
    std::string graphics_version_;
    int32_t surface_width_ = -1;
    int32_t surface_height_ = -1;
    std::vector<std::string> extra_data_;
    std::vector<std::vector<int32_t>> cpufreqs_;
    bool is_vsync_limited_ = false;
};

// OpenCL configuration, platform, device and iteration count of a result.
class ComputeResult : public Serializable {
public:
    int32_t configId() const { return configId_; }
    int32_t platformId() const { return platformId_; }
    int32_t deviceId() const { return deviceId_; }
    int32_t iterationCount() const { return iteration_count_; }
    const std::string& deviceVendor() const { return device_vendor_; }
    const std::string& deviceName() const { return device_name_; }
    const std::string& deviceType() const { return device_type_; }
    const std::string& deviceDriver() const { return device_driver_; }

    void setConfigId(int32_t v) { configId_ = v; }
    void setPlatformId(int32_t v) { platformId_ = v; }
    void setDeviceId(int32_t v) { deviceId_ = v; }
    void setIterationCount(int32_t v) { iteration_count_ = v; }
    void setDeviceVendor(const std::string& v) { device_vendor_ = v; }
    void setDeviceName(const std::string& v) { device_name_ = v; }
    void setDeviceType(const std::string& v) { device_type_ = v; }
    void setDeviceDriver(const std::string& v) { device_driver_ = v; }

    // iteration_count -1 and device_name and device_driver empty.
    bool isEmpty() const;

    void fromJson(const zo::JsonValue& value) override;
    // An empty record is written as null.
    zo::JsonValue toJson() const override;

    bool operator==(const ComputeResult& o) const;
    bool operator!=(const ComputeResult& o) const { return !(*this == o); }

private:
    int32_t configId_ = -1;
    int32_t platformId_ = -1;
    int32_t deviceId_ = -1;
    int32_t iteration_count_ = -1;
    std::string device_vendor_;
    std::string device_name_;
    std::string device_type_;
    std::string device_driver_;
};

// One measured result. A new result is FAILED with score -1 and times -1.
class Result : public Serializable {
public:
    int32_t version() const { return version_; }
    const std::string& benchmarkVersion() const { return benchmark_version_; }
    const std::string& testId() const { return test_id_; }
    const std::string& resultId() const { return result_id_; }
    ResultStatus status() const { return status_; }
    const std::string& errorString() const { return error_string_; }
    double score() const { return score_; }
    const std::string& unit() const { return unit_; }
    int32_t loadTime() const { return load_time_; }
    int32_t elapsedTime() const { return elapsed_time_; }
    int32_t measuredTime() const { return measured_time_; }
    GfxResult& gfxResult() { return gfx_result_; }
    const GfxResult& gfxResult() const { return gfx_result_; }
    ComputeResult& computeResult() { return compute_result_; }
    const ComputeResult& computeResult() const { return compute_result_; }

    void setVersion(int32_t v) { version_ = v; }
    void setBenchmarkVersion(const std::string& v) { benchmark_version_ = v; }
    void setTestId(const std::string& v) { test_id_ = v; }
    void setResultId(const std::string& v) { result_id_ = v; }
    void setStatus(ResultStatus v) { status_ = v; }
    void setErrorString(const std::string& v) { error_string_ = v; }
    void setScore(double v) { score_ = v; }
    void setUnit(const std::string& v) { unit_ = v; }
    void setLoadTime(int32_t v) { load_time_ = v; }
    void setElapsedTime(int32_t v) { elapsed_time_ = v; }
    void setMeasuredTime(int32_t v) { measured_time_ = v; }
    void setGfxResult(const GfxResult& v) { gfx_result_ = v; }
    void setComputeResult(const ComputeResult& v) { compute_result_ = v; }

    // "OK", "INCOMPATIBLE", "CANCELLED", "FAILED"; empty outside 0..3.
    std::string statusName() const;
    static std::string statusName(int32_t status);

    void fromJson(const zo::JsonValue& value) override;
    zo::JsonValue toJson() const override;

    bool operator==(const Result& o) const;
    bool operator!=(const Result& o) const { return !(*this == o); }

private:
    int32_t version_ = 2;
    std::string benchmark_version_ = "1.0.0";
    std::string test_id_;
    std::string result_id_;
    ResultStatus status_ = FAILED;
    std::string error_string_;
    double score_ = -1.0;
    std::string unit_;
    int32_t load_time_ = -1;
    int32_t elapsed_time_ = -1;
    int32_t measured_time_ = -1;
    GfxResult gfx_result_;
    ComputeResult compute_result_;
};

// What a test returns: configuration, results, charts and flags.
// One FAILED result of the test, with the test's id as test id and result id
// and the error text; a result for a test that could not report its own.
Result failedResult(const std::string& testId, const std::string& errorText);

class ResultGroup : public Serializable {
public:
    const std::string& configuration() const { return configuration_; }
    void setConfiguration(const std::string& v) { configuration_ = v; }
    std::vector<Result>& results() { return results_; }
    const std::vector<Result>& results() const { return results_; }
    std::vector<Chart>& charts() { return charts_; }
    const std::vector<Chart>& charts() const { return charts_; }
    std::vector<std::string>& flags() { return flags_; }
    const std::vector<std::string>& flags() const { return flags_; }

    void addResult(const Result& result) { results_.push_back(result); }
    void addChart(const Chart& chart) { charts_.push_back(chart); }
    // Appends copies of the other group's results whose result_id and charts
    // whose chart_id this group does not hold yet (those appended earlier in
    // the same merge count as held). Nothing held is changed.
    void merge(const ResultGroup& other);

    // Empties the results first.
    void fromJson(const zo::JsonValue& value) override;
    // "configuration" and "results" always; "charts" and "flags" only when not empty.
    zo::JsonValue toJson() const override;

    bool operator==(const ResultGroup& o) const;
    bool operator!=(const ResultGroup& o) const { return !(*this == o); }

private:
    std::string configuration_;
    std::vector<Result> results_;
    std::vector<Chart> charts_;
    std::vector<std::string> flags_;
};

} // namespace tfw
