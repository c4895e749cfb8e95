#pragma once
// Helpers of the session tests: temporary folders for fixture trees that a
// test writes to, and small file readers.

#include <qcltest/tempdir.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef SESSION_FIXTURES
#error "SESSION_FIXTURES must name the fixture folder"
#endif

namespace sessiontest {

inline std::string fixture(const std::string& name)
{
    return std::string(SESSION_FIXTURES) + "/" + name;
}

using TempDir = qcltest::TempDir;

// A writable copy of a fixture tree; the path of the copy.
inline std::string copyFixture(const TempDir& dir, const std::string& name)
{
    std::string target = dir.path() + "/" + name;
    std::filesystem::create_directories(target);
    std::filesystem::copy(fixture(name), target, std::filesystem::copy_options::recursive);
    return target;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace sessiontest
