/*
 * Forwards context calls to the widget through a QPointer, which Qt sets to null when the widget
 * is deleted. From then on the calls that act on the context do nothing, while the queries answer
 * false or -1.
 */
#include "qgraphicscontext.h"

#include <zo/require.h>

QGraphicsContext::QGraphicsContext(QGLWidget* widget) : m_widget(widget)
{
    // A requirement of the constructor: the same check in both configurations.
    if (!widget)
        zo::require_exception_core("widget", "qgraphicscontext", 10, "QGraphicsContext::QGraphicsContext");
}

QGraphicsContext::~QGraphicsContext()
{
    m_widget = nullptr; // the widget belongs to its page
}

bool QGraphicsContext::isValid()
{
    QGLWidget* widget = m_widget.data();
    return widget && widget->isValid();
}

bool QGraphicsContext::makeCurrent()
{
    if (QGLWidget* widget = m_widget.data())
        widget->makeCurrent();
    return true;
}

bool QGraphicsContext::doneCurrent()
{
    if (QGLWidget* widget = m_widget.data())
        widget->doneCurrent();
    return true;
}

bool QGraphicsContext::swapBuffers()
{
    if (QGLWidget* widget = m_widget.data()) {
        widget->swapBuffers();
        widget->makeCurrent();
    }
    return true;
}

bool QGraphicsContext::isAvailable()
{
    return isValid();
}

int QGraphicsContext::majorVersion()
{
    // The isValid test comes first because a deleted widget leaves m_widget null, and format()
    // would then be called through a null pointer.
    return isValid() ? m_widget->format().majorVersion() : -1;
}

int QGraphicsContext::minorVersion()
{
    return isValid() ? m_widget->format().minorVersion() : -1;
}

bool QGraphicsContext::hasProfile(int profile)
{
    if (!isValid())
        return false;
    const QGLFormat::OpenGLContextProfile current = m_widget->format().profile();
    // A context that reports QGLFormat::NoProfile, as below OpenGL 3.2, matches neither case, so
    // both 1 and 2 give false.
    switch (profile) {
    case 1:
        return current == QGLFormat::CoreProfile;
    case 2:
        return current == QGLFormat::CompatibilityProfile;
    default:
        return false;
    }
}
