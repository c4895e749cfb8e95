// The settings page's account flows against a started benchmark service with
// nothing faked but the main window: the networked configuration in
// temporary folders, the local result-service client naming the manifest of a
// loopback data server (an empty data folder, so the service is ready at once),
// the real worker thread and network gateway. The page is wired to the
// service as the main window wires it; the window's error report (the error
// box, then the page's focus operation for the message key) is stood in for
// here, since these tests need only its routing. Boxes are answered by the
// modal answerer; requests are read from the service's log lines.
#include "PresentationLayer/MessageBox.h"
#include "PresentationLayer/OptionsPage.h"

#include <qcltest/end_to_end_support.h>

#include <qcltest/modal_answer.h>
#include <wirebox/services.h>
#include <zo/json.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace svctest;

namespace {

// Every password these tests type.
const char* const kPassword = "Pw-signed-up-7731";
const char* const kWrongPassword = "Pw-wrong-guess-4410";
const char* const kOtherPassword = "Pw-other-user-9052";
const char* const kEarlyPassword = "Pw-before-ready-2267";
const std::vector<std::string> kTypedPasswords = {kPassword, kWrongPassword, kOtherPassword, kEarlyPassword};

// Qt's own messages, kept besides the service's log lines.
class QtMessages {
public:
    QtMessages() { s_previous = qInstallMessageHandler(&QtMessages::record); }
    ~QtMessages() { qInstallMessageHandler(s_previous); }
    static std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.push_back(text.toStdString());
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
    static std::mutex s_mutex;
    static std::vector<std::string> s_lines;
};
QtMessageHandler QtMessages::s_previous = nullptr;
std::mutex QtMessages::s_mutex;
std::vector<std::string> QtMessages::s_lines;

// An empty data folder with its manifest, served on loopback, and the
// configuration's folders below a temporary folder naming it.
struct Folders {
    Folders() : content(makeContent()), served(content->path().toStdString()), config(served.base())
    {
        config.writeServiceSettings(served.manifestUrl(), "");
    }
    ~Folders() { served.server.stop(); }

    static std::unique_ptr<QTemporaryDir> makeContent()
    {
        auto dir = std::make_unique<QTemporaryDir>();
        zo::JsonValue manifest;
        manifest["version"] = 5;
        manifest["files"]["required"].resize(0);
        writeFile(dir->path().toStdString() + "/manifest.json", manifest.toString(true));
        return dir;
    }

    std::unique_ptr<QTemporaryDir> content;
    ServedDataFolder served;
    EndToEndConfig config;
};

// A service and a shown settings page wired to it as the main window wires
// it.
class Session {
public:
    explicit Session(EndToEndConfig& config) : service(&config), gui(service)
    {
        page.setBenchmarkService(&service);
        page.resize(1600, 798);
        QObject::connect(&service, &BenchmarkService::loggedIn, &page,
                         [this](std::string user) { page.onLoggedIn(user); });
        QObject::connect(&service, &BenchmarkService::loggedOut, &page, [this] { page.onLoggedOut(); });
        QObject::connect(&service, &BenchmarkService::signedUp, &page, [this] { page.onSignedUp(); });
        QObject::connect(&service, &BenchmarkService::reportError, &page,
                         [this](BenchmarkException error) { reportError(error); });
        page.show();
    }
    ~Session()
    {
        if (service.state() != BenchmarkService::Stopped)
            stop();
    }

    // Starts the service on a fresh result-service client, as a new process
    // would, and waits until it takes requests.
    void start()
    {
        wirebox::Services::instance().reset();
        service.start();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showHome") || gui.log.has("quit"); }, 120000));
        ASSERT_FALSE(gui.log.has("quit"));
        ASSERT_TRUE(ready());
    }
    void stop()
    {
        service.stop();
        EXPECT_TRUE(waitFor([&] { return service.state() == BenchmarkService::Stopped; }, 30000));
    }
    // Waits until the service has answered the request in flight.
    bool ready()
    {
        return waitFor([&] { return service.state() == BenchmarkService::Ready; }, 60000);
    }

