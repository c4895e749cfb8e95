// OpenGL error checks, shaders and the presenter on a real OpenGL context
// (Mesa on the X display that the test command provides with xvfb-run). The
// frames are drawn into an off-screen GLX surface and read back.

#include <qcltest/known_source.h>
#include <qcltest/qx_test_support.h>

#include <qx/files.h>
#include <qx/glshader.h>
#include <qx/screenrenderer.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

using qx::gl::ScreenRenderer;
using qx::gl::Shader;

namespace {

// The tests' pixel positions and expected viewports are worked out for this 2:1 surface, so a
// change of size means recomputing them.
const int kSurfaceWidth = 256;
const int kSurfaceHeight = 128;

// Gives every test a current OpenGL context on an off-screen surface, with GLEW ready, no error
// pending and the shipped shaders on the read path. Tests draw through a presenter and read the
// surface back with rgbAt and viewport. The display connection is shared, while surface, context
// and temporary folder are new for each test.
class GlTest : public ::testing::Test {
protected:
    // One connection for the whole run; each test makes its own surface and
    // context on it.
    static void SetUpTestSuite()
    {
        // A busy virtual display now and then refuses a connection; try again.
        for (int attempt = 0; attempt < 10 && !display_; ++attempt) {
            // A null name means the display in the DISPLAY environment variable. After ten
            // refusals, about a second of waiting, display_ stays null and SetUp fails each test
            // with a message.
            display_ = XOpenDisplay(nullptr);
            if (!display_)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    static void TearDownTestSuite()
    {
        if (display_)
            XCloseDisplay(display_);
        // Null again, so that a repeated run of the suite opens a new connection: the loop in
        // SetUpTestSuite only runs while display_ is null.
        display_ = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_NE(display_, nullptr) << "needs an X display (run under xvfb-run)";
        // Name and value pairs closed by None. At least 8 bits per colour are requested so that
        // colours read back can be compared exactly.
        const int attributes[] = {GLX_DRAWABLE_TYPE,
                                  GLX_PBUFFER_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_RED_SIZE,
                                  8,
                                  GLX_GREEN_SIZE,
                                  8,
                                  GLX_BLUE_SIZE,
                                  8,
                                  None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
        // The list can be null or empty when nothing matches, and the first entry is used below.
        ASSERT_TRUE(configs && count > 0);
        const int size[] = {GLX_PBUFFER_WIDTH, kSurfaceWidth, GLX_PBUFFER_HEIGHT, kSurfaceHeight, None};
        // Surface and context come from the same configuration, which keeps them compatible for
        // glXMakeContextCurrent.
        pbuffer_ = glXCreatePbuffer(display_, configs[0], size);
        context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
        // The list belongs to the caller and must be released with XFree; the objects made from it
        // do not need it any more.
        XFree(configs);
        ASSERT_TRUE(pbuffer_ && context_);
        ASSERT_TRUE(glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_));
        // GLEW looks up the entry points of the current context, so this has to come after
        // glXMakeContextCurrent.
        ASSERT_EQ(glewInit(), GLEW_OK);
        // OpenGL keeps errors until they are read. One left over from the set-up would otherwise
        // be reported by the first error check of a test.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Set for every test, because several tests redirect the path to their own folder and the
        // setting outlives them.
        qx::Paths::instance()->readPath = QX_DATA_SOURCES;
        ScreenRenderer::setDumpCounter(0);
    }

    void TearDown() override
    {
        // SetUp may have stopped at any point, so each handle is checked. The context is released
        // first because GLX puts off destroying a context that is still current.
        if (display_) {
            glXMakeContextCurrent(display_, None, None, nullptr);
            if (context_)
                glXDestroyContext(display_, context_);
            if (pbuffer_)
                glXDestroyPbuffer(display_, pbuffer_);
        }
    }

    // RGB of the surface pixel at x, y counted from the top row.
    static uint32_t rgbAt(int x, int y)
    {
        uint8_t p[4] = {0, 0, 0, 0};
        // OpenGL counts rows from the bottom: y = 0 reads row 127 of the 128. Reading outside the
        // surface gives undefined values, so x and y must stay within it.
        glReadPixels(x, kSurfaceHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    static std::vector<int> viewport()
    {
        GLint v[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, v);
        return {v[0], v[1], v[2], v[3]};
    }

    // A tile of one colour in RGBA bytes.
    static std::vector<uint8_t> solid(int width, int height, uint32_t rgb)
    {
        // Colours are given as 0xRRGGBB and each cast keeps the low byte: 0x00FF00 becomes 0, 255,
        // 0, 255.
        std::vector<uint8_t> tile(size_t(width) * size_t(height) * 4);
        for (size_t i = 0; i < tile.size(); i += 4) {
            tile[i] = uint8_t(rgb >> 16);
            tile[i + 1] = uint8_t(rgb >> 8);
            tile[i + 2] = uint8_t(rgb);
            tile[i + 3] = 255;
        }
        return tile;
    }

    std::unique_ptr<ScreenRenderer> presenter(int32_t w, int32_t h, int32_t across, int32_t down,
                                              GLenum format, GLenum type)
    {
        std::unique_ptr<ScreenRenderer> r(new ScreenRenderer());
        // Graphics are on and the dump flag is set as well, which lets LetterboxViewports show
        // that the flag has no effect in this mode.
        r->setup("gl_test", dir.path(), true, false);
        r->init(w, h, across, down, format, type);
        return r;
    }

    fwtest::TempDir dir;

private:
    // Static because the suite-wide functions have no fixture object. The two handles below are
    // per object, and GoogleTest makes a new object for each test.
    static Display* display_;
    GLXPbuffer pbuffer_ = 0;
    GLXContext context_ = nullptr;
};

Display* GlTest::display_ = nullptr;

// Loads the two files and turns a failure into its message. The shader is passed in by the caller,
// who can then inspect which objects a failed load left behind.
std::string loadError(Shader& shader, const std::string& vs, const std::string& fs)
{
    try {
        shader.load(vs, fs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The error text of a 4 x 4 presenter's set-up over folder, or "(no error)".
std::string presenterError(const std::string& folder)
{
    ScreenRenderer renderer;
    renderer.setup("gl_test", folder, false, false);
    try {
        // Only runtime_error is turned into text; an exception of another type leaves this
        // function and fails the test.
        renderer.init(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// Needs no context: the exception is built from a number alone, so the fixture is not used.
TEST(GlException, NamesAndMessage)
{
    struct Case {
        uint32_t code;
        const char* first;
    };
    // The number in the message is the decimal form of the code: 0x0500 is 1280. Codes without a
    // name of their own here, such as 0x0503 and 0x0506, share GL_UNKNOWN_ERROR and can be told
    // apart only by that number.
    const Case cases[] = {
        {0x0500, "OpenGL error GL_INVALID_ENUM [1280]"},
        {0x0501, "OpenGL error GL_INVALID_VALUE [1281]"},
        {0x0502, "OpenGL error GL_INVALID_OPERATION [1282]"},
        {0x0505, "OpenGL error GL_OUT_OF_MEMORY [1285]"},
        {0x0503, "OpenGL error GL_UNKNOWN_ERROR [1283]"},
        {0x0506, "OpenGL error GL_UNKNOWN_ERROR [1286]"},
    };
    for (const Case& c : cases) {
        zo::ScopedLogCapture capture;
        // Constructing the exception already writes the log line, without a throw. The capture is
        // new for each case, so exactly one line is expected.
        const qx::gl::Exception e(c.code, "source.cpp", 56);
        const std::string expected = std::string(c.first) + "\nfile: source.cpp, line: 56";
        EXPECT_EQ(std::string(e.what()), expected);
        EXPECT_EQ(capture.sink().lines(), std::vector<std::string>{expected});
        EXPECT_EQ(capture.sink().messages()[0].severity(), zo::log::kError);
    }
}

TEST_F(GlTest, CheckErrorThrowsAPendingError)
{
    zo::ScopedLogCapture capture;
    EXPECT_NO_THROW(qx::gl::checkError("a.cpp", 1));
    EXPECT_TRUE(capture.sink().lines().empty());

    // This value is not a capability, so OpenGL records GL_INVALID_ENUM and holds it until
    // something asks for it.
    glEnable(0xFFFF);
    try {
        qx::gl::checkError("a.cpp", 56);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "OpenGL error GL_INVALID_ENUM [1280]\nfile: a.cpp, line: 56");
    }
    EXPECT_TRUE(capture.sink().contains("OpenGL error GL_INVALID_ENUM [1280]\nfile: a.cpp, line: 56"));
    // Reporting the error also consumed it, so a second check finds nothing pending.
    EXPECT_NO_THROW(qx::gl::checkError("a.cpp", 57));
}

TEST_F(GlTest, ShaderFromTheDataFolder)
{
    Shader shader;
    shader.load("src_gl/common/common/fsq.vs", "src_gl/common/common/fsq.fs");
    ASSERT_NE(shader.program(), 0u);
    // A location of -1 means the linked program has no active variable of that name. The
    // presenter's shaders must keep these three.
    EXPECT_GE(glGetAttribLocation(shader.program(), "in_Position"), 0);
    EXPECT_GE(glGetAttribLocation(shader.program(), "in_TexCoord"), 0);
    EXPECT_GE(glGetUniformLocation(shader.program(), "tex"), 0);
    const GLuint program = shader.program();
    // The program is made current on purpose. OpenGL only marks a current program for deletion, so
    // release has to unbind it before it really disappears; both checks below depend on that.
    glUseProgram(program);
    shader.release();
    // Starts at -1, so a query that writes nothing cannot pass for the expected 0.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(glIsProgram(program));
}

TEST_F(GlTest, ShaderFailuresRaiseWithTheLog)
{
    qx::Paths::instance()->readPath = dir.path();
    // writeKnownSource also registers the text; a file written with dir.write alone would be
    // refused before it reached the compiler.
    qcltest::writeKnownSource(dir, "good.vs", "void main() { gl_Position = vec4(0.0); }\n");
    qcltest::writeKnownSource(dir, "good.fs", "void main() { gl_FragColor = vec4(1.0); }\n");
    // This one fails to compile because of an undeclared name, while nomain.vs compiles and only
    // fails at linking for want of main.
    qcltest::writeKnownSource(dir, "broken.vs", "void main() { gl_Position = undefinedThing; }\n");
    qcltest::writeKnownSource(dir, "nomain.vs", "void helper() {}\n");

    {
        zo::ScopedLogCapture capture;
        Shader shader;
        const std::string error = loadError(shader, "broken.vs", "good.fs");
        // rfind with position 0 can match only at the start, so this checks the prefix; the
        // compiler's own text follows it.
        EXPECT_EQ(error.rfind("Error compiling vertex shader!\n", 0), 0u) << error;
        EXPECT_NE(error.find("undefinedThing"), std::string::npos) << error;
        EXPECT_TRUE(capture.sink().containsPart("Error compiling vertex shader!\n"));
        EXPECT_FALSE(capture.sink().containsPart("Error compiling fragment shader!"));
        // Objects made before the failure are deleted on release.
        const GLuint vertex = shader.vertexShader();
        // Without this the check after release would prove nothing, since glIsShader is false for
        // 0 anyway.
        ASSERT_NE(vertex, 0u);
        shader.release();
        EXPECT_FALSE(glIsShader(vertex));
    }
    {
        zo::ScopedLogCapture capture;
        Shader shader;
        const std::string error = loadError(shader, "nomain.vs", "good.fs");
        EXPECT_EQ(error.rfind("Error linking shader program!\n", 0), 0u) << error;
        EXPECT_TRUE(capture.sink().containsPart("Error linking shader program!\n"));
    }
    {
        Shader shader;
        // Although good.vs is present and valid, no object is made for it: a missing file stops
        // the load before the first OpenGL object.
        EXPECT_EQ(loadError(shader, "good.vs", "missing.fs"),
                  "File not found: " + dir.path() + "/missing.fs");
        EXPECT_EQ(shader.vertexShader(), 0u);
        EXPECT_EQ(shader.fragmentShader(), 0u);
        EXPECT_EQ(shader.program(), 0u);
    }
    {
        // An empty shader file reaches OpenGL as a lone line feed and fails.
        qcltest::writeKnownSource(dir, "empty.fs", "");
        Shader shader;
        // Only the failure is checked, because the wording comes from the OpenGL driver.
        EXPECT_NE(loadError(shader, "good.vs", "empty.fs"), "(no error)");
    }
}

TEST_F(GlTest, AShaderFileOverTheBoundIsRefusedNamingIt)
{
    qx::Paths::instance()->readPath = dir.path();
    qcltest::writeKnownSource(dir, "good.vs", "void main() { gl_Position = vec4(0.0); }\n");
    // The bound itself is still accepted and one byte more is refused. For the refused file, error
    // holds only the end of the message; the path is added in the loop.
    const struct {
        const char* name;
        uint64_t size;
        const char* error;
    } cases[] = {
        {"at.fs", qx::gl::kMaxShaderFileBytes, "(no error)"},
        {"over.fs", qx::gl::kMaxShaderFileBytes + 1, " (over 262144 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "void main() { gl_FragColor = vec4(1.0); }\n";
        // Trailing spaces leave the shader valid, so only its length decides the outcome.
        text.resize(size_t(c.size), ' ');
        qcltest::writeKnownSource(dir, c.name, text);
        Shader shader;
        const std::string error = loadError(shader, "good.vs", c.name);
        if (c.size > qx::gl::kMaxShaderFileBytes) {
            EXPECT_EQ(error, "File too large: " + dir.path() + "/" + c.name + c.error);
            // The size is checked before any object is made, even for the vertex shader, which is
            // within the bound.
            EXPECT_EQ(shader.vertexShader(), 0u);
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_NE(shader.program(), 0u);
        }
    }
}

// A shader the build does not know is refused naming its file before any
// OpenGL object is made, whether a test or the presenter loads it; once a
// test registers the same text it compiles.
TEST_F(GlTest, AnUnknownShaderNeverReachesTheCompiler)
{
    qx::Paths::instance()->readPath = dir.path();
    // Two costly sources: one built on macros by doublingMacros, one with a loop whose condition
    // stays true. They are only written to disk and never registered.
    const std::string doubling =
        qcltest::doublingMacros("void main() { float x = 1.0; gl_FragColor = vec4(A16 x); }\n");
    const std::string endless =
        "void main() { float a = 0.0; while (a >= 0.0) a += 1.0; gl_FragColor = vec4(a); }\n";
    // The presenter's folder gets the shipped vertex shader unchanged, so its set-up gets past
    // that file and the refusal names the fragment shader.
    const std::string shippedVertex =
        qcltest::readFile(std::string(QX_DATA_SOURCES) + "/src_gl/common/common/fsq.vs");
    dir.write("src_gl/common/common/fsq.vs", shippedVertex);
    qcltest::writeKnownSource(dir, "good.vs", "void main() { gl_Position = vec4(0.0); }\n");
    // A plain, valid shader is refused just like the other two: what counts is whether the text is
    // registered, not what it contains.
    const std::string late = "void main() { gl_FragColor = vec4(0.5); }\n";
    const struct {
        const char* name;
        std::string text;
    } sources[] = {{"doubling.fs", doubling}, {"endless.fs", endless}, {"late.fs", late}};
    for (const auto& c : sources) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.text);
        Shader shader;
        EXPECT_EQ(loadError(shader, "good.vs", c.name),
                  dir.path() + "/" + c.name + ": not a source this build knows");
        EXPECT_EQ(shader.vertexShader(), 0u);
        EXPECT_EQ(shader.fragmentShader(), 0u);

        // The same text is now tried under the presenter's own file name, overwriting the one from
        // the previous case.
        dir.write("src_gl/common/common/fsq.fs", c.text);
        EXPECT_EQ(presenterError(dir.path()),
                  dir.path() + "/src_gl/common/common/fsq.fs: not a source this build knows");
    }

    // late.fs is not written again. Registering its text is enough, so the check goes by the
    // contents read and not by the file.
    qcltest::knownSource(late);
    Shader shader;
    EXPECT_EQ(loadError(shader, "good.vs", "late.fs"), "(no error)");
    EXPECT_NE(shader.program(), 0u);
}

TEST_F(GlTest, LongCompileAndLinkLogsAreCutToTheirBound)
{
    qx::Paths::instance()->readPath = dir.path();
    // The compiler and the linker repeat the long name in their logs.
    const std::string name(40000, 'u');
    qcltest::writeKnownSource(dir, "good.vs", "void main() { gl_Position = vec4(0.0); }\n");
    qcltest::writeKnownSource(dir, "good.fs", "void main() { gl_FragColor = vec4(1.0); }\n");
    // An undeclared name stops the compiler. The next source compiles on its own but reads a
    // varying that good.vs never writes, which is an error only when linking.
    qcltest::writeKnownSource(dir, "undeclared.vs", "void main() { gl_Position = vec4(" + name + "); }\n");
    qcltest::writeKnownSource(dir, "unwritten.fs",
                              "varying vec4 " + name + ";\nvoid main() { gl_FragColor = " + name + "; }\n");
    const struct {
        const char* vs;
        const char* fs;
        std::string header;
    } cases[] = {
        {"undeclared.vs", "good.fs", "Error compiling vertex shader!\n"},
        {"good.vs", "unwritten.fs", "Error linking shader program!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        zo::ScopedLogCapture capture;
        Shader shader;
        const std::string error = loadError(shader, c.vs, c.fs);
        // The message is long, so only its first 200 characters are printed on a failure.
        ASSERT_EQ(error.rfind(c.header, 0), 0u) << error.substr(0, 200);
        // The cut marker is at the very end, so the search runs backwards and a similar sequence
        // inside the log does no harm.
        const size_t marker = error.rfind("\n[");
        ASSERT_NE(marker, std::string::npos);
        // The bound applies to the log alone: the header comes before it and the marker after it,
        // neither counted.
        EXPECT_EQ(marker, c.header.size() + qx::gl::kMaxShaderLogBytes);
        const std::string tail = error.substr(marker);
        // The marker reads "[N bytes cut]" and its ending is 11 characters long.
        EXPECT_EQ(tail.substr(tail.size() - 11), " bytes cut]") << tail;
        // Position 2 is just past the line feed and the bracket, and stoul stops at the first
        // character that is not a digit. The log repeats the name of 40000 characters at least
        // once, so more than 40000 minus the bound must be missing. The name has to stay longer
        // than the bound, or this unsigned difference would wrap.
        EXPECT_GT(std::stoul(tail.substr(2)), name.size() - qx::gl::kMaxShaderLogBytes);
        EXPECT_TRUE(capture.sink().contains(error));
    }
}

TEST_F(GlTest, LetterboxViewports)
{
    struct Case {
        uint32_t frameWidth, frameHeight;
        int32_t surfaceWidth, surfaceHeight;
        std::vector<int> expected;
    };
    // Expected values are x, y, width and height. On 1920 x 1200 a frame of 1024 x 576 is scaled
    // by 1.875 to 1920 x 1080, leaving (1200 - 1080) / 2 = 60 rows on each side. On 1366 x 768 the
    // width is 1365.3, cut to 1365, and the one spare column halves to an offset of 0.
    const Case cases[] = {
        {1024, 576, 1920, 1200, {0, 60, 1920, 1080}}, {1024, 576, 2560, 1080, {320, 0, 1920, 1080}},
        {1024, 576, 1920, 1080, {0, 0, 1920, 1080}},  {1024, 576, 1366, 768, {0, 0, 1365, 768}},
        {2048, 576, 1920, 1080, {0, 270, 1920, 540}},
    };
    for (const Case& c : cases) {
        int32_t v[4];
        ScreenRenderer::fitViewport(c.frameWidth, c.frameHeight, c.surfaceWidth, c.surfaceHeight, v);
        EXPECT_EQ((std::vector<int>{v[0], v[1], v[2], v[3]}), c.expected)
            << c.frameWidth << "x" << c.frameHeight << " on " << c.surfaceWidth << "x" << c.surfaceHeight;
    }

    auto renderer = presenter(1024, 576, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // The size passed to render sets the viewport even though the surface is only 256 x 128; what
    // lies outside is clipped, and only the viewport state is read.
    renderer->render(1920, 1200);
    EXPECT_EQ(viewport(), (std::vector<int>{0, 60, 1920, 1080}));
    renderer->render(1366, 768);
    EXPECT_EQ(viewport(), (std::vector<int>{0, 0, 1365, 768}));
    // With graphics nothing is dumped, whatever the dump flag says.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(ScreenRenderer::dumpCounter(), 0);
}

TEST_F(GlTest, TwoTilesSideBySideWithBars)
{
    auto renderer = presenter(64, 32, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    renderer->updateTile(0, 0, solid(64, 32, 0xFF0000).data());
    renderer->updateTile(1, 0, solid(64, 32, 0x00FF00).data());
    // 128 x 32 on 256 x 128: 256 x 64 from row 32.
    renderer->render(kSurfaceWidth, kSurfaceHeight);
    EXPECT_EQ(viewport(), (std::vector<int>{0, 32, 256, 64}));
    // The tiles meet at column 128. The samples at 120 and 136 stay clear of the seam, so blending
    // between neighbouring pixels cannot affect them.
    EXPECT_EQ(rgbAt(10, 64), 0xFF0000u);
    EXPECT_EQ(rgbAt(120, 40), 0xFF0000u);
    EXPECT_EQ(rgbAt(136, 64), 0x00FF00u);
    EXPECT_EQ(rgbAt(250, 90), 0x00FF00u);
    // The picture covers rows 32 to 95, so rows 10 and 120 lie in the bars, which must be black.
    EXPECT_EQ(rgbAt(128, 10), 0u);
    EXPECT_EQ(rgbAt(128, 120), 0u);

    renderer->clear();
    renderer->render(kSurfaceWidth, kSurfaceHeight);
    EXPECT_EQ(rgbAt(10, 64), 0u);
}

TEST_F(GlTest, FirstRowAtTopAndFloatTiles)
{
    // The frame is as large as the surface, so each frame pixel maps to one surface pixel without
    // scaling.
    auto renderer = presenter(kSurfaceWidth, kSurfaceHeight, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // Top half from floats: 1.0 -> 255, 0.5 -> 128; bottom half stays zero.
    std::vector<float> values(size_t(kSurfaceWidth) * kSurfaceHeight * 4, 0.0f);
    // Half of the values are the first 64 rows of four floats each. An upside-down picture would
    // swap the results for rows 10 and 120.
    for (size_t i = 0; i < values.size() / 2; i += 4) {
        values[i] = 1.0f;
        values[i + 1] = 0.5f;
    }
    renderer->updateTileRGB(0, 0, values.data(), 255.0f);
    renderer->render(kSurfaceWidth, kSurfaceHeight);
    EXPECT_EQ(rgbAt(100, 10), 0xFF8000u);
    EXPECT_EQ(rgbAt(100, 120), 0u);

    std::vector<float> gray(size_t(kSurfaceWidth) * kSurfaceHeight, 0.25f);
    // Takes one float per pixel and replaces both halves: 0.25 * 255 = 63.75 is rounded to 64, or
    // 0x40.
    renderer->updateTileGray(0, 0, gray.data(), 255.0f);
    renderer->render(kSurfaceWidth, kSurfaceHeight);
    EXPECT_EQ(rgbAt(7, 99), 0x404040u);
}

TEST_F(GlTest, OneAndThreeChannelFramesOfOddWidth)
{
    // 5 x 3 RGB drawn 1:1 in the lower-left corner of a 5 x 3 surface.
    auto rgb = presenter(5, 3, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // A row is 15 bytes, not a multiple of 4. OpenGL by default expects rows to start at multiples
    // of 4, so an upload that kept this default would skew the rows after the first.
    std::vector<uint8_t> tile(5 * 3 * 3);
    for (int p = 0; p < 15; ++p) {
        // Red runs from 0 to 140 and green from 200 down to 186, so every pixel differs and a
        // shifted one is noticed.
        tile[size_t(p) * 3] = uint8_t(p * 10);
        tile[size_t(p) * 3 + 1] = uint8_t(200 - p);
        tile[size_t(p) * 3 + 2] = 7;
    }
    rgb->updateTile(0, 0, tile.data());
    rgb->render(5, 3);
    // Fatal, since the pixel checks below hold only for a 1:1 picture in that corner.
    ASSERT_EQ(viewport(), (std::vector<int>{0, 0, 5, 3}));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int p = y * 5 + x;
            // The viewport starts at the bottom of the surface, so the frame's rows 0 to 2 are
            // surface rows 125 to 127 counted from the top.
            EXPECT_EQ(rgbAt(x, kSurfaceHeight - 3 + y), uint32_t(p * 10) << 16 | uint32_t(200 - p) << 8 | 7u)
                << x << "," << y;
        }
    }

    auto luminance = presenter(3, 1, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    const uint8_t levels[3] = {30, 60, 90};
    // updateTexture takes the whole frame at once. Each level is shown as gray: 30 is 0x1E and 90
    // is 0x5A.
    luminance->updateTexture(levels);
    luminance->render(3, 1);
    EXPECT_EQ(rgbAt(0, kSurfaceHeight - 1), 0x1E1E1Eu);
    EXPECT_EQ(rgbAt(2, kSurfaceHeight - 1), 0x5A5A5Au);
}

TEST_F(GlTest, MissingPresenterShaderIsAnError)
{
    // The new folder is empty, so both presenter shaders are missing; the message names the vertex
    // shader, which is looked for first.
    qx::Paths::instance()->readPath = dir.path();
    EXPECT_EQ(presenterError(dir.path()), "File not found: " + dir.path() + "/src_gl/common/common/fsq.vs");
}
