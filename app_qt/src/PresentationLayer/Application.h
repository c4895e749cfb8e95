#pragma once
// The application's start-up, event loop and tear-down, which main runs.
//
// Start-up, in this order: the application's log sink (ApplicationLogSink:
// the log file, once attached, then the terminal, the debugger channel, which
// is standard error here; every severity in the debug configuration,
// information and above in the release one); the logger with that sink, made
// process-wide, so that every line (the engine's "Log:" lines of the plug-ins
// included) reaches standard error once and standard output carries no log
// line; (debug only) a check of the compiled-in resources; then, guarded:
// QApplication; the configuration and its command line; organisation,
// domain, application name and version (before any folder is asked for); the
// application data folder; the queued-signal types; the dictionary
// (compiled-in tables, then the synchronised ones; "Dictionary loaded"
// reaches the terminal only); the single-instance guard (a live instance: the
// "AlreadyRunning" box, exit code 1, the log file untouched); the log file
// attached (truncated), Qt's messages routed into the log, "Application
// started"; the benchmark service and the main window, wired and started; the
// event loop, whose result is the exit code (1 when it ended normally after a
// fatal error had stopped the service).
//
// Tear-down: the window, the service (which joins its worker), the guard, the
// configuration and QApplication, in that order; then Qt's message handler is
// uninstalled, the previous process-wide logger restored and the logger and
// sinks destroyed. An exception that leaves any guarded step destroys what
// was built so far in reverse order, is logged at severity 5 with its text,
// and makes the exit code 1.

#include <functional>
#include <memory>

class ApplicationConfig;

namespace QtUI {
class MainWindow;
}

// What the start-up builds; each part may be replaced (the defaults build the
// networked configuration and the real main window).
struct ApplicationParts {
    std::function<std::unique_ptr<ApplicationConfig>()> createConfig;
    std::function<std::unique_ptr<QtUI::MainWindow>()> createWindow;

    static ApplicationParts defaults();
};

// argc must stay valid while the function runs (QApplication keeps a
// reference to it).
int runApplication(int& argc, char** argv, const ApplicationParts& parts = ApplicationParts::defaults());
