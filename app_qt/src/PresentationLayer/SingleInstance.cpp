#include "PresentationLayer/SingleInstance.h"

#include <zo/format.h>
#include <zo/log.h>

SingleInstanceGuard::SingleInstanceGuard(const QString& key) : m_segment(key) {}

// Destroying the segment object detaches it, which frees the name for the
// next start.
SingleInstanceGuard::~SingleInstanceGuard() = default;

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire()
{
    if (m_segment.create(1, QSharedMemory::ReadWrite))
        return Acquired;
    if (m_segment.error() != QSharedMemory::AlreadyExists) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("Running without the single-instance check: %s",
                                             m_segment.errorString().toStdString()));
        return Unguarded;
    }

    // Attaching and detaching removes the segment when no process holds it.
    if (m_segment.attach(QSharedMemory::ReadOnly))
        m_segment.detach();
    if (m_segment.create(1, QSharedMemory::ReadWrite)) {
        zo::log::Logger::log(zo::log::kInfo, "Removed the single-instance segment of an ended instance");
        return Acquired;
    }
    return m_segment.error() == QSharedMemory::AlreadyExists ? AlreadyRunning : Unguarded;
}
