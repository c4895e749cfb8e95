#pragma once
// The OpenGL facts of the machine: vendor, renderer, version and extension
// texts and 22 limits of the driver's default (legacy) context, read on an
// unmapped window of a display connection of the probe's own.

#include <sysinf/properties.h>

#include <string>
#include <vector>

namespace sysinf {

// Writes the "api/gl" and "api/3d" keys. Without a display (DISPLAY unset or
// not reachable) or without a context, nothing is written. Nothing is logged
// or thrown.
void collectOpenGL(Properties& store);

// "api/gl/version": the version text when it contains "OpenGL", else
// "OpenGL - " and the text.
std::string glVersionKeyText(const std::string& version);
// The extension list built from indexed names: " " before every name.
std::string indexedExtensionList(const std::vector<std::string>& names);

} // namespace sysinf