    template <typename T = QWidget> T* child(const char* name)
    {
        T* found = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    bool loggedIn() { return child("loggedInLabel")->isVisible(); }

    void typeLogIn(const char* user, const char* password)
    {
        edit("userLineEdit")->setText(QString::fromUtf8(user));
        edit("passLineEdit")->setText(QString::fromUtf8(password));
    }
    void typeSignUp(const char* user, const char* password, const char* email)
    {
        if (!child("registerPanel")->isVisible())
            button("registerButton")->click();
        edit("registerUserLineEdit")->setText(QString::fromUtf8(user));
        edit("registerPassLineEdit1")->setText(QString::fromUtf8(password));
        edit("registerPassLineEdit2")->setText(QString::fromUtf8(password));
        edit("registerEmailLineEdit")->setText(QString::fromUtf8(email));
    }

    // Clicks the button and waits for the box that the service's answer
    // brings; its title.
    std::string clickForBox(const char* name)
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 60000);
        button(name)->click();
        EXPECT_TRUE(waitFor([&] { return answer.snapshot().seen; }, 60000)) << name;
        EXPECT_TRUE(ready());
        return answer.snapshot().title.toStdString();
    }

    BenchmarkService service;
    GuiStandIn gui;
    QtUI::OptionsPage page;

private:
    // The main window's error report: the error's box, then the focus
    // operation of its message key.
    void reportError(const BenchmarkException& error)
    {
        const QString key = QString::fromStdString(error.messageKey());
        showMessageBox(key + QStringLiteral("Title"), key + QStringLiteral("Body"), QStringLiteral("OK"),
                       &page);
        if (key == QLatin1String("UsernameTakenDialog"))
            page.onUsernameTaken();
        else if (key == QLatin1String("EmailTakenDialog"))
            page.onEmailTaken();
        else if (key == QLatin1String("InvalidCredentials"))
            page.onInvalidCredentials();
        else if (key == QLatin1String("InvalidEmailDialog"))
            page.onInvalidEmail();
    }
};

int countLines(zo::ScopedLogCapture& log, const std::string& line)
{
    const std::vector<std::string> lines = log.sink().lines();
    return int(std::count(lines.begin(), lines.end(), line));
}

// No typed password in a log line, a Qt message or any file below the root.
void expectNoPasswordAnywhere(zo::ScopedLogCapture& log, const QString& root)
{
    std::vector<std::string> lines = log.sink().lines();
    const std::vector<std::string> qt = QtMessages::lines();
    lines.insert(lines.end(), qt.begin(), qt.end());
    for (const std::string& password : kTypedPasswords)
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(password), std::string::npos) << line;
    int files = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        for (const std::string& password : kTypedPasswords)
            EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(password)))
                << file.fileName().toStdString();
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace

