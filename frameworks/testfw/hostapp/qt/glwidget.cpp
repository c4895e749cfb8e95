/*
 * Turns the first paint into a signal and ignores later paints and all resizes.
 */
#include "glwidget.h"

#include <QtGlobal>

GLWidget::GLWidget(const QGLFormat& format, QWidget* parent) : QGLWidget(format, parent) {}

GLWidget::~GLWidget()
{
    qDebug("~GLWidget()");
}

void GLWidget::paintEvent(QPaintEvent*)
{
    if (m_initialized)
        return;
    initializeGL();
    m_initialized = true;
}

// QGLWidget's own handler would make the context current here.
void GLWidget::resizeEvent(QResizeEvent*) {}

void GLWidget::initializeGL()
{
    emit glInitialized();
}
