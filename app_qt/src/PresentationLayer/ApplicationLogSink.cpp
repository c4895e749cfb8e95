/*
 * Delivers messages to file and terminal under one mutex, which attaching takes too, so neither
 * interrupts the other.
 */
#include "PresentationLayer/ApplicationLogSink.h"

bool ApplicationLogSink::attachFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.setFile(path);
}

void ApplicationLogSink::write(const zo::log::Message& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.write(message);
    m_terminal.write(message);
}
