// A child process for the start-up tests, run by startup_test:
//   startup_probe hold <key>        holds the single-instance segment of that
//                                   key, prints "outcome <n>" and waits until
//                                   it is killed
//   startup_probe throwing-window   the application's start-up whose main
//                                   window cannot be built (it throws)
//   startup_probe answering-boxes   the application's start-up as a user
//                                   who accepts every message box (each is
//                                   printed to standard output as one line
//                                   "box: <title> | <text>") and closes the
//                                   main window once it has been shown
//   startup_probe slow-terminal <log file>
//                                   the application's log sink with the log
//                                   file attached, whose terminal (standard
//                                   error) is a pipe of one page that nobody
//                                   reads: prints "lines <n>", then logs n
//                                   lines of kTerminalLineBytes bytes each on
//                                   the terminal, the last of which finds the
//                                   pipe full and waits there until the
//                                   process is killed
#include "PresentationLayer/Application.h"
#include "PresentationLayer/ApplicationLogSink.h"
#include "PresentationLayer/MainWindow.h"
#include "PresentationLayer/SingleInstance.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A terminal line: severity letter, blank, text, line feed.
const int kTerminalLineBytes = 1024;

int logBehindASlowTerminal(const char* logFile)
{
    int terminal[2];
    if (::pipe(terminal) != 0 || ::fcntl(terminal[1], F_SETPIPE_SZ, 4096) < 0)
        return 3;
    const int capacity = ::fcntl(terminal[1], F_GETPIPE_SZ);
    if (capacity < kTerminalLineBytes || ::dup2(terminal[1], 2) != 2)
        return 3;
    const int lines = capacity / kTerminalLineBytes + 1;
    std::printf("lines %d\n", lines);
    std::fflush(stdout);

    ApplicationLogSink sink;
    zo::log::Logger logger;
    logger.addSink(&sink);
    if (!sink.attachFile(QString::fromLocal8Bit(logFile)))
        return 4;
    for (int i = 0; i < lines; ++i) {
        std::string text = "line " + std::to_string(i) + " ";
        text.resize(kTerminalLineBytes - 3, 'x');
        logger.write(zo::log::kInfo, text);
    }
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "slow-terminal") == 0)
        return logBehindASlowTerminal(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
        SingleInstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        std::printf("outcome %d\n", static_cast<int>(guard.acquire()));
        std::fflush(stdout);
        // Held until killed.
        for (;;)
            pause();
    }
    if (argc >= 2 && std::strcmp(argv[1], "throwing-window") == 0) {
        ApplicationParts parts = ApplicationParts::defaults();
        parts.createWindow = []() -> std::unique_ptr<QtUI::MainWindow> {
            throw std::runtime_error("the main window cannot be built");
        };
        return runApplication(argc, argv, parts);
    }
    if (argc >= 2 && std::strcmp(argv[1], "answering-boxes") == 0) {
        ApplicationParts parts = ApplicationParts::defaults();
        parts.createWindow = []() {
            auto window = std::make_unique<QtUI::MainWindow>();
            QtUI::MainWindow* shown = window.get();
            // Polls from every event loop, the boxes' own included.
            auto* user = new QTimer(shown);
            auto closed = std::make_shared<bool>(false);
            QObject::connect(user, &QTimer::timeout, [shown, closed] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    if (box->property("answered").toBool())
                        return;
                    box->setProperty("answered", true);
                    std::printf("box: %s | %s\n", box->windowTitle().toUtf8().constData(),
                                box->text().toUtf8().constData());
                    std::fflush(stdout);
                    if (auto* accept = box->findChild<QAbstractButton*>(QStringLiteral("acceptButton")))
                        QTimer::singleShot(0, accept, &QAbstractButton::click);
                    return;
                }
                if (!*closed && shown->isVisible()) {
                    *closed = true;
                    QTimer::singleShot(0, shown, &QWidget::close);
                }
            });
            user->start(20);
            return window;
        };
        return runApplication(argc, argv, parts);
    }
    std::fprintf(
        stderr,
        "usage: startup_probe hold <key> | throwing-window | answering-boxes | slow-terminal <file>\n");
    return 2;
}
