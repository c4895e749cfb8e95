/*
 * Lets a worker run a function on another thread and wait for it, or sleep with early wake-up.
 * Call, sleep, wake and stop share one mutex and one wait condition, so a wake-up may be meant for
 * another waiter and each wait rechecks its own state in a loop.
 */
#include "ServiceLayer/worker/GuiRelay.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

struct GuiRelay::Gate {
    QMutex mutex;
    QWaitCondition woken;
    bool stopping = false;
};

namespace {

// One call posted to the GUI thread.
struct GuiCall {
    bool done = false;
    bool abandoned = false;
};

} // namespace

GuiRelay::GuiRelay() : m_gate(std::make_shared<Gate>()) {}

GuiRelay::~GuiRelay() = default;

bool GuiRelay::call(QObject* context, const std::function<void()>& function)
{
    if (QThread::currentThread() == context->thread()) {
        function();
        return true;
    }
    std::shared_ptr<Gate> gate = m_gate;
    auto call = std::make_shared<GuiCall>();
    {
        QMutexLocker lock(&gate->mutex);
        if (gate->stopping)
            return false;
    }
    const bool posted = QMetaObject::invokeMethod(
        context,
        [gate, call, function] {
            {
                QMutexLocker lock(&gate->mutex);
                if (call->abandoned)
                    return;
            }
            // Runs unlocked, so the function may use the relay itself and a stop need not wait for
            // it.
            function();
            QMutexLocker lock(&gate->mutex);
            call->done = true;
            gate->woken.wakeAll();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    QMutexLocker lock(&gate->mutex);
    while (!call->done && !gate->stopping)
        gate->woken.wait(&gate->mutex);
    // A function already started still runs to its end after this false return.
    if (!call->done)
        call->abandoned = true;
    return call->done;
}

void GuiRelay::sleep(qint64 ms, const std::function<bool()>& over)
{
    // Fixed once: a 2000 ms sleep woken at 500 ms waits at most 1500 more.
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_gate->mutex);
    while (!m_gate->stopping && !deadline.hasExpired() && !(over && over()))
        m_gate->woken.wait(&m_gate->mutex, deadline);
}

void GuiRelay::wake()
{
    // The lock keeps a wake from falling between a sleeper's check and its wait, where it would be
    // lost.
    QMutexLocker lock(&m_gate->mutex);
    m_gate->woken.wakeAll();
}

void GuiRelay::stop()
{
    QMutexLocker lock(&m_gate->mutex);
    m_gate->stopping = true;
    m_gate->woken.wakeAll();
}

bool GuiRelay::isStopping() const
{
    QMutexLocker lock(&m_gate->mutex);
    return m_gate->stopping;
}
