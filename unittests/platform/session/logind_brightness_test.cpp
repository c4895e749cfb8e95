// Display brightness through the login manager. No login manager can run
// here, so a stand-in (fake_logind.py) serves the session object on a private
// system bus that each test starts with a bus daemon of its own; the client,
// the bus and the backlight fixture trees are real.

#include <qcltest/session_test_helpers.h>

#include "ServiceLayer/session/TestMode.h"

#include <platform/session/backlight.h>
#include <platform/session/session_platform.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using sessiontest::readText;
using sessiontest::TempDir;

namespace {

const char* const kBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";

pid_t spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Waits at most ten seconds for a file to appear.
bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A bus daemon on a socket of its own, configured as a system bus that lets
// every local client own names and call methods, with the stand-in login
// manager on it; the bus variable points at it while the object lives.
class FakeLoginManager {
public:
    FakeLoginManager(const TempDir& dir, bool failing)
        : m_socket(dir.path() + "/system_bus"), m_record(dir.path() + "/set_brightness.txt")
    {
        const std::string config = dir.write("system.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + m_socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)");
        m_daemon = spawn({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config});
        if (!waitForFile(m_socket))
            return;
        const std::string ready = dir.path() + "/ready";
        std::vector<std::string> arguments = {"/usr/bin/python3", FAKE_LOGIND, address(), m_record, ready};
        if (failing)
            arguments.push_back("fail");
        m_service = spawn(arguments);
        m_running = waitForFile(ready);
        setenv(kBusVariable, address().c_str(), 1);
    }
    ~FakeLoginManager()
    {
        unsetenv(kBusVariable);
        stop(m_service);
        stop(m_daemon);
    }
    bool running() const { return m_running; }
    std::string address() const { return "unix:path=" + m_socket; }
    // The calls it received, one "subsystem device value" a line.
    std::string calls() const { return readText(m_record); }

private:
    std::string m_socket;
    std::string m_record;
    pid_t m_daemon = -1;
    pid_t m_service = -1;
    bool m_running = false;
};

// A bus address where no bus listens, while the object lives.
class NoSystemBus {
public:
    explicit NoSystemBus(const TempDir& dir)
    {
        setenv(kBusVariable, ("unix:path=" + dir.path() + "/no_bus_here").c_str(), 1);
    }
    ~NoSystemBus() { unsetenv(kBusVariable); }
};

// Runs the step in a child process as a user without privileges when this
// one is root (root may write any file), so that an attribute without write
// permission is one the step cannot write. The step's exit code.
int runUnprivileged(const std::function<int()>& step)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(step());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A session with the brightness measure entered, over the backlight folder,
// with the login manager and without an X display.
std::unique_ptr<TestMode> brightnessSession(const std::string& root)
{
    platform::SystemSessionPlatform::Options options;
    options.displayName = ":9999";
    options.backlightRoot = root;
    auto mode = std::make_unique<TestMode>(std::make_unique<platform::SystemSessionPlatform>(options));
    mode->configure("", TestMode::Brightness);
    mode->enter();
    return mode;
}

} // namespace

TEST(LoginManagerBrightness, TheLevelArrivesWithTheBacklightsNameAndTheAttributeIsLeftAlone)
{
    TempDir dir;
    const std::string root = sessiontest::copyFixture(dir, "backlight/one");
    const std::string attribute = root + "/intel_backlight/brightness";
    const std::string before = readText(attribute);
    FakeLoginManager logind(dir, false);
    ASSERT_TRUE(logind.running());

    EXPECT_TRUE(platform::Backlight(root).writeLevel(51));
    EXPECT_EQ(logind.calls(), "backlight intel_backlight 9792");
    EXPECT_EQ(readText(attribute), before);

    // The session's brightness goes the same way and counts as changed.
    std::unique_ptr<TestMode> mode = brightnessSession(root);
    mode->setDisplayBrightness(0.5);
    EXPECT_TRUE(mode->isBrightnessChanged());
    EXPECT_EQ(logind.calls(), "backlight intel_backlight 9792\nbacklight intel_backlight 9600");
    mode->leave();
}

TEST(LoginManagerBrightness, RefusedOrAbsentLoginManagerFallsBackToAWritableAttribute)
{
    for (const bool busRuns : {true, false}) {
        SCOPED_TRACE(busRuns ? "login manager refuses" : "no system bus");
        TempDir dir;
        const std::string root = sessiontest::copyFixture(dir, "backlight/one");
        std::unique_ptr<FakeLoginManager> logind;
        std::unique_ptr<NoSystemBus> noBus;
        if (busRuns) {
            logind = std::make_unique<FakeLoginManager>(dir, true);
            ASSERT_TRUE(logind->running());
        } else {
            noBus = std::make_unique<NoSystemBus>(dir);
        }
        EXPECT_TRUE(platform::Backlight(root).writeLevel(51));
        EXPECT_EQ(readText(root + "/intel_backlight/brightness"), "9792");
    }
}

TEST(LoginManagerBrightness, WithoutBusAnAttributeThatIsNotWritableIsNeverWritten)
{
    zo::ScopedLogCapture capture;
    TempDir dir;
    const std::string root = sessiontest::copyFixture(dir, "backlight/one");
    const std::string attribute = root + "/intel_backlight/brightness";
    const std::string before = readText(attribute);
    // Readable by everyone, the attribute writable by no one but root.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    chmod(dir.path().c_str(), 0755);
    chmod(attribute.c_str(), 0444);
    NoSystemBus noBus(dir);

    EXPECT_EQ(runUnprivileged([&root] { return platform::Backlight(root).writeLevel(51) ? 1 : 0; }), 0);
    EXPECT_EQ(readText(attribute), before);

    // Through the session: the failed apply leaves nothing marked changed.
    EXPECT_EQ(runUnprivileged([&root] {
                  std::unique_ptr<TestMode> mode = brightnessSession(root);
                  mode->setDisplayBrightness(0.5);
                  const bool changed = mode->isBrightnessChanged();
                  mode->shutdown();
                  return changed ? 1 : 0;
              }),
              0);
    EXPECT_EQ(readText(attribute), before);
}
