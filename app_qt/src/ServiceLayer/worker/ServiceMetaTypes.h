#pragma once
// The types that travel through the service layer's queued signals and queued
// or blocking invocations. A type the meta-type system does not know is
// dropped at run time, so every one of them is registered by the name that
// the signals and slots spell.

// Registers "std::string", "sysinf::Properties", "tfw::Descriptor",
// "tfw::Result", "ListUpdate", "BenchmarkException", "tfw::TestItem",
// "tfw::Configuration", "tfw::Descriptor*" and "GraphicsContext**". Safe to
// call more than once and from any thread.
void registerServiceMetaTypes();
