// One benchmark session from start-up to the stored results with nothing
// faked but the GUI: the real worker thread and gateways (the networked
// configuration, the local result-service client, the loopback data server
// serving the built data folder, the results database in a temporary folder),
// the real plug-in host loading the build's plug-ins, and the hashing test on
// PoCL with a small iteration count. The listed tests that no plug-in of the
// build provides are shown as not available: a click on one selects nothing,
// and the session neither runs nor stores them. The GUI stand-in lends the tests a real OpenGL surface, as
// the benchmark page does. The listed tests need OpenGL 2.0, which the
// machine has only with an X display (the test command runs under xvfb-run).

#include <qcltest/end_to_end_support.h>

#include <dataserver/data_server.h>
#include <qgraphicscontext.h>
#include <wirebox/services.h>
#include <zo/json.h>
#include <zo/log.h>

#include <QApplication>
#include <QGLWidget>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

using namespace svctest;

namespace {

QApplication& guiApplication()
{
    static int argc = 1;
    static char name[] = "service_end_to_end_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        ApplicationConfig identity;
        QCoreApplication::setOrganizationName(QString::fromStdString(identity.organizationName()));
        QCoreApplication::setOrganizationDomain(QString::fromStdString(identity.organizationDomain()));
        QCoreApplication::setApplicationName(QString::fromStdString(identity.applicationName()));
        return created;
    }();
    return *app;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plug-in files of the build's shipped plug-ins, sorted.
std::vector<std::string> shippedPluginFiles()
{
    std::vector<std::string> files;
    std::stringstream names(SERVICE_SHIPPED_PLUGINS);
    std::string name;
    while (std::getline(names, name, ','))
        files.push_back(name + QCL_SUFFIX ".so");
    std::sort(files.begin(), files.end());
    return files;
}

// The plug-in files that the log reports as loaded, sorted.
std::vector<std::string> loadedPluginFiles(zo::ScopedLogCapture& capture)
{
    const std::string loaded = " sucessfully loaded";
    std::vector<std::string> files;
    for (const std::string& line : capture.sink().lines()) {
        if (line.size() <= loaded.size() ||
            line.compare(line.size() - loaded.size(), loaded.size(), loaded) != 0)
            continue;
        const std::string path = line.substr(0, line.size() - loaded.size());
        files.push_back(path.substr(path.rfind('/') + 1));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The benchmark page's OpenGL surface: the GUI thread does no drawing, so
// that the worker can own the context.
class Surface : public QGLWidget {
public:
    Surface() { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}
};

} // namespace

TEST(EndToEnd, ASessionOnPoclIsStoredAndShownInTheResults)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display: without OpenGL no listed test is available";
    guiApplication();
    zo::ScopedLogCapture capture;
    ServedDataFolder served(QCL_DATAFOLDER_DIR);
    ASSERT_TRUE(served.root.isValid());

    // The result service's settings: a server message and the data server.
    EndToEndConfig config(served.base());
    config.writeServiceSettings(served.manifestUrl(), "Welcome", "2024-05-01T10:00:00Z");
    ASSERT_TRUE(QDir(QString::fromStdString(config.configPath())).exists());

    // The shipped hashing descriptor with two iterations and no warm-up.
    {
        CommunityApplicationConfig shipped;
        TestDataGateway descriptors(&shipped);
        tfw::Descriptor hashing = descriptors.loadDescriptor("ocl_hashminer");
        zo::JsonValue raw = hashing.rawConfig();
        raw["itercount"] = 2;
        raw["warmup"] = false;
        hashing.setRawConfig(raw);
        writeFile(config.configPath() + "/ocl_hashminer.json", hashing.toJsonString(2));
    }

    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<std::unique_ptr<QGraphicsContext>> contexts;
    {
        BenchmarkService service(&config);
        GuiStandIn gui(service);
        gui.onPrepareTest = [&](const tfw::TestItem&, tfw::Descriptor* descriptor,
                                GraphicsContext** context) {
            auto surface = std::make_unique<Surface>();
            surface->resize(320, 240);
            surface->show();
            waitFor([&] { return surface->isVisible() && surface->isValid(); }, 5000);
            surface->makeCurrent();
            surface->doneCurrent();
            surface->context()->moveToThread(service.workerThread());
            descriptor->env().setWidth(surface->width());
            descriptor->env().setHeight(surface->height());
            contexts.push_back(std::make_unique<QGraphicsContext>(surface.get()));
            *context = contexts.back().get();
            surfaces.push_back(std::move(surface));
        };

        service.start();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showHome") || gui.log.has("quit"); }, 120000));
        ASSERT_FALSE(gui.log.has("quit")) << (gui.log.events().empty() ? "" : gui.log.events().back());
        EXPECT_TRUE(gui.log.has("showMessage:Welcome"));
        bool asked = false;
        for (const std::string& e : gui.log.events())
            asked = asked || (e.rfind("askSynchronization:", 0) == 0 && e != "askSynchronization:0");
        EXPECT_TRUE(asked);
        // The program's plug-in folder: the shipped plug-ins, no plug-in
        // built only for tests.
        EXPECT_EQ(loadedPluginFiles(capture), shippedPluginFiles());

        // The device configurations of the machine, the hashing test
        // available on the selected one, and the listed tests without a
        // plug-in not available in this build.
        const ListUpdate home = gui.lastLists();
        ASSERT_GE(home.selectedConfiguration(), 0);
        const std::string configurationName =
            home.configurations()[static_cast<size_t>(home.selectedConfiguration())].name();
        std::map<std::string, tfw::TestItem> items = testItems(home);
        ASSERT_TRUE(items["ocl_hashminer"].isAvailable()) << items["ocl_hashminer"].incompatibleText();
        for (const char* absent : {"cl_fft", "cl_fluid_64k"}) {
            EXPECT_FALSE(items[absent].isAvailable()) << absent;
            EXPECT_FALSE(items[absent].isSelected()) << absent;
            EXPECT_EQ(items[absent].incompatibleText(), "NotInThisBuild") << absent;
        }
        for (const auto& item : items)
            service.setTestSelection(item.first, item.first == "ocl_hashminer" || item.first == "cl_fft");

        service.runSelectedTests();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showResults") || gui.log.has("quit"); }, 240000));
        ASSERT_TRUE(waitFor([&] { return service.state() == BenchmarkService::Ready; }));

        // The results list update reached the GUI side with the new session.
        const ListUpdate shown = gui.lastLists();
        EXPECT_EQ(shown.flags(), 0x38);
        ASSERT_EQ(shown.sessions().size(), 1u);
        EXPECT_TRUE(shown.sessions()[0].isFinished());
        EXPECT_EQ(shown.selectedSession(), 0);
        const std::map<std::string, tfw::Result> results = shownResults(shown);
        ASSERT_EQ(results.count("ocl_hashminer"), 1u);
        EXPECT_EQ(results.at("ocl_hashminer").status(), tfw::OK) << results.at("ocl_hashminer").errorString();
        EXPECT_GT(results.at("ocl_hashminer").score(), 0.0);
        EXPECT_EQ(results.count("cl_fft"), 0u);
        EXPECT_FALSE(gui.log.has("prepareTest:cl_fft:" + configurationName));
        EXPECT_FALSE(testItems(gui.lastLists())["cl_fft"].isSelected());
        EXPECT_TRUE(gui.log.has("prepareTest:ocl_hashminer:" + configurationName));
        EXPECT_EQ(gui.log.count("showBenchmark"), 1);
        EXPECT_FALSE(gui.log.has("quit"));

        // The networked test opened its result-service session and sent its
        // result.
        EXPECT_NE(readFile(wirebox::Services::instance().journalPath()).find("ocl_hashminer"),
                  std::string::npos);

        service.stop();
    }
    // The test objects have gone with the service; now their surfaces go.
    contexts.clear();
    surfaces.clear();
    served.server.stop();

    // No log line names a compiled-in resource.
    for (const std::string& line : capture.sink().lines())
        EXPECT_FALSE(namesResource(line)) << line;

    // The results database on disk holds the session and the hashing result.
    TestDataGateway stored(&config);
    stored.open();
    const std::vector<tfw::Session> sessions = stored.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].isFinished());
    const std::vector<tfw::ResultGroup> groups = stored.sessionResults(sessions[0].sessionId());
    ASSERT_EQ(groups.size(), 1u);
    for (const tfw::ResultGroup& group : groups)
        EXPECT_EQ(group.configuration(), sessions[0].configurationName());
}

