/*
 * Converts test descriptors to JSON and back, together with the environment and compute settings
 * nested in them. DescriptorList hands each array element to Descriptor, which reads its required
 * members first, then the optional ones, and passes env to Environment; that in turn delegates to
 * Graphics and Compute. The free-form raw_config is kept as JSON and interpreted only when a
 * rawConfig accessor asks for a key, so a value of the wrong kind surfaces at that access, not
 * while the descriptor is read.
 */
#include <tfw/descriptor.h>
#include <tfw/readers.h>

#include <stdexcept>

namespace tfw {

// ---------------------------------------------------------------- Compute

std::string Compute::typeName(int32_t type)
{
    switch (type) {
    case UNSET:
        return "UNSET";
    case CL:
        return "CL";
    case CS:
        return "CS";
    case CU:
        return "CU";
    case MTL:
        return "MTL";
    case RS:
        return "RS";
    // The empty name tells toJson to leave "type" out.
    default:
        return std::string();
    }
}

bool Compute::operator==(const Compute& o) const
{
    return type_ == o.type_ && config_index_ == o.config_index_ && iter_count_ == o.iter_count_ &&
           dump_ == o.dump_ && warmup_ == o.warmup_ && fastmath_ == o.fastmath_ && verify_ == o.verify_ &&
           verifyEps_ == o.verifyEps_;
}

void Compute::fromJson(const zo::JsonValue& value)
{
    const zo::JsonValue& type = value["type"];
    if (type.isNull())
        throw std::runtime_error("Required field is null: 'type'");
    if (!type.isString())
        throw std::runtime_error(detail::wrongTypeTextOneBlank("type"));
    // Matching is exact, including case. type_ is assigned only on a match, so a throw up to here
    // leaves the whole record as it was.
    const std::string name = type.string();
    if (name == "CL")
        type_ = CL;
    else if (name == "CS")
        type_ = CS;
    else if (name == "CU")
        type_ = CU;
    else if (name == "RS")
        type_ = RS;
    else if (name == "MTL")
        type_ = MTL;
    else if (name == "UNSET")
        type_ = UNSET;
    else
        throw std::runtime_error(detail::wrongValueText("type"));

    // From here on each member is overwritten, the argument being its fallback; warmup and
    // fastmath default to true, dump and verify to false.
    config_index_ = detail::toInt32(value["config_index"].numberD(0));
    iter_count_ = detail::toInt32(value["iter_count"].numberD(-1));
    dump_ = value["dump"].booleanD(false);
    warmup_ = value["warmup"].booleanD(true);
    fastmath_ = value["fastmath"].booleanD(true);
    verify_ = value["verify"].booleanD(false);
    verifyEps_ = static_cast<float>(value["verifyEps"].numberD(0));
}

zo::JsonValue Compute::toJson() const
{
    zo::JsonValue v;
    const std::string name = typeName(type_);
    if (!name.empty())
        v["type"] = name;
    v["config_index"] = static_cast<int>(config_index_);
    v["iter_count"] = static_cast<int>(iter_count_);
    v["dump"] = dump_;
    v["warmup"] = warmup_;
    v["fastmath"] = fastmath_;
    v["verify"] = verify_;
    // Widening shows the float's rounding: 0.1 is held, and so passed on, as about 0.10000000149.
    // Narrowing that double again gives the same float.
    v["verifyEps"] = static_cast<double>(verifyEps_);
    return v;
}

// ---------------------------------------------------------------- Environment

bool Environment::operator==(const Environment& o) const
{
    return width_ == o.width_ && height_ == o.height_ && read_path_ == o.read_path_ &&
           write_path_ == o.write_path_ && graphics_ == o.graphics_ && compute_ == o.compute_ &&
           locale_ == o.locale_;
}

void Environment::fromJson(const zo::JsonValue& value)
{
    width_ = detail::toInt32(value["width"].numberD(0));
    height_ = detail::toInt32(value["height"].numberD(0));
    read_path_ = value["read_path"].stringD(std::string());
    write_path_ = value["write_path"].stringD(std::string());
    // Unlike the scalars above, absent graphics or compute keep their current values. A compute
    // object that is present must name its type, so an empty one throws, after the members before
    // it have been assigned.
    const zo::JsonValue& graphics = value["graphics"];
    if (!graphics.isNull())
        graphics_.fromJson(graphics);
    const zo::JsonValue& compute = value["compute"];
    if (!compute.isNull())
        compute_.fromJson(compute);
    locale_ = value["locale"].stringD(std::string());
}

zo::JsonValue Environment::toJson() const
{
    zo::JsonValue v;
    v["width"] = static_cast<int>(width_);
    v["height"] = static_cast<int>(height_);
    v["read_path"] = read_path_;
    v["write_path"] = write_path_;
    v["graphics"] = graphics_.toJson();
    v["compute"] = compute_.toJson();
    v["locale"] = locale_;
    return v;
}

// ---------------------------------------------------------------- Descriptor

bool Descriptor::hasRawConfig(const std::string& key) const
{
    // An explicit null counts as absent. True says nothing about the kind, so a typed accessor
    // without a default can still throw.
    return !raw_config_.find(key).isNull();
}

// In this and the other scalar accessors, the form without a default throws when the key is
// missing or of another kind; the form with one returns the default in both cases.
double Descriptor::rawConfigNumber(const std::string& key) const
{
    return readNumber(raw_config_, key);
}

double Descriptor::rawConfigNumber(const std::string& key, double defaultValue) const
{
    return readNumber(raw_config_, key, defaultValue);
}

bool Descriptor::rawConfigBool(const std::string& key) const
{
    return readBool(raw_config_, key);
}

bool Descriptor::rawConfigBool(const std::string& key, bool defaultValue) const
{
    return readBool(raw_config_, key, defaultValue);
}

std::string Descriptor::rawConfigString(const std::string& key) const
{
    return readString(raw_config_, key);
}

std::string Descriptor::rawConfigString(const std::string& key, const std::string& defaultValue) const
{
    return readString(raw_config_, key, defaultValue.c_str());
}

std::vector<double> Descriptor::rawConfigNumberArray(const std::string& key) const
{
    return readNumberArray(raw_config_, key);
}

std::vector<bool> Descriptor::rawConfigBoolArray(const std::string& key) const
{
    return readBoolArray(raw_config_, key);
}

std::vector<std::string> Descriptor::rawConfigStringArray(const std::string& key) const
{
    return readStringArray(raw_config_, key);
}

bool Descriptor::operator==(const Descriptor& o) const
{
    return version_ == o.version_ && test_id_ == o.test_id_ && factory_method_ == o.factory_method_ &&
           jclass_ == o.jclass_ && env_ == o.env_ && raw_config_ == o.raw_config_ &&
           data_prefix_ == o.data_prefix_ && preload_libs_ == o.preload_libs_;
}

void Descriptor::fromJson(const zo::JsonValue& value)
{
    if (value.isNull())
        throw std::runtime_error("Object is null.");

    // The first required member that fails decides the error text. Those before it are already
    // stored: with a bad factory_method, version_ and test_id_ hold the new values. A version of
    // 2.9 is stored as 2.
    version_ = detail::toInt32(detail::requireNumber(value, "version").number());
    test_id_ = detail::requireString(value, "test_id").string();
    factory_method_ = detail::requireString(value, "factory_method").string();

    jclass_ = value["jclass"].stringD(std::string());

    const zo::JsonValue& preload = value["preload_libs"];
    if (preload.isArray()) {
        // Collected in a local vector so that a non-string element throws with preload_libs_
        // untouched. A member that is not an array is ignored and the current list stays.
        std::vector<std::string> libs;
        libs.reserve(preload.size());
        for (size_t i = 0; i < preload.size(); ++i) {
            const zo::JsonValue& element = preload[i];
            if (!element.isString())
                throw std::runtime_error("preload_libs array must contain strings");
            libs.push_back(element.string());
        }
        preload_libs_ = std::move(libs);
    }

    const zo::JsonValue& prefix = value["data_prefix"];
    if (prefix.isString())
        data_prefix_ = prefix.string();

    const zo::JsonValue& env = value["env"];
    if (!env.isNull())
        env_.fromJson(env);

    // Assigned unconditionally, unlike env and data_prefix, so parameters from an earlier read do
    // not survive.
    raw_config_ = value["raw_config"];
}

zo::JsonValue Descriptor::toJson() const
{
    zo::JsonValue v;
    v["version"] = static_cast<int>(version_);
    v["test_id"] = test_id_;
    v["factory_method"] = factory_method_;
    v["data_prefix"] = data_prefix_;
    // Omitted when empty; a fresh record reading this output still ends up with an empty list.
    if (!preload_libs_.empty()) {
        zo::JsonValue& libs = v["preload_libs"];
        libs.resize(preload_libs_.size());
        for (size_t i = 0; i < preload_libs_.size(); ++i)
            libs[i] = preload_libs_[i];
    }
    v["env"] = env_.toJson();
    v["raw_config"] = raw_config_;
    v["jclass"] = jclass_;
    return v;
}

// ---------------------------------------------------------------- DescriptorList

void DescriptorList::fromJson(const zo::JsonValue& value)
{
    // Null is accepted and empties the list, as its size is 0. If an element throws, the list
    // already has its new length and the elements before that one are read.
    if (!value.isNull() && !value.isArray())
        throw std::runtime_error(detail::wrongJsonObjectText("descriptors"));
    descriptors_.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        descriptors_[i].fromJson(value[i]);
}

zo::JsonValue DescriptorList::toJson() const
{
    // With no descriptors nothing is pushed, so the result is a default-constructed value.
    zo::JsonValue v;
    for (const auto& d : descriptors_)
        v.push_back(d.toJson());
    return v;
}

} // namespace tfw
