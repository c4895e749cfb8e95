#pragma once
// The application's GraphicsContext: a thin adapter over the benchmark
// page's QGLWidget, lent to a test plug-in for its run.
//
// The page makes the widget's context current once on the GUI thread,
// releases it, moves the context to the worker thread (QGLContext::moveToThread)
// and wraps the widget in a QGraphicsContext; from then on the test makes the
// context current, draws and swaps on the worker thread. The adapter adds no
// locking, caches nothing (validity, version and profile are read from the
// widget at every call) and does not own the widget. A widget deleted by its
// page makes the context invalid.

#include <testfw/graphicscontext.h>

#include <QGLWidget>
#include <QPointer>

class QGraphicsContext : public GraphicsContext {
public:
    // Requires a widget: a null one throws zo::RequireException naming "widget".
    explicit QGraphicsContext(QGLWidget* widget);
    ~QGraphicsContext() override;
    QGraphicsContext(const QGraphicsContext&) = delete;
    QGraphicsContext& operator=(const QGraphicsContext&) = delete;

    // The widget exists and has a valid OpenGL context.
    bool isValid() override;
    // The three below return true whether or not the underlying call worked.
    bool makeCurrent() override;
    bool doneCurrent() override;
    // Swaps, then makes the context current again on the calling thread.
    bool swapBuffers() override;
    // The same as isValid.
    bool isAvailable() override;
    // Of the widget's current format; -1 when not valid.
    int majorVersion() override;
    int minorVersion() override;
    // 1 core profile, 2 compatibility profile; false for any other number
    // and when not valid.
    bool hasProfile(int profile) override;

    QGLWidget* widget() const { return m_widget; }

private:
    QPointer<QGLWidget> m_widget;
};
