#pragma once
// The fixed vocabulary of the system-information store: full key paths,
// group roots (the prefix of a group's indexed keys and summary lines) and
// leaves that are joined to a root. Every writer and reader of the store
// takes its key texts from here.

#include <string>
#include <vector>

namespace sysinf {
namespace keys {

#define SYSINF_KEY(group, id, text)                                                                          \
    namespace group {                                                                                        \
    extern const std::string id;                                                                             \
    }
#include <sysinf/keys.def>
#undef SYSINF_KEY

// Every text of the table, in table order (equal texts of different groups
// appear once per group).
const std::vector<const std::string*>& allTexts();

// True when the text is one of the table's texts.
bool isTableText(const std::string& text);

// True when the key path is built only from table texts and decimal indices:
// it splits at "/" into a sequence that starts and ends with a table text,
// each part being a table text (which may hold "/" itself) or an index
// between two texts. "api/cl/platforms/0/devices/1/name" and "cpu/3/major"
// qualify; "cpu/3/nmae" and "cpu/03/name" do not.
bool isTableKey(const std::string& key);

} // namespace keys
} // namespace sysinf
