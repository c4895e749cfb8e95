// The application configuration of both editions on Linux folders: base-path
// rules, the command line, the folder layout, identity values and the gateway
// factories.

#include <qcltest/app_test_support.h>

#include "PersistenceLayer/DatabaseManager.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/gateways/CommunityNetworkGateway.h"
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"
#include "ServiceLayer/gateways/CorporateNetworkGateway.h"
#include "ServiceLayer/gateways/NullCrashReporter.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::StandardFolders;

// The base path a configuration has before any command line is read. The command line cases
// without a base path of their own compare against it.
std::string executableBasePath()
{
    // applicationDirPath() needs an existing application object, so this call has to come first.
    apptest::application();
    return ApplicationConfig::basePathForExecutableFolder(
        QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
}

// Runs parseCommandLine on a program name followed by the arguments.
void parse(ApplicationConfig& config, std::vector<std::string> arguments)
{
    // Inserted before the pointers are taken, as inserting may move the strings and leave earlier
    // pointers dangling.
    arguments.insert(arguments.begin(), "quintor_cl");
    std::vector<char*> argv;
    // The pointers refer to this function's own copy of the arguments, which lives until
    // parseCommandLine() has returned.
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    // argv ends with a null pointer that argc does not count: for {"-w"} argc is 2 and argv has
    // three entries.
    argv.push_back(nullptr);
    config.parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// An executable folder and the base path expected for it.
struct BasePathCase {
    const char* folder;
    const char* basePath;
};

class BasePathRules : public ::testing::TestWithParam<BasePathCase> {};

// The rule works on the text of the folder alone, so the cases need no such folders on disk.
TEST_P(BasePathRules, FollowTheExecutableFolder)
{
    EXPECT_EQ(ApplicationConfig::basePathForExecutableFolder(GetParam().folder), GetParam().basePath);
}

// A last component "bin" gets "/.." appended, and an application bundle's MacOS folder gets
// "/../Resources". Other folders stay as they are. The match is case-sensitive and covers the
// whole component, so "Bin" and "sbin" do not count, and an earlier "bin" in the path plays no
// part. The result is not shortened: "/opt/q/bin" gives "/opt/q/bin/..", not "/opt/q".
INSTANTIATE_TEST_SUITE_P(Folders, BasePathRules,
                         ::testing::Values(BasePathCase{"/opt/q/bin", "/opt/q/bin/.."},
                                           BasePathCase{"/Applications/Q.app/Contents/MacOS",
                                                        "/Applications/Q.app/Contents/MacOS/../Resources"},
                                           BasePathCase{"/opt/q", "/opt/q"},
                                           BasePathCase{"/opt/q/Bin", "/opt/q/Bin"},
                                           BasePathCase{"/opt/q/sbin", "/opt/q/sbin"},
                                           BasePathCase{"/opt/q/bin/app/bin", "/opt/q/bin/app/bin/.."}));

TEST(ApplicationConfigTest, BasePathOfThisExecutableGivesTheOfflineFolders)
{
    StandardFolders folders;
    ApplicationConfig config;
    const std::string dir = QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
    ASSERT_EQ(dir.substr(dir.size() - 4), "/bin"); // tests are built into <build>/bin
    // The ".." stays in the text, so each expected path below contains "/bin/../".
    const std::string base = dir + "/..";

    EXPECT_EQ(config.basePath(), base);
    EXPECT_EQ(config.configPath(), base + "/config");
    EXPECT_EQ(config.dataPath(), base + "/data");
    EXPECT_EQ(config.pluginPath(), base + "/plugins");
    EXPECT_EQ(config.imagePath(), base + "/images");
    // The platform is "windows", so everything of the offline edition lies
    // below the base path, the log file included.
    EXPECT_EQ(config.appDataPath(), base);
    EXPECT_EQ(config.logFilePath(), base + "/quintor_cl.log");
    // The exception to the base path: synchronized files go to the user's cache folder in this
    // edition too.
    EXPECT_EQ(config.synchronizationPath(), folders.cacheLocation() + "/synchronized");
    // The plain ApplicationConfig is itself the offline, corporate edition; the networked one
    // derives from it and overrides values.
    EXPECT_TRUE(config.isCorporate());
    EXPECT_FALSE(config.isWindowMode());
    EXPECT_EQ(config.certificates(), "");
}

// Here the data folder hangs on the cache location and the log on the data location, where the
// offline edition puts both below its base path.
TEST(ApplicationConfigTest, NetworkedEditionUsesTheStandardLocations)
{
    StandardFolders folders;
    CommunityApplicationConfig config;
    // A base path unlike any standard folder shows which values depend on it.
    parse(config, {"--basepath", "/srv/quintor"});

    EXPECT_EQ(config.appDataPath(), folders.dataLocation());
    // Paths use forward slashes, so no native Windows separator may remain.
    EXPECT_EQ(config.appDataPath().find('\\'), std::string::npos);
    EXPECT_EQ(config.logFilePath(), folders.dataLocation() + "/quintor_cl.log");
    EXPECT_EQ(config.synchronizationPath(), folders.cacheLocation() + "/synchronized");
    // The data are read from below the synchronization path, so the two have to move together.
    EXPECT_EQ(config.dataPath(), folders.cacheLocation() + "/synchronized/data");
    // ":" is the root of Qt's resource system; appending "/name" gives a resource path, not a file
    // on disk.
    EXPECT_EQ(config.configPath(), ":");
    // The base path reaches only the plug-ins and the images.
    EXPECT_EQ(config.basePath(), "/srv/quintor");
    EXPECT_EQ(config.pluginPath(), "/srv/quintor/plugins");
    EXPECT_EQ(config.imagePath(), "/srv/quintor/images");
    EXPECT_FALSE(config.isCorporate());
    // No certificate resource is compiled in.
    EXPECT_EQ(config.certificates(), "");
}

// Arguments without the program name, which parse() adds, and the state expected after parsing.
struct CommandLineCase {
    std::vector<std::string> arguments;
    const char* basePath; // null: the constructor's
    bool window;          // offline edition; the networked edition is never in window mode
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// The same arguments go through a fresh object of each edition, so nothing carries over from one
// case to the next. Both must arrive at the same base path, while the window option takes effect
// in the offline edition alone.
TEST_P(CommandLine, SetsBasePathAndWindowModeInBothEditions)
{
    const CommandLineCase& c = GetParam();
    // A null base path in the case means the arguments must leave the constructor's value
    // untouched.
    const std::string expectedBase = c.basePath ? std::string(c.basePath) : executableBasePath();

    ApplicationConfig offline;
    parse(offline, c.arguments);
    EXPECT_EQ(offline.basePath(), expectedBase);
    // The plug-in folder has to follow the parsed base path, not the one set at construction.
    EXPECT_EQ(offline.pluginPath(), expectedBase + "/plugins");
    EXPECT_EQ(offline.isWindowMode(), c.window);

    CommunityApplicationConfig networked;
    parse(networked, c.arguments);
    EXPECT_EQ(networked.basePath(), expectedBase);
    EXPECT_FALSE(networked.isWindowMode());
}

// A given path is cleaned: in "/work//q/./x/../" the double slash collapses, "." drops out and
// "x/.." cancels, leaving "/work/q". A relative path stays relative. An empty value or a "-b" with
// nothing after it keeps the default. Unknown options and positional arguments are skipped without
// ending the parse, so a later "-w" still counts.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CommandLineCase{{}, nullptr, false}, CommandLineCase{{"--basepath", "/work/q/"}, "/work/q", false},
        CommandLineCase{{"--basepath=/work//q/./x/../"}, "/work/q", false},
        CommandLineCase{{"-b", "/work/q"}, "/work/q", false},
        CommandLineCase{{"--basepath="}, nullptr, false}, CommandLineCase{{"-w"}, nullptr, true},
        CommandLineCase{{"--window", "-b", "relative/dir/"}, "relative/dir", true},
        CommandLineCase{{"--foo", "-b", "/x", "positional", "-w"}, "/x", true},
        CommandLineCase{{"-x", "--bar=1", "-w"}, nullptr, true}, CommandLineCase{{"-b"}, nullptr, false}));

TEST(ApplicationConfigTest, IdentityOfBothEditions)
{
    StandardFolders folders;
    ApplicationConfig offline;
    CommunityApplicationConfig networked;
    // The casts give both pointers one type, which the braced list needs; the calls still reach
    // each edition's overrides.
    for (const ApplicationConfig* config : {static_cast<const ApplicationConfig*>(&offline),
                                            static_cast<const ApplicationConfig*>(&networked)}) {
        EXPECT_EQ(config->applicationName(), "QuintorCL");
        EXPECT_EQ(config->applicationId(), "quintor_cl");
        EXPECT_EQ(config->applicationVersion(), "1.5.8");
        EXPECT_EQ(config->platform(), "windows");
        EXPECT_EQ(config->storeName(), "com.microsoft.windowsstore");
        const std::string key = config->applicationKey();
        // The key is 32 characters from 0-9 and a-f, so upper-case hex digits would fail the next
        // check.
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        EXPECT_FALSE(config->organizationName().empty());
        EXPECT_FALSE(config->organizationDomain().empty());
        EXPECT_FALSE(config->bundleId().empty());
        const std::string site = config->webSite();
        EXPECT_FALSE(site.empty());
        // The site is stored without a scheme, so code that opens it has to put one in front.
        EXPECT_EQ(site.find("://"), std::string::npos);
    }
}

// Values built on other values go through the virtual interface.
class RelocatedConfig : public ApplicationConfig {
public:
    // Feeds the log file path, which is this folder plus "/quintor_cl.log".
    std::string appDataPath() const override { return "/var/lib/q"; }
    // Feeds the config and plug-in folders.
    std::string basePath() const override { return "/opt/elsewhere"; }
};

// Fails if a derived path is built from a stored member or fixed at construction, because the
// overrides would then be bypassed.
TEST(ApplicationConfigTest, DerivedValuesFollowOverrides)
{
    StandardFolders folders;
    RelocatedConfig config;
    EXPECT_EQ(config.logFilePath(), "/var/lib/q/quintor_cl.log");
    EXPECT_EQ(config.configPath(), "/opt/elsewhere/config");
    EXPECT_EQ(config.pluginPath(), "/opt/elsewhere/plugins");
}

// The network gateway differs by edition; the other three factories give the same types in both.
// The caller owns each result through its unique_ptr.
TEST(ApplicationConfigTest, FactoriesReturnNewObjectsOfTheEdition)
{
    StandardFolders folders;
    ApplicationConfig offline;
    CommunityApplicationConfig networked;

    std::unique_ptr<NetworkGateway> corporate = offline.createNetworkGateway();
    std::unique_ptr<NetworkGateway> community = networked.createNetworkGateway();
    // dynamic_cast yields null for any other type, so this checks the concrete class as well as
    // that an object came back.
    EXPECT_NE(dynamic_cast<CorporateNetworkGateway*>(corporate.get()), nullptr);
    EXPECT_NE(dynamic_cast<CommunityNetworkGateway*>(community.get()), nullptr);
    EXPECT_NE(offline.createNetworkGateway().get(), nullptr);

    for (ApplicationConfig* config :
         {static_cast<ApplicationConfig*>(&offline), static_cast<ApplicationConfig*>(&networked)}) {
        std::unique_ptr<CompareDataGateway> first = config->createCompareDataGateway();
        // The first object is still alive here, so different addresses mean two separate objects
        // and not a reused block of memory.
        std::unique_ptr<CompareDataGateway> second = config->createCompareDataGateway();
        EXPECT_NE(dynamic_cast<DatabaseManager*>(first.get()), nullptr);
        EXPECT_NE(first.get(), second.get());

        std::unique_ptr<SystemInfoGateway> info = config->createSystemInfoGateway();
        std::unique_ptr<SystemInfoGateway> info2 = config->createSystemInfoGateway();
        EXPECT_NE(dynamic_cast<ConcreteSystemInfoGateway*>(info.get()), nullptr);
        EXPECT_NE(info.get(), info2.get());

        std::unique_ptr<CrashReporter> reporter = config->createCrashReporter();
        EXPECT_NE(dynamic_cast<NullCrashReporter*>(reporter.get()), nullptr);
        // The temporary lives until the comparison is done, so both reporters exist at once and
        // their addresses can be compared.
        EXPECT_NE(reporter.get(), config->createCrashReporter().get());
    }
}

} // namespace
