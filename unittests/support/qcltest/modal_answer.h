#pragma once
// Answers the next modal window (a message box, a dialog) so that a test that
// opens one never hangs:
//
//   qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Reject);
//   const bool accepted = showMessageBox(...);   // runs its own event loop
//   EXPECT_TRUE(answer.snapshot().seen);
//
// From the moment it is built, it looks every 10 ms (from whatever event loop
// runs, the modal one included) for the active modal widget. On finding one
// it records a snapshot of it and answers: Accept clicks its child button
// "acceptButton", Reject its child "rejectButton", Close closes the window.
// When the named button is missing it closes the window instead (and
// snapshot().missingButton says so). It answers one window only and gives up
// looking after the time-out. The window's flags are followed until it is
// destroyed, so finalFlags tells what the code left on it after its event
// loop ended. GUI thread only; needs a QApplication.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace qcltest {

enum class ModalAnswer { Accept, Reject, Close };

struct ModalSnapshot {
    bool seen = false;
    bool missingButton = false;
    QString title;
    QString text;                             // QMessageBox::text() of a message box
    Qt::TextFormat textFormat = Qt::AutoText; // and its text format
    QStringList buttonNames;                  // object names of its push buttons, in layout order
    QStringList buttonTexts;                  // their captions, same order
    QString styleSheet;
    bool hasParent = false;
    bool modal = false;
    Qt::WindowFlags shownFlags; // the flags while it ran
    Qt::WindowFlags finalFlags; // the flags last seen before it was destroyed
};

class ModalAnswerer {
public:
    explicit ModalAnswerer(ModalAnswer answer, int timeoutMs = 10000)
        : answer_(answer), timeoutMs_(timeoutMs), watcher_(new FlagWatcher(&snapshot_))
    {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;
    ~ModalAnswerer()
    {
        if (watched_)
            watched_->removeEventFilter(watcher_.get());
    }

    const ModalSnapshot& snapshot() const { return snapshot_; }

private:
    // Follows the window's flags on every event it receives until the end.
    class FlagWatcher : public QObject {
    public:
        explicit FlagWatcher(ModalSnapshot* snapshot) : snapshot_(snapshot) {}
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (object->isWidgetType())
                snapshot_->finalFlags = static_cast<QWidget*>(object)->windowFlags();
            return QObject::eventFilter(object, event);
        }

    private:
        ModalSnapshot* snapshot_;
    };

    void poll()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->isVisible()) {
            if (clock_.hasExpired(timeoutMs_))
                timer_.stop();
            return;
        }
        timer_.stop();
        record(window);
        watched_ = window;
        window->installEventFilter(watcher_.get());

        const char* name = answer_ == ModalAnswer::Accept   ? "acceptButton"
                           : answer_ == ModalAnswer::Reject ? "rejectButton"
                                                            : nullptr;
        QAbstractButton* button = name ? window->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
        if (name && !button)
            snapshot_.missingButton = true;
        if (button)
            button->click();
        else
            window->close();
    }

    void record(QWidget* window)
    {
        snapshot_.seen = true;
        snapshot_.title = window->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            snapshot_.text = box->text();
            snapshot_.textFormat = box->textFormat();
        }
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            snapshot_.buttonNames.append(button->objectName());
            snapshot_.buttonTexts.append(button->text());
        }
        snapshot_.styleSheet = window->styleSheet();
        snapshot_.hasParent = window->parentWidget() != nullptr;
        snapshot_.modal = window->isModal();
        snapshot_.shownFlags = window->windowFlags();
        snapshot_.finalFlags = snapshot_.shownFlags;
    }

    ModalAnswer answer_;
    int timeoutMs_;
    ModalSnapshot snapshot_;
    std::unique_ptr<FlagWatcher> watcher_;
    QPointer<QWidget> watched_;
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace qcltest
