#pragma once
// The single-instance guard: a one-byte shared-memory segment named by the
// application id, created by the first instance and held until the guard is
// destroyed. Its key file lives in the temporary folder (TMPDIR).
//
// acquire creates the segment. When a segment of that name exists already, it
// may be the leftover of an instance that was killed (a crashed process never
// removes it): the guard attaches to it and detaches again, which removes a
// segment that no other process holds, and tries once more. So a live
// instance still refuses the start, and a killed one does not. Any other
// failure to create the segment lets the start go on without a guard.
//
// GUI thread only (it is created and destroyed by main).

#include <QSharedMemory>
#include <QString>

class SingleInstanceGuard {
public:
    enum Outcome {
        Acquired,       // this process holds the segment
        AlreadyRunning, // a live instance holds it
        Unguarded,      // the segment could not be made; run without it
    };

    explicit SingleInstanceGuard(const QString& key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    Outcome acquire();

private:
    QSharedMemory m_segment;
};
