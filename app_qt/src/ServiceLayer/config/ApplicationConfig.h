#pragma once
// The application configuration: who the application is (identity texts sent
// to the result service and given to Qt), where its folders are, which
// edition runs, and which implementation of each service-layer gateway it
// uses. It also reads the command line.
//
// ApplicationConfig itself is the offline edition: no result service, every
// folder below one base path. CommunityApplicationConfig is the networked
// edition that the program builds.
//
// Calling order: construct after the QCoreApplication object exists (the base
// path comes from the executable's folder), call parseCommandLine once, then
// any getter or factory from any thread. Every value derived from another is
// read through the virtual interface, so an override changes every value
// built on it. Folders use '/' separators and never end in '/'.
//
// The virtual operations are declared in a fixed order; keep it.

#include <memory>
#include <string>

class CompareDataGateway;
class CrashReporter;
class NetworkGateway;
class SystemInfoGateway;
class TestDataGateway;
class TestRunner;

class ApplicationConfig {
public:
    ApplicationConfig();
    ApplicationConfig(const ApplicationConfig&) = delete;
    ApplicationConfig& operator=(const ApplicationConfig&) = delete;

    virtual ~ApplicationConfig();

    // Identity.
    virtual std::string organizationName() const;
    virtual std::string organizationDomain() const;
    virtual std::string applicationName() const;    // "QuintorCL"
    virtual std::string applicationId() const;      // "quintor_cl"
    virtual std::string applicationVersion() const; // "1.5.8"
    // A fixed key of 32 lower-case hexadecimal digits; nothing reads it.
    virtual std::string applicationKey() const;
    virtual std::string platform() const;  // "windows": the platform name the result service knows
    virtual std::string storeName() const; // the installing store's name
    virtual std::string bundleId() const;  // reverse-domain application identifier
    virtual std::string webSite() const;   // bare domain of the product's web site
    // Offline edition: empty.
    virtual std::string certificates() const;

    // Folders.
    virtual std::string basePath() const;
    virtual std::string configPath() const;  // base + "/config": the test descriptors
    virtual std::string dataPath() const;    // base + "/data": the tests' read path
    virtual std::string pluginPath() const;  // base + "/plugins"
    virtual std::string imagePath() const;   // base + "/images"
    virtual std::string appDataPath() const; // base on "windows", else Qt's writable data location
    // Qt's writable cache location + "/synchronized".
    virtual std::string synchronizationPath() const;
    // appDataPath + "/" + applicationId + ".log".
    virtual std::string logFilePath() const;

    // Edition.
    virtual bool isCorporate() const;  // offline edition: true
    virtual bool isWindowMode() const; // the "window" option of the command line

    // Gateway factories: each call returns a new object that the caller owns.
    // The gateways that need the configuration keep a non-owning pointer to
    // it; the configuration outlives them.
    virtual std::unique_ptr<CrashReporter> createCrashReporter();
    virtual std::unique_ptr<SystemInfoGateway> createSystemInfoGateway();
    virtual std::unique_ptr<NetworkGateway> createNetworkGateway();
    virtual std::unique_ptr<TestDataGateway> createTestDataGateway();
    virtual std::unique_ptr<CompareDataGateway> createCompareDataGateway();
    virtual std::unique_ptr<TestRunner> createTestRunner();

    // Reads "-b"/"--basepath <folder>" (cleaned; an empty value is ignored)
    // and "-w"/"--window". Anything else on the command line, and a command
    // line that the parser rejects, is ignored without a message.
    virtual void parseCommandLine(int argc, char** argv);

    // The base path for an executable in the folder: the folder, with "/.."
    // appended when it ends in "/bin" and "/../Resources" when it ends in
    // "MacOS" (both case-sensitive). Not cleaned.
    static std::string basePathForExecutableFolder(const std::string& folder);

protected:
    // Qt's writable data location ('/' separators).
    static std::string standardDataLocation();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
