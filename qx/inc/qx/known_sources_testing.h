#pragma once
// For tests only: lets a source that a test made (a changed copy of a
// shipped file, a fixture of its own) through qx::requireKnownSource. Only
// code calls it; no setting, variable or switch reaches it.

#include <string>

namespace qx {
namespace testing {

// Adds text's digest to the known sources of this process (of the module
// that calls it: a loaded plug-in keeps its own table).
void registerKnownSource(const std::string& text);

} // namespace testing
} // namespace qx
