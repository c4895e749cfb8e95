/*
 * Implements the records behind the test, result and comparison lists: names, postfixes, scores,
 * equality and conversion to and from JSON. TestItem and ResultItem keep a TestInfo plus 64-bit
 * indexes into its lists and resolve them on each call instead of storing the resolved text.
 * ResultItem uses its result index on the result group as well, so both lists have to share one
 * order. CompareItem adds a CompareResult to a ResultItem, while Configuration holds its own API
 * and feature lists. The fromJson and toJson of a type use the same keys and must change together.
 */
#include <tfw/listrecords.h>
#include <tfw/readers.h>

#include <algorithm>

namespace tfw {

namespace {

// An index past the end gives an empty postfix instead of an error, so a test without variants
// ends up with its bare name as id.
std::string postfixAt(const TestInfo& info, uint64_t index)
{
    if (index < info.variant_postfixes.size())
        return info.variant_postfixes[static_cast<size_t>(index)];
    return std::string();
}

// An index is written as the 32-bit signed integer of its low 32
// bits and read as a number truncated to a 32-bit int, then sign-extended.
int lowBits(uint64_t index)
{
    // The step through uint32_t drops the high half first: an index with all 64 bits set becomes
    // 0xFFFFFFFF and is written as -1, while 5 stays 5.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(index)));
}
uint64_t signExtended(double number)
{
    // The widening to int64_t comes before the unsigned cast, so -1 becomes an index with all 64
    // bits set, which every range check here rejects. toInt32 clamps, so 4294967295 is read as
    // 2147483647 and not as -1.
    return static_cast<uint64_t>(static_cast<int64_t>(detail::toInt32(number)));
}

} // namespace

// ---------------------------------------------------------------- TestItem

std::string TestItem::testId() const
{
    return testInfo_.testName() + variantPostfix();
}

std::string TestItem::variantPostfix() const
{
    return postfixAt(testInfo_, variantIndex_);
}

bool TestItem::hasRequirement(const std::string& requirement) const
{
    // binary_search needs the requirements in ascending order; on an unsorted list it can miss an
    // entry that is present.
    return std::binary_search(testInfo_.requirements.begin(), testInfo_.requirements.end(), requirement);
}

bool TestItem::operator==(const TestItem& o) const
{
    return testInfo_ == o.testInfo_ && variantIndex_ == o.variantIndex_ &&
           isFirstInGroup_ == o.isFirstInGroup_ && isSelected_ == o.isSelected_ &&
           isGroupSelected_ == o.isGroupSelected_ && isVisible_ == o.isVisible_ &&
           isAvailable_ == o.isAvailable_ && incompatibleText_ == o.incompatibleText_;
}

// Visibility and group selection are not part of the JSON, so isVisible_ and isGroupSelected_ keep
// the values the object had before the call, although operator== compares them.
void TestItem::fromJson(const zo::JsonValue& value)
{
    testInfo_ = TestInfo::fromJson(value["testInfo_"]);
    variantIndex_ = signExtended(value["variantIndex_"].number());
    isFirstInGroup_ = value["isFirstInGroup_"].boolean();
    isSelected_ = value["isSelected_"].boolean();
    isAvailable_ = value["isAvailable_"].boolean();
    incompatibleText_ = value["incompatibleText_"].string();
}

zo::JsonValue TestItem::toJson() const
{
    zo::JsonValue v;
    v["testInfo_"] = testInfo_.toJson();
    v["variantIndex_"] = lowBits(variantIndex_);
    v["isFirstInGroup_"] = isFirstInGroup_;
    v["isSelected_"] = isSelected_;
    v["isAvailable_"] = isAvailable_;
    v["incompatibleText_"] = incompatibleText_;
    return v;
}

// ---------------------------------------------------------------- ResultItem

const Result* ResultItem::selectedResult() const
{
    // The index is checked against the results actually present in the group, which can be fewer
    // than the types listed in testInfo_. The null return is what score, fps, status and
    // errorString turn into their fallback values.
    const std::vector<Result>& results = resultGroup_.results();
    if (resultTypeIndex_ < results.size())
        return &results[static_cast<size_t>(resultTypeIndex_)];
    return nullptr;
}

std::string ResultItem::testNameWithVariant() const
{
    return testInfo_.testName() + variantPostfix();
}

std::string ResultItem::variantPostfix() const
{
    return postfixAt(testInfo_, variantIndex_);
}

// Looks in the result types of testInfo_, not in the group, so the postfix and the ids built from
// it are available even when no result has been recorded.
std::string ResultItem::resultPostfix() const
{
    if (resultTypeIndex_ < testInfo_.results.size())
        return testInfo_.results[static_cast<size_t>(resultTypeIndex_)].resultPostfix();
    return std::string();
}

std::string ResultItem::resultId() const
{
    return testInfo_.testName() + variantPostfix() + resultPostfix();
}

// Same build-up as resultId, but starting from the base name of the test.
std::string ResultItem::baseResultId() const
{
    return testInfo_.baseName() + variantPostfix() + resultPostfix();
}

double ResultItem::score() const
{
    const Result* r = selectedResult();
    // A missing result counts as 0.0 here, whereas a Result read from JSON without a score holds
    // -1.
    return r ? r->score() : 0.0;
}

double ResultItem::fps() const
{
    const Result* r = selectedResult();
    return r ? r->gfxResult().fps() : 0.0;
}

ResultStatus ResultItem::status() const
{
    const Result* r = selectedResult();
    // No result is reported as FAILED, so callers that must tell the two apart can look at
    // selectedResult for null.
    return r ? r->status() : FAILED;
}

std::string ResultItem::errorString() const
{
    const Result* r = selectedResult();
    return r ? r->errorString() : std::string("Results_NA");
}

std::string ResultItem::unit() const
{
    if (resultTypeIndex_ < testInfo_.results.size())
        return testInfo_.results[static_cast<size_t>(resultTypeIndex_)].unit();
    return std::string();
}

bool ResultItem::operator==(const ResultItem& o) const
{
    return testInfo_ == o.testInfo_ && variantIndex_ == o.variantIndex_ &&
           resultTypeIndex_ == o.resultTypeIndex_ && resultGroup_ == o.resultGroup_ &&
           isFirstInGroup_ == o.isFirstInGroup_;
}

// The two indexes are not checked against the lists just read; the accessors do that on each call.
void ResultItem::fromJson(const zo::JsonValue& value)
{
    testInfo_ = TestInfo::fromJson(value["testInfo_"]);
    resultGroup_.fromJson(value["resultGroup_"]);
    variantIndex_ = signExtended(value["variantIndex_"].number());
    resultTypeIndex_ = signExtended(value["resultTypeIndex_"].number());
    isFirstInGroup_ = value["isFirstInGroup_"].boolean();
}

zo::JsonValue ResultItem::toJson() const
{
    zo::JsonValue v;
    v["testInfo_"] = testInfo_.toJson();
    v["resultGroup_"] = resultGroup_.toJson();
    v["variantIndex_"] = lowBits(variantIndex_);
    v["resultTypeIndex_"] = lowBits(resultTypeIndex_);
    v["isFirstInGroup_"] = isFirstInGroup_;
    return v;
}

// ---------------------------------------------------------------- CompareResult

void CompareResult::setVariant(const std::string& v)
{
    // "on" is stored as an empty variant, which keeps it out of the ids: with testBase_ "t", "on"
    // gives resultId "t" and "off" gives "t_off".
    variant_ = (v == "on") ? std::string() : v;
}

std::string CompareResult::resultId() const
{
    std::string id = testBase_;
    if (!variant_.empty())
        id += "_" + variant_;
    if (!subType_.empty())
        id += "_" + subType_;
    return id;
}

std::string CompareResult::apiTestId() const
{
    // The API prefix is added unconditionally. With api_ "gl", testBase_ "t" and variant_ "off"
    // the id is "gl_t_off"; apiResultId then appends a non-empty subType_.
    std::string id = api_ + "_" + testBase_;
    if (!variant_.empty())
        id += "_" + variant_;
    return id;
}

std::string CompareResult::apiResultId() const
{
    std::string id = apiTestId();
    if (!subType_.empty())
        id += "_" + subType_;
    return id;
}

bool CompareResult::operator==(const CompareResult& o) const
{
    return variant_ == o.variant_ && testBase_ == o.testBase_ && subType_ == o.subType_ && os_ == o.os_ &&
           api_ == o.api_ && testFamily_ == o.testFamily_ && deviceName_ == o.deviceName_ &&
           deviceImage_ == o.deviceImage_ && score_ == o.score_ && fps_ == o.fps_;
}

void CompareResult::fromJson(const zo::JsonValue& value)
{
    variant_ = value["variant_"].string(); // assigned directly: "on" stays "on"
    testBase_ = value["testBase_"].string();
    subType_ = value["subType_"].string();
    os_ = value["os_"].string();
    api_ = value["api_"].string();
    testFamily_ = value["testFamily_"].string();
    deviceName_ = value["deviceName_"].string();
    deviceImage_ = value["deviceImage_"].string();
    score_ = value["score_"].number();
    fps_ = value["fps_"].number();
}

zo::JsonValue CompareResult::toJson() const
{
    zo::JsonValue v;
    v["variant_"] = variant_;
    v["testBase_"] = testBase_;
    v["subType_"] = subType_;
    v["os_"] = os_;
    v["api_"] = api_;
    v["testFamily_"] = testFamily_;
    v["deviceName_"] = deviceName_;
    v["deviceImage_"] = deviceImage_;
    v["score_"] = score_;
    v["fps_"] = fps_;
    return v;
}

// ---------------------------------------------------------------- CompareItem

ResultStatus CompareItem::compareStatus() const
{
    // Zero, negative and NaN scores all fail this comparison and give FAILED.
    return compareResult_.score() > 0.0 ? OK : FAILED;
}

void CompareItem::fromJson(const zo::JsonValue& value)
{
    // The qualified call is needed: CompareItem hides the base method, so a plain fromJson would
    // call itself. The base part sits under its own key instead of being mixed with the comparison
    // fields.
    ResultItem::fromJson(value["yourResult_"]);
    compareResult_.fromJson(value["compareResult_"]);
}

zo::JsonValue CompareItem::toJson() const
{
    zo::JsonValue v;
    v["yourResult_"] = ResultItem::toJson();
    v["compareResult_"] = compareResult_.toJson();
    return v;
}

// ---------------------------------------------------------------- Configuration

void Configuration::setFeatures(const std::vector<std::string>& v)
{
    // Sorting the stored copy makes operator== independent of the order in which the caller listed
    // the features.
    features_ = v;
    std::sort(features_.begin(), features_.end());
}

int32_t Configuration::apiTypeMask() const
{
    // Each API type contributes its bits: types 1 and 4 give 5, and a repeated type changes
    // nothing. Without APIs the mask is 0.
    int32_t mask = 0;
    for (const auto& api : apiDefinitions_)
        mask |= api.type();
    return mask;
}

bool Configuration::operator==(const Configuration& o) const
{
    return name_ == o.name_ && type_ == o.type_ && status_ == o.status_ &&
           apiDefinitions_ == o.apiDefinitions_ && features_ == o.features_ && enabled_ == o.enabled_;
}

void Configuration::fromJson(const zo::JsonValue& value)
{
    name_ = value["name_"].string();
    type_ = value["type_"].string();
    const zo::JsonValue& apis = value["apiDefinitions_"];
    for (size_t i = 0; i < apis.size(); ++i) {
        ApiDefinition api;
        api.fromJson(apis[i]);
        apiDefinitions_.push_back(api);
    }
    const zo::JsonValue& features = value["features_"];
    for (size_t i = 0; i < features.size(); ++i)
        features_.push_back(features[i].string());
}

// status_ and enabled_ are not written, and empty lists leave their key out altogether.
zo::JsonValue Configuration::toJson() const
{
    zo::JsonValue v;
    v["name_"] = name_;
    v["type_"] = type_;
    if (!apiDefinitions_.empty()) {
        zo::JsonValue& apis = v["apiDefinitions_"];
        apis.resize(apiDefinitions_.size());
        for (size_t i = 0; i < apiDefinitions_.size(); ++i)
            apis[i] = apiDefinitions_[i].toJson();
    }
    if (!features_.empty()) {
        zo::JsonValue& features = v["features_"];
        features.resize(features_.size());
        for (size_t i = 0; i < features_.size(); ++i)
            features[i] = features_[i];
    }
    return v;
}

} // namespace tfw
