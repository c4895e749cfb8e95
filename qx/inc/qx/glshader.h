#pragma once
// OpenGL error checks and the shader program of the screen presenter. Both
// need a current OpenGL context with the extension loader initialised.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace qx {
namespace gl {

// An OpenGL error left pending after a call of the framework. The message,
// "OpenGL error <name> [<code>]\nfile: <file>, line: <line>", is logged once
// at severity 5 when the exception is made.
class Exception : public std::exception {
public:
    Exception(uint32_t code, const char* file, int line);
    const char* what() const noexcept override { return message_.c_str(); }

    // "GL_INVALID_ENUM", "GL_INVALID_VALUE", "GL_INVALID_OPERATION",
    // "GL_OUT_OF_MEMORY" or "GL_UNKNOWN_ERROR".
    static const char* errorName(uint32_t code);

private:
    std::string message_;
};

// Reads glGetError once and throws Exception for a pending error.
void checkError(const char* file, int line);

// The most bytes a shader source file may hold; a larger one is refused
// unread.
constexpr std::uint64_t kMaxShaderFileBytes = 256 * 1024;
// The most bytes of a compile or link log that are logged and put into the
// failure text; the rest is cut.
constexpr std::size_t kMaxShaderLogBytes = 16 * 1024;

// One program made of a vertex and a fragment shader read from files below
// the read path. Compile and link failures are logged with the driver's log
// and raised as std::runtime_error.
class Shader {
public:
    Shader();
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Both names are relative to the read path of qx::Paths. A file that
    // cannot be opened raises "File not found: <path>", one of more than
    // kMaxShaderFileBytes "File too large: <path> (over <bound> bytes)", one
    // this build does not know (<qx/known_sources.h>) "<path>: not a source
    // this build knows", before any OpenGL object is made.
    void load(const std::string& vertexFile, const std::string& fragmentFile);
    // Stops using any program and deletes the objects that exist.
    void release();

    uint32_t program() const { return program_; }
    uint32_t vertexShader() const { return vertexShader_; }
    uint32_t fragmentShader() const { return fragmentShader_; }

private:
    uint32_t vertexShader_;
    uint32_t fragmentShader_;
    uint32_t program_;
};

} // namespace gl
} // namespace qx

#define QX_GL_CHECK() ::qx::gl::checkError(__FILE__, __LINE__)
