/*
 * Reads the facts of the X server's OpenGL driver and writes them to a property store.
 * collectOpenGL opens a display, picks a visual, creates a small unmapped window with a context
 * and makes it current; writeGlFacts then queries texts and limits through that context. GL
 * queries need a current context, so they run between the two glXMakeCurrent calls. Without a
 * display, visual or context the store is left unchanged.
 */
#include <sysinf/collect/gl_probe.h>

#include <sysinf/keys.h>

#include <GL/glew.h>
// GLEW first: it replaces the GL header that GLX includes.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <platform/x11display.h>

namespace sysinf {

// Text that already names OpenGL, such as an "OpenGL ES" version, passes unchanged; a bare "4.6.0"
// becomes "OpenGL - 4.6.0".
std::string glVersionKeyText(const std::string& version)
{
    if (version.find("OpenGL") != std::string::npos) {
        return version;
    }
    return "OpenGL - " + version;
}

// Each name gets a space in front, so "a" and "b" give " a b" and an empty list gives empty text.
std::string indexedExtensionList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names) {
        list += " " + name;
    }
    return list;
}

namespace {

// X errors of the probe's own requests (a refused visual or context) must not
// end the process, which the default handler would do.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

const char* glText(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

void writeGlFacts(Properties& store)
{
    namespace gl = keys::gl;
    store.setString(gl::name, "OpenGL");
    // GLEW resolves its function pointers from the current context, so this has to precede the
    // glGetStringi test below.
    glewInit();

    if (const char* vendor = glText(GL_VENDOR)) {
        store.setString(gl::vendor, vendor);
    }
    if (const char* renderer = glText(GL_RENDERER)) {
        store.setString(gl::renderer, renderer);
        store.setString(keys::api3d::major, renderer);
    }
    if (const char* version = glText(GL_VERSION)) {
        store.setString(gl::versionFeature, version);
        store.setString(keys::api3d::minor, version);
        store.setString(gl::version, glVersionKeyText(version));
    }

    std::string extensions;
    if (const char* list = glText(GL_EXTENSIONS)) {
        extensions = list;
    } else {
        // Core profile contexts refuse the single extension string; there the names are fetched
        // one by one, and count stays 0 if that query is refused too.
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        std::vector<std::string> names;
        // A GLEW function pointer, null when the driver does not offer the call; the list then
        // stays empty.
        if (glGetStringi) {
            for (GLint i = 0; i < count; ++i) {
                if (const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))) {
                    names.emplace_back(reinterpret_cast<const char*>(name));
                }
            }
        }
        extensions = indexedExtensionList(names);
    }
    store.setString(gl::extensions, extensions);

    // A refused parameter leaves the variable untouched, so -1 in the store marks a limit the
    // driver did not report.
    auto single = [&](GLenum parameter, const std::string& key) {
        GLint value = -1;
        glGetIntegerv(parameter, &value);
        store.setInt(key, value);
    };
    auto pair = [&](GLenum parameter, const std::string& first, const std::string& second) {
        GLint values[2] = {-1, -1};
        glGetIntegerv(parameter, values);
        store.setInt(first, values[0]);
        store.setInt(second, values[1]);
    };
    single(GL_STENCIL_BITS, gl::stencilBits);
    single(GL_RED_BITS, gl::redBits);
    single(GL_GREEN_BITS, gl::greenBits);
    single(GL_BLUE_BITS, gl::blueBits);
    single(GL_ALPHA_BITS, gl::alphaBits);
    single(GL_MAX_TEXTURE_SIZE, gl::maxTextureSize);
    pair(GL_MAX_VIEWPORT_DIMS, gl::maxViewportWidth, gl::maxViewportHeight);
    pair(GL_ALIASED_LINE_WIDTH_RANGE, gl::aliasedLineWidthMin, gl::aliasedLineWidthMax);
    pair(GL_ALIASED_POINT_SIZE_RANGE, gl::aliasedPointSizeMin, gl::aliasedPointSizeMax);
    single(GL_NUM_COMPRESSED_TEXTURE_FORMATS, gl::numCompressedTextureFormats);
    single(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, gl::maxCombinedTextureImageUnits);
    single(GL_MAX_CUBE_MAP_TEXTURE_SIZE, gl::maxCubeMapTextureSize);
    single(GL_MAX_FRAGMENT_UNIFORM_VECTORS, gl::maxFragmentUniformVectors);
    single(GL_MAX_RENDERBUFFER_SIZE, gl::maxRenderbufferSize);
    single(GL_MAX_VARYING_VECTORS, gl::maxVaryingVectors);
    single(GL_MAX_VERTEX_ATTRIBS, gl::maxVertexAttribs);
    single(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, gl::maxVertexTextureImageUnits);
    single(GL_MAX_VERTEX_UNIFORM_VECTORS, gl::maxVertexUniformVectors);
    single(GL_MAX_TEXTURE_IMAGE_UNITS, gl::maxTextureImageUnits);
}

XVisualInfo* chooseVisual(Display* display, int screen)
{
    // 32 colour bits, 24 depth and 8 stencil bits, double-buffered; then
    // the closest formats the server has.
    int full[] = {GLX_RGBA,
                  GLX_DOUBLEBUFFER,
                  GLX_RED_SIZE,
                  8,
                  GLX_GREEN_SIZE,
                  8,
                  GLX_BLUE_SIZE,
                  8,
                  GLX_DEPTH_SIZE,
                  24,
                  GLX_STENCIL_SIZE,
                  8,
                  None};
    int doubleBuffered[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    int plain[] = {GLX_RGBA, None};
    // Tried from most to least demanding; the first match wins, and the caller must release it
    // with XFree.
    for (int* attributes : {full, doubleBuffered, plain}) {
        if (XVisualInfo* visual = glXChooseVisual(display, screen, attributes)) {
            return visual;
        }
    }
    return nullptr;
}

} // namespace

void collectOpenGL(Properties& store)
{
    Display* display = platform::openX11Display(nullptr);
    if (!display) {
        return;
    }
    // The handler is process-wide, so the previous one is kept and put back before returning.
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);

    int errorBase = 0, eventBase = 0;
    const int screen = DefaultScreen(display);
    XVisualInfo* visual =
        glXQueryExtension(display, &errorBase, &eventBase) ? chooseVisual(display, screen) : nullptr;
    if (visual) {
        const Window root = RootWindow(display, screen);
        XSetWindowAttributes attributes = {};
        // A window whose visual differs from its parent's needs its own colormap and a border
        // pixel, or the server answers BadMatch.
        attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        attributes.border_pixel = 0;
        // Never mapped: the window only carries the context.
        const Window window = XCreateWindow(display, root, 0, 0, 100, 100, 0, visual->depth, InputOutput,
                                            visual->visual, CWColormap | CWBorderPixel, &attributes);
        XStoreName(display, window, "OpenGLDummy");
        GLXContext context = glXCreateContext(display, visual, nullptr, True);
        // Requests are buffered; waiting here brings in errors from creating the window and
        // context while they are still ignored.
        XSync(display, False);
        if (context) {
            if (glXMakeCurrent(display, window, context)) {
                writeGlFacts(store);
                // Released first, because a context that is still current is not destroyed until
                // it stops being current.
                glXMakeCurrent(display, None, nullptr);
            }
            glXDestroyContext(display, context);
        }
        XDestroyWindow(display, window);
        XFreeColormap(display, attributes.colormap);
        XFree(visual);
    }
    // Errors of the cleanup requests must also arrive before the old handler returns.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
}

} // namespace sysinf
