/*
 * Supplies the identity texts, folders and command-line switches of the offline edition. The
 * constructor derives the base path from the executable's folder, parseCommandLine may replace it,
 * and the folder getters append their suffix to whatever the virtual basePath() returns at the
 * time of the call. The two fields of Private are the whole state and have no lock, so
 * parseCommandLine must be finished before other threads call the getters.
 */
#include "ServiceLayer/config/ApplicationConfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Defined here and not in the header, so a new field does not force the users of the header to
// recompile.
struct ApplicationConfig::Private {
    std::string basePath;
    bool windowMode = false;
};

namespace {

// The size test comes first because text.size() - end.size() is unsigned and would wrap around for
// a shorter text: "bin" against "/bin" is false without reaching compare.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Qt returns an empty string when it cannot determine the location; a path built on it then starts
// at its suffix, for example "/synchronized".
std::string writableLocation(QStandardPaths::StandardLocation location)
{
    return QDir::fromNativeSeparators(QStandardPaths::writableLocation(location)).toStdString();
}

} // namespace

ApplicationConfig::ApplicationConfig() : d(new Private)
{
    d->basePath = basePathForExecutableFolder(
        QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
}

// Defaulted here, where Private is complete: the unique_ptr has to delete it, which the header's
// forward declaration does not allow.
ApplicationConfig::~ApplicationConfig() = default;

std::string ApplicationConfig::basePathForExecutableFolder(const std::string& folder)
{
    std::string base = folder;
    // Both tests look at folder, not at the growing base, and no folder can match both.
    // "/opt/qcl/bin" gives "/opt/qcl/bin/..", and "/X.app/Contents/MacOS" gives
    // "/X.app/Contents/MacOS/../Resources".
    if (endsWith(folder, "/bin"))
        base += "/..";
    if (endsWith(folder, "MacOS"))
        base += "/../Resources";
    return base;
}

std::string ApplicationConfig::standardDataLocation()
{
    return writableLocation(QStandardPaths::DataLocation);
}

std::string ApplicationConfig::organizationName() const
{
    return "Quintor Labs";
}

std::string ApplicationConfig::organizationDomain() const
{
    return "quintorlabs.example";
}

std::string ApplicationConfig::applicationName() const
{
    return "QuintorCL";
}

std::string ApplicationConfig::applicationId() const
{
    return "quintor_cl";
}

std::string ApplicationConfig::applicationVersion() const
{
    return "1.5.8";
}

std::string ApplicationConfig::applicationKey() const
{
    // A build setting (QCL_APPLICATION_KEY), not a literal in the code.
    return QCL_APPLICATION_KEY;
}

std::string ApplicationConfig::platform() const
{
    return "windows";
}

std::string ApplicationConfig::storeName() const
{
    return "com.microsoft.windowsstore";
}

std::string ApplicationConfig::bundleId() const
{
    return "example.quintorlabs.quintorcl";
}

std::string ApplicationConfig::webSite() const
{
    return "quintorcl.quintorlabs.example";
}

std::string ApplicationConfig::certificates() const
{
    return std::string();
}

std::string ApplicationConfig::basePath() const
{
    return d->basePath;
}

std::string ApplicationConfig::configPath() const
{
    return basePath() + "/config";
}

std::string ApplicationConfig::dataPath() const
{
    return basePath() + "/data";
}

std::string ApplicationConfig::pluginPath() const
{
    return basePath() + "/plugins";
}

std::string ApplicationConfig::imagePath() const
{
    return basePath() + "/images";
}

std::string ApplicationConfig::appDataPath() const
{
    // Asks the virtual platform(), so a subclass that names another platform moves its data, and
    // with it the log file, out of the base path.
    if (platform() == "windows")
        return basePath();
    return standardDataLocation();
}

std::string ApplicationConfig::synchronizationPath() const
{
    return writableLocation(QStandardPaths::CacheLocation) + "/synchronized";
}

std::string ApplicationConfig::logFilePath() const
{
    return appDataPath() + "/" + applicationId() + ".log";
}

bool ApplicationConfig::isCorporate() const
{
    return true;
}

bool ApplicationConfig::isWindowMode() const
{
    return d->windowMode;
}

void ApplicationConfig::parseCommandLine(int argc, char** argv)
{
    // argv[0] has to stay in the list: the parser skips the first element as the program name.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    QCommandLineParser parser;
    // The last argument names the option's value, and that is what makes the parser expect one;
    // the window option has no such name and is a plain switch.
    const QCommandLineOption basePathOption(QStringList() << "b"
                                                          << "basepath",
                                            QString(), "Base path");
    const QCommandLineOption windowOption(QStringList() << "w"
                                                        << "window");
    parser.addOption(basePathOption);
    parser.addOption(windowOption);
    // Unknown options, positional arguments and a missing value are not
    // errors here: the recognised options are evaluated all the same.
    parser.parse(arguments);

    if (parser.isSet(basePathOption)) {
        // Cleaning resolves ".." and drops a trailing '/': "D:/qcl/tests/../" becomes "D:/qcl", so
        // the getters can append "/config" without doubling the separator.
        const std::string path = QDir::cleanPath(parser.value(basePathOption)).toStdString();
        if (!path.empty())
            d->basePath = path;
    }
    if (parser.isSet(windowOption))
        d->windowMode = true;
}
