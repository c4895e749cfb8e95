/*
 * Turns OpenGL error flags into logged exceptions and builds a shader program from a vertex and a
 * fragment source file. Loading reads both texts, compiles both shaders, then links them, with an
 * error check after the creating, compiling and linking calls. Compile and link failures raise no
 * OpenGL error, so they are queried separately and thrown with the driver's log. The three object
 * names live in the shader object, and releasing it deletes them, so both steps need the same
 * OpenGL context to be current.
 */
#include <qx/glshader.h>

#include <qx/files.h>
#include <qx/known_sources.h>

#include <GL/glew.h>
#include <zo/format.h>
#include <zo/log.h>

#include <stdexcept>
#include <vector>

namespace qx {
namespace gl {

// Codes outside the list share one name; the exception text still carries the number.
const char* Exception::errorName(uint32_t code)
{
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "GL_UNKNOWN_ERROR";
    }
}

Exception::Exception(uint32_t code, const char* file, int line)
    : message_(zo::format::str("OpenGL error %s [%s]\nfile: %s, line: %s", errorName(code), code,
                               file ? file : "", line))
{
    zo::log::Logger::log(zo::log::kError, message_);
}

// glGetError reports an error left by any call since the flag was last read, so the file and line
// given here tell where it was noticed, which may be after the call that caused it.
void checkError(const char* file, int line)
{
    const GLenum code = glGetError();
    if (code != GL_NO_ERROR)
        throw Exception(code, file, line);
}

namespace {

// Logs and returns the failure text of a shader that did not compile (its
// log cut to kMaxShaderLogBytes), or an empty text when it compiled.
std::string compileFailure(GLuint shader, const char* header)
{
    // Starting at GL_FALSE makes a query that writes nothing count as a failed compile.
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_FALSE)
        return std::string();
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text;
    // The length includes the terminating null, so 1 means an empty log.
    if (length > 1) {
        std::vector<char> log(static_cast<size_t>(length), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        log.back() = '\0';
        text = cutText(log.data(), kMaxShaderLogBytes);
        zo::log::Logger::log(zo::log::kError, zo::format::str(std::string(header) + "\n%s", text));
    }
    // This is never empty, even without a log, because load takes an empty text to mean success.
    return std::string(header) + "\n" + text;
}

} // namespace

Shader::Shader() : vertexShader_(0), fragmentShader_(0), program_(0) {}

Shader::~Shader()
{
    release();
}

// If a step throws, the names created so far stay in the members, where release finds them. A
// second load needs a release first, since the members are overwritten.
void Shader::load(const std::string& vertexFile, const std::string& fragmentFile)
{
    const std::string& readPath = Paths::instance()->readPath;
    // Both files are read before any OpenGL object is created, so a failed read leaves nothing to
    // delete.
    const std::string vertexText = readKnownSource(readPath, vertexFile, kMaxShaderFileBytes);
    const std::string fragmentText = readKnownSource(readPath, fragmentFile, kMaxShaderFileBytes);

    vertexShader_ = glCreateShader(GL_VERTEX_SHADER);
    checkError(__FILE__, __LINE__);
    fragmentShader_ = glCreateShader(GL_FRAGMENT_SHADER);
    checkError(__FILE__, __LINE__);

    // OpenGL joins the two strings. The leading newline is only white space, so a #version line at
    // the top of the file remains valid. The null lengths mean that each string ends at its
    // terminator.
    const GLchar* vertexSources[2] = {"\n", vertexText.c_str()};
    glShaderSource(vertexShader_, 2, vertexSources, nullptr);
    checkError(__FILE__, __LINE__);
    const GLchar* fragmentSources[2] = {"\n", fragmentText.c_str()};
    glShaderSource(fragmentShader_, 2, fragmentSources, nullptr);
    checkError(__FILE__, __LINE__);

    glCompileShader(vertexShader_);
    checkError(__FILE__, __LINE__);
    glCompileShader(fragmentShader_);
    checkError(__FILE__, __LINE__);

    // Both logs are written before the failure is raised.
    const std::string vertexFailure = compileFailure(vertexShader_, "Error compiling vertex shader!");
    const std::string fragmentFailure = compileFailure(fragmentShader_, "Error compiling fragment shader!");
    if (!vertexFailure.empty() || !fragmentFailure.empty()) {
        std::string message = vertexFailure;
        if (!fragmentFailure.empty())
            message += (message.empty() ? "" : "\n") + fragmentFailure;
        throw std::runtime_error(message);
    }

    program_ = glCreateProgram();
    checkError(__FILE__, __LINE__);
    glAttachShader(program_, vertexShader_);
    checkError(__FILE__, __LINE__);
    glAttachShader(program_, fragmentShader_);
    checkError(__FILE__, __LINE__);
    glLinkProgram(program_);
    checkError(__FILE__, __LINE__);

    // checkError cannot see a failed link, so the status decides.
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        GLint length = 0;
        glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
        std::string text;
        if (length > 1) {
            std::vector<char> log(static_cast<size_t>(length), '\0');
            glGetProgramInfoLog(program_, length, nullptr, log.data());
            log.back() = '\0';
            text = cutText(log.data(), kMaxShaderLogBytes);
        }
        const std::string message = "Error linking shader program!\n" + text;
        zo::log::Logger::log(zo::log::kError, message);
        throw std::runtime_error(message);
    }
}

void Shader::release()
{
    // Without an initialised extension loader there is nothing to release.
    if (!glUseProgram)
        return;
    // This unbinds whichever program is current, not just this one. A program in use would only be
    // marked for deletion, and so would a shader that is still attached, hence the order: unbind,
    // detach, delete.
    glUseProgram(0);
    if (program_ != 0) {
        if (vertexShader_ != 0)
            glDetachShader(program_, vertexShader_);
        if (fragmentShader_ != 0)
            glDetachShader(program_, fragmentShader_);
    }
    if (vertexShader_ != 0)
        glDeleteShader(vertexShader_);
    if (fragmentShader_ != 0)
        glDeleteShader(fragmentShader_);
    if (program_ != 0)
        glDeleteProgram(program_);
    // Zeroed names make a repeated release, such as the one in the destructor, delete nothing
    // twice.
    vertexShader_ = 0;
    fragmentShader_ = 0;
    program_ = 0;
}

} // namespace gl
} // namespace qx