// The data server goes away after a complete synchronisation: the next start
// tells the user once and goes on with the data it has; a start without an
// earlier synchronisation ends with the box, and the service says that a
// fatal error stopped it (the program then exits with a failure status).
TEST(EndToEnd, WithoutTheDataServerTheStartGoesOnOnlyWithAnEarlierSynchronisation)
{
    guiApplication();
    zo::ScopedLogCapture capture;
    ServedDataFolder served(QCL_DATAFOLDER_DIR);
    ASSERT_TRUE(served.root.isValid());
    EndToEndConfig config(served.base());
    config.writeServiceSettings(served.manifestUrl(), "Welcome");
    {
        BenchmarkService service(&config);
        GuiStandIn gui(service);
        service.start();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showHome") || gui.log.has("quit"); }, 120000));
        ASSERT_FALSE(gui.log.has("quit")) << gui.log.events().back();
        service.stop();
    }
    // The complete synchronisation kept its manifest beside the folder; as if
    // it had completed at 2026-03-04T05:06:07Z.
    const std::string kept = config.synchronizationPath() + ".manifest";
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(kept)));
    const struct timespec completed[2] = {{1772600767, 0}, {1772600767, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, kept.c_str(), completed, 0));
    const std::string url = served.manifestUrl();
    served.server.stop();

    for (int start = 0; start < 2; ++start) {
        BenchmarkService service(&config);
        GuiStandIn gui(service);
        service.start();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showHome") || gui.log.has("quit"); }, 120000));
        EXPECT_FALSE(gui.log.has("quit")) << gui.log.events().back();
        // Once, with when the data was synchronised.
        EXPECT_EQ(gui.log.count("reportError:DataNotUpdated:2026-03-04T05:06:07Z"), 1) << start;
        EXPECT_FALSE(service.stoppedByFatalError());
        // The tests are listed as before.
        EXPECT_EQ(testItems(gui.lastLists()).count("ocl_hashminer"), 1u);
        service.stop();
    }

    // Never synchronised: the box with its advice ends the start.
    QTemporaryDir fresh;
    EndToEndConfig never(fresh.path().toStdString());
    never.writeServiceSettings(url, "Welcome");
    BenchmarkService service(&never);
    GuiStandIn gui(service);
    service.start();
    ASSERT_TRUE(waitFor([&] { return gui.log.has("quit"); }, 120000));
    EXPECT_TRUE(
        gui.log.has("reportError:SyncErrorDialog:All sync hosts failed. Check the network connection, "
                    "or start the data server, then start the program again."));
    for (const std::string& event : gui.log.events())
        EXPECT_NE(event.rfind("reportError:DataNotUpdated:", 0), 0u) << event;
    EXPECT_TRUE(service.stoppedByFatalError());
}
