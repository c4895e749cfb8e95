#pragma once
// The OpenGL surface of a benchmark run: a QGLWidget that does no OpenGL
// work of its own on the GUI thread, so that a worker thread can own its
// context. The first paint emits glInitialized (no OpenGL call); every paint
// and resize after that does nothing: no make-current, no drawing, no swap,
// no viewport. The test that borrows the context (through QGraphicsContext)
// makes it current, draws and swaps on its own thread.

#include <QGLWidget>

class GLWidget : public QGLWidget {
    Q_OBJECT
public:
    // No share widget and no window flags.
    GLWidget(const QGLFormat& format, QWidget* parent);
    // Writes the debug message "~GLWidget()".
    ~GLWidget() override;

signals:
    // Emitted once, at the first paint.
    void glInitialized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;

private:
    bool m_initialized = false;
};
