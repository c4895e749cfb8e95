#pragma once
// The hand-off from the worker thread to the GUI thread, and the gate that a
// stop closes. The service creates it on the GUI thread and gives it to its
// worker; the worker waits through it for the GUI (call) and for the loading
// screen (sleep); the service closes it when it stops (stop).
//
// Once stopping, nothing waits any more: a call returns false at once without
// running its function, and a call or sleep that waits ends at the stop. A
// sleep may also end on a condition of its own, which a wake asks again.
// Every operation is thread-safe. The posted calls share the gate, so a call
// that reaches the GUI after the relay has gone does nothing.

#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

class GuiRelay {
public:
    GuiRelay();
    ~GuiRelay();
    GuiRelay(const GuiRelay&) = delete;
    GuiRelay& operator=(const GuiRelay&) = delete;

    // Runs the function on the thread of the context object and waits until
    // it has returned; true when it ran to its end. Once stopping it runs
    // nothing and returns false at once; a stop that comes while it waits
    // ends the wait, and the function then no longer starts if it had not
    // yet. Called on the context object's own thread, it simply runs the
    // function.
    bool call(QObject* context, const std::function<void()>& function);
    // Waits the given milliseconds, or less: until the relay stops, or until
    // over (when given) holds. over is asked at the start and after every
    // wake, under the relay's lock: it reads flags and calls no relay
    // operation.
    void sleep(qint64 ms, const std::function<bool()>& over = nullptr);
    // Makes every sleep ask its condition again. Whoever wakes sets what the
    // condition reads first: a sleep that starts in between sees it at its
    // start.
    void wake();
    // Closes the gate and wakes every wait. Repeating it changes nothing.
    void stop();
    bool isStopping() const;

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};
