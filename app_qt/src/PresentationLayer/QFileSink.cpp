/*
 * Writes log messages to one QFile that setFile can switch.
 */
#include "PresentationLayer/QFileSink.h"

QFileSink::QFileSink() = default;

QFileSink::~QFileSink() = default;

void QFileSink::write(const zo::log::Message& message)
{
    if (!m_file.isOpen())
        return;
    QByteArray line = QByteArray::fromStdString(zo::log::stampedLine(message));
    line.append('\n');
    m_file.write(line);
    m_file.flush();
}

bool QFileSink::setFile(const QString& path)
{
    // QFile refuses to open while it is already open, so the old file is closed first.
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}
