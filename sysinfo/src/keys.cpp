/*
 * Defines the string constants that property keys are made of and checks whether a text or a
 * slash-separated path can be built from them. One definition list is expanded twice, into the
 * strings and into pointers to them, so the two stay in step. The checks look texts up in a set
 * filled on first use, while the OpenCL key builders join constants with decimal indices.
 */
#include <sysinf/keys.h>

#include <sysinf/cl_keys.h>

#include <set>

namespace sysinf {
namespace keys {

#define SYSINF_KEY(group, id, text)                                                                          \
    namespace group {                                                                                        \
    const std::string id = text;                                                                             \
    }
#include <sysinf/keys.def>
#undef SYSINF_KEY

const std::vector<const std::string*>& allTexts()
{
    static const std::vector<const std::string*> texts = {
#define SYSINF_KEY(group, id, text) &group::id,
#include <sysinf/keys.def>
#undef SYSINF_KEY
    };
    return texts;
}

namespace {

const std::set<std::string>& textSet()
{
    // Copies the strings themselves, so the first call must come after the constants above have
    // been constructed.
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (const std::string* t : allTexts())
            s.insert(*t);
        return s;
    }();
    return set;
}

bool isIndex(const std::string& part)
{
    // Leading zeros are refused so that each number has one spelling: "0" and "10" pass, "01" and
    // the empty part do not.
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return false;
    for (char c : part)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool isTableText(const std::string& text)
{
    return textSet().count(text) != 0;
}

bool isTableKey(const std::string& key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    const size_t n = parts.size();
    // endsText[k]: parts[0..k) can be read as a valid sequence whose last
    // element is a table text; endsIndex[k] likewise ending in an index.
    std::vector<char> endsText(n + 1, 0), endsIndex(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
        const bool canStartText = k == 0 || endsText[k] || endsIndex[k];
        if (canStartText) {
            // A table text may itself contain slashes, so each run of parts starting at k is
            // tried. With the texts "a/b" and "c", the key "a/b/3/c" sets endsText[2],
            // endsIndex[3] and endsText[4].
            std::string joined;
            for (size_t e = k; e < n; ++e) {
                if (e > k)
                    joined += '/';
                joined += parts[e];
                if (isTableText(joined))
                    endsText[e + 1] = 1;
            }
        }
        if (k > 0 && endsText[k] && isIndex(parts[k]))
            endsIndex[k + 1] = 1;
    }
    // A key that ends in an index is refused.
    return endsText[n] != 0;
}

} // namespace keys

std::string clPlatformKey(int platform, const std::string& leaf)
{
    return keys::cl::root + "/" + keys::cl::platforms + "/" + std::to_string(platform) + "/" + leaf;
}

std::string clDeviceKey(int platform, int device, const std::string& leaf)
{
    return clPlatformKey(platform, keys::cl::devices) + "/" + std::to_string(device) + "/" + leaf;
}

} // namespace sysinf