TEST(OptionsPageAccount, SignUpRefusalsLogInAndLogOutThroughThePage)
{
    QtMessages qt;
    zo::ScopedLogCapture log;
    Folders folders;
    Session s(folders.config);

    // Before the service is ready the request is dropped.
    s.typeLogIn("Ann", kEarlyPassword);
    s.button("loginButton")->click();
    EXPECT_EQ(countLines(log, "login"), 0);
    EXPECT_EQ(s.edit("passLineEdit")->text(), "");
    s.start();

    // Sign-up: the feedback box closes the form; nobody is logged in.
    s.typeSignUp("Ann", kPassword, "ann@example.org");
    EXPECT_EQ(s.clickForBox("submitButton"), "Successful registration");
    EXPECT_EQ(countLines(log, "signUp"), 1);
    EXPECT_FALSE(s.child("registerPanel")->isVisible());
    EXPECT_TRUE(s.child("rightPanel")->isVisible());
    EXPECT_EQ(s.edit("registerPassLineEdit1")->text(), "");
    EXPECT_EQ(s.edit("registerPassLineEdit2")->text(), "");
    EXPECT_EQ(s.edit("registerUserLineEdit")->text(), "Ann");
    EXPECT_FALSE(s.loggedIn());
    EXPECT_EQ(wirebox::Services::instance().getStoredUserName(), "");

    // Refused sign-ups: the box of the gateway's key, then the field.
    const struct {
        const char* user;
        const char* email;
        const char* title;
        const char* field;
        const char* selected;
    } refusals[] = {
        {"ANN", "ann2@example.org", "Username is already taken", "registerUserLineEdit", "ANN"},
        {"Bob", "bob.example.org", "Email address error", "registerEmailLineEdit", "bob.example.org"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.title);
        s.typeSignUp(refusal.user, kOtherPassword, refusal.email);
        EXPECT_EQ(s.clickForBox("submitButton"), refusal.title);
        EXPECT_EQ(s.page.focusWidget(), s.child(refusal.field));
        EXPECT_EQ(s.edit(refusal.field)->selectedText().toStdString(), refusal.selected);
        EXPECT_TRUE(s.child("registerPanel")->isVisible());
    }
    EXPECT_EQ(countLines(log, "signUp"), 3);

    // A wrong password: the focus in the emptied password field.
    s.typeLogIn("Ann", kWrongPassword);
    EXPECT_EQ(s.clickForBox("loginButton"), "Login error");
    EXPECT_EQ(s.page.focusWidget(), s.edit("passLineEdit"));
    EXPECT_EQ(s.edit("passLineEdit")->text(), "");
    EXPECT_FALSE(s.loggedIn());
    EXPECT_EQ(countLines(log, "login"), 1);

    // The right one; a second click while it is on its way is dropped.
    s.typeLogIn("Ann", kPassword);
    s.button("loginButton")->click();
    s.edit("passLineEdit")->setText(kPassword);
    s.button("loginButton")->click();
    ASSERT_TRUE(waitFor([&] { return s.loggedIn(); }, 60000));
    ASSERT_TRUE(s.ready());
    EXPECT_EQ(countLines(log, "login"), 2);
    EXPECT_EQ(s.child<QLabel>("loggedInLabel")->text(), "Welcome! You are now logged in as: Ann");
    EXPECT_EQ(s.button("loginButton")->text(), "Log out");
    EXPECT_EQ(s.gui.log.count("loggedIn:Ann"), 1);

    // Logged in, one click is one log-out and nothing else.
    {
        qcltest::ModalAnswerer noBox(qcltest::ModalAnswer::Accept, 1000);
        s.button("loginButton")->click();
        ASSERT_TRUE(waitFor([&] { return !s.loggedIn(); }, 60000));
        ASSERT_TRUE(s.ready());
        EXPECT_FALSE(noBox.snapshot().seen);
    }
    EXPECT_EQ(countLines(log, "logout"), 1);
    EXPECT_EQ(countLines(log, "login"), 2);
    EXPECT_EQ(s.edit("userLineEdit")->text(), "Ann");
    EXPECT_EQ(s.button("loginButton")->text(), "Log in");
    EXPECT_EQ(wirebox::Services::instance().getStoredUserName(), "");

    s.stop();
    expectNoPasswordAnywhere(log, QString::fromStdString(folders.served.base()));
}

TEST(OptionsPageAccount, ARememberedUserIsShownUntilRememberMeIsSwitchedOff)
{
    QtMessages qt;
    zo::ScopedLogCapture log;
    Folders folders;
    {
        Session first(folders.config);
        first.start();
        first.typeSignUp("Ann", kPassword, "ann@example.org");
        EXPECT_EQ(first.clickForBox("submitButton"), "Successful registration");
        first.typeLogIn("Ann", kPassword);
        first.button("loginButton")->click();
        ASSERT_TRUE(waitFor([&] { return first.loggedIn(); }, 60000));
        ASSERT_TRUE(first.ready());
        first.stop(); // remember-me is on: the user stays logged in
    }
    {
        Session second(folders.config);
        second.start();
        EXPECT_EQ(second.gui.log.count("loggedIn:Ann"), 1);
        EXPECT_TRUE(second.loggedIn());
        EXPECT_EQ(second.child<QLabel>("loggedInLabel")->text(), "Welcome! You are now logged in as: Ann");
        EXPECT_EQ(second.button("loginButton")->text(), "Log out");
        EXPECT_EQ(second.edit("passLineEdit")->text(), "");

        second.button("rememberCheckButton")->click();
        EXPECT_EQ(countLines(log, "setLogoutOnClose 1"), 1);
        second.stop();
        EXPECT_FALSE(second.loggedIn());
    }
    {
        Session third(folders.config);
        third.start();
        EXPECT_FALSE(third.gui.log.has("loggedIn:Ann"));
        EXPECT_FALSE(third.loggedIn());
        EXPECT_EQ(third.button("loginButton")->text(), "Log in");
        third.stop();
    }
    expectNoPasswordAnywhere(log, QString::fromStdString(folders.served.base()));
}
