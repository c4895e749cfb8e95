#pragma once
// Kernel and shader sources that a test makes (a changed copy of a shipped
// file, a fixture of its own): registered with the framework's known sources
// of the test program, so that its program and shader builds take them.

#include <qx/known_sources_testing.h>

#include <qcltest/tempdir.h>

#include <string>

namespace qcltest {

// Registers text as a known source and returns it.
inline const std::string& knownSource(const std::string& text)
{
    qx::testing::registerKnownSource(text);
    return text;
}

// TempDir::write of a registered source.
inline std::string writeKnownSource(const TempDir& dir, const std::string& relative, const std::string& text)
{
    return dir.write(relative, knownSource(text));
}

// Sixteen doubling macros followed by body: A0 stands for "x +" and each
// A<i> for A<i-1> twice, so "A16 x" in body is 2^16 terms once preprocessed,
// which a compiler expands until its stack ends. The text stays small (about
// 400 bytes with a one-line body) and is never registered.
inline std::string doublingMacros(const std::string& body)
{
    std::string text = "#define A0 x +\n";
    for (int i = 1; i <= 16; ++i)
        text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                std::to_string(i - 1) + "\n";
    return text + body;
}

} // namespace qcltest
