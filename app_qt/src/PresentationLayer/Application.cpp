/*
 * Runs the application from start-up to exit code in two layers. runApplication owns the log sink
 * and the process-wide logger; inside it, runGuarded builds everything that needs QApplication as
 * locals, so leaving it by return or by exception destroys them in reverse order while logging
 * still works. The handlerInstalled flag passes back by reference how far start-up came, so that
 * the outer layer undoes just what was done.
 */
#include "PresentationLayer/Application.h"

#include "PresentationLayer/ApplicationLogSink.h"
#include "Widgets/Text/Dictionary.h"
#include "PresentationLayer/MainWindow.h"
#include "PresentationLayer/MessageBox.h"
#include "PresentationLayer/MessageHandler.h"
#include "Widgets/Text/PresentationResources.h"
#include "PresentationLayer/SingleInstance.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/worker/ServiceMetaTypes.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include <exception>

namespace {

#ifndef QCL_DEBUG_CONFIGURATION
constexpr int kMinSeverity = zo::log::kInfo;
#else
constexpr int kMinSeverity = 0;
#endif

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The steps that run with QApplication; returns the exit code.
int runGuarded(int& argc, char** argv, const ApplicationParts& parts, ApplicationLogSink& logSink,
               bool& handlerInstalled)
{
    // The first local, hence the last destroyed: widgets need it for their whole life.
    QApplication application(argc, argv);

    std::unique_ptr<ApplicationConfig> config = parts.createConfig();
    config->parseCommandLine(argc, argv);

    QCoreApplication::setOrganizationName(fromStd(config->organizationName()));
    QCoreApplication::setOrganizationDomain(fromStd(config->organizationDomain()));
    QCoreApplication::setApplicationName(fromStd(config->applicationName()));
    QCoreApplication::setApplicationVersion(fromStd(config->applicationVersion()));

    QDir().mkpath(fromStd(config->appDataPath()));

    registerServiceMetaTypes();

    initPresentationResources();
    Dictionary::instance()->load(QStringLiteral(":/localization"));
    Dictionary::instance()->load(fromStd(config->synchronizationPath() + "/localization"));
    zo::log::Logger::log(zo::log::kInfo, "Dictionary loaded");

    // Held until this function returns, so a second start is refused for as long as the window and
    // the service exist.
    SingleInstanceGuard guard(fromStd(config->applicationId()));
    if (guard.acquire() == SingleInstanceGuard::AlreadyRunning) {
        const QString body = translate(QStringLiteral("AlreadyRunningBody"))
                                 .arg(QCoreApplication::applicationName(), 0, QLatin1Char(' '));
        showMessageBox(QStringLiteral("AlreadyRunningTitle"), body, QStringLiteral("Ok"));
        return 1;
    }

    // Only past the guard: attaching truncates the file, which a running first instance may still
    // be writing.
    logSink.attachFile(fromStd(config->logFilePath()));
    qInstallMessageHandler(messageHandler);
    // Set directly after the installation, so that the caller uninstalls the handler even if a
    // later step throws.
    handlerInstalled = true;
    zo::log::Logger::log(zo::log::kInfo, "Application started");

    // Declared after the configuration, whose raw pointer it takes, and before the window, which
    // holds a pointer to it.
    BenchmarkService service(config.get());
    std::unique_ptr<QtUI::MainWindow> window = parts.createWindow();
    window->setWindowTitle(QCoreApplication::applicationName());
    window->setBenchmarkService(&service);
    service.start();

    int exitCode = application.exec();
    // A program that ends after a fatal error has failed.
    if (exitCode == 0 && service.stoppedByFatalError())
        exitCode = 1;
    window.reset();
    return exitCode;
}

} // namespace

// The parts are functions, not finished objects, because a widget may only be created once
// QApplication exists; nothing is built before runGuarded calls them.
ApplicationParts ApplicationParts::defaults()
{
    ApplicationParts parts;
    parts.createConfig = [] { return std::make_unique<CommunityApplicationConfig>(); };
    parts.createWindow = [] { return std::make_unique<QtUI::MainWindow>(); };
    return parts;
}

int runApplication(int& argc, char** argv, const ApplicationParts& parts)
{
    // One terminal: standard error (the debugger channel here) prints each
    // line once; standard output carries no log lines. The log file, attached
    // later, gets each line before the terminal.
    ApplicationLogSink logSink;
    logSink.setMinSeverity(kMinSeverity);

    int exitCode = 0;
    bool handlerInstalled = false;
    zo::log::Logger* previousLogger = nullptr;
    {
        // The inner scope ends the logger before the sink it was given by pointer.
        zo::log::Logger logger;
        logger.addSink(&logSink);
        previousLogger = zo::log::Logger::theGlobal();
        zo::log::Logger::setTheGlobal(&logger);

#ifdef QCL_DEBUG_CONFIGURATION
        initPresentationResources();
        Q_ASSERT(QFile::exists(QStringLiteral(":/resultdetail/style.css")));
#endif

        try {
            exitCode = runGuarded(argc, argv, parts, logSink, handlerInstalled);
        } catch (const std::exception& error) {
            // The text goes in as an argument of "%s", so a percent sign in it is not read as a
            // format.
            zo::log::Logger::log(zo::log::kError, zo::format::str("%s", error.what()));
            exitCode = 1;
        }

        // Passing null brings back Qt's default handler. This comes before the logger is replaced,
        // as the installed handler writes to the log.
        if (handlerInstalled)
            qInstallMessageHandler(nullptr);
        zo::log::Logger::setTheGlobal(previousLogger);
        logger.removeSink(&logSink);
    }
    return exitCode;
}
