#pragma once
// Device-configuration detection: the OpenCL configurations of the machine,
// the single OpenGL configuration, and the tests that the result service
// declares unsupported, all read from the collected system-information
// store; none keeps state or changes the store.
//
// The OpenCL list comes from the one enumeration that every test plug-in
// compiles too (qx/cl/configs.h), so a position in it selects the same
// devices in the application and in a plug-in. Each entry gets two API
// definitions, OpenGL (the store's "api/gl/features/GL_VERSION", default
// "0.0") and then OpenCL (the version of the device that gives the
// configuration its version), and the features "battery" (when the store
// has "battery/level") and "single_context" (single-device configurations),
// sorted. Disabled configurations stay in the list with their status text.

#include <sysinf/properties.h>
#include <tfw/listrecords.h>

#include <string>
#include <vector>

namespace ConfigurationDetection {

// Empty when OpenCL cannot be loaded, has no platform or no device, or when
// a query of the enumeration fails (the failure is logged).
std::vector<tfw::Configuration> openCLConfigurations(const sysinf::Properties& store);

// Named after the store's "api/gl/features/GL_RENDERER" (default empty), type
// "dGPU", one OpenGL definition, "battery" when the store has
// "battery/level", enabled, empty status. Looks at no GPU.
tfw::Configuration openGLConfiguration(const sysinf::Properties& store);

// For every key "server/not_supported/<id>[/...]", in key order, the <id>;
// an id repeats when several keys lie below it.
std::vector<std::string> serverNotSupportedTests(const sysinf::Properties& store);

} // namespace ConfigurationDetection
