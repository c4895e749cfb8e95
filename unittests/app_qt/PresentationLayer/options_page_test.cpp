// QtUI::OptionsPage and its form on shown pages (offscreen): the form's
// objects, tab chain and buttons; the page's panels by product, its edition
// switch, the account checks and states, the display options, clearing the
// results and the outside links. Requests are read from the log lines of a
// real benchmark service that is not started (it takes the display and data
// requests in every state); boxes are answered by the modal answerer, links
// caught by URL handlers.
#include "PresentationLayer/OptionsPage.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"

#include "ui_OptionsPage.h"

#include <qcltest/widget_support.h>

#include <qcltest/modal_answer.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace widgettest;

// Looks through the whole widget tree below page, and the type is part of the search: an object of
// that name that is not a T also comes back as null. The failure is recorded with EXPECT because
// ASSERT macros return void and cannot be used in a function that returns a value, so a null still
// reaches the caller.
template <typename T = QWidget> T* child(QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Asks for the exact Qt type, so click(), isChecked() and text() can be used on the result without
// a cast.
QPushButton* button(QWidget* page, const char* name)
{
    return child<QPushButton>(page, name);
}

QLineEdit* edit(QWidget* page, const char* name)
{
    return child<QLineEdit>(page, name);
}

// Catches the links the page opens.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is given to Qt as the slot's name in text, so open() must remain a slot with
    // this spelling; the compiler does not check the link between the two.
    LinkCatcher()
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // URL handlers are registered for the whole process. Removing them here keeps Qt from calling
    // a destroyed object, and the scheme list has to match the constructor's.
    ~LinkCatcher() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Links in the order they were opened; the tests index into it by click order.
    QStringList opened;

public slots:
    // Stores the URL as text, so the tests can compare it with plain strings such as
    // "mailto:help@" plus the site.
    void open(const QUrl& url) { opened << url.toString(); }
};

// A shown page of this product with a service of the given edition.
class Page {
public:
    // Saves the old application name in the initialiser list, before the body overwrites it. The
    // new name has to be in place before the page is built, because the panel the page opens with
    // depends on the product; compare the tests for QuintorCL and Tramwell.
    explicit Page(bool corporate = true, const QString& applicationName = QStringLiteral("QuintorCL"))
        : oldName(QCoreApplication::applicationName())
    {
        QCoreApplication::setApplicationName(applicationName);
        // Both branches end up in a pointer to ApplicationConfig, so the service is built the same
        // way for either edition.
        config = corporate ? std::make_unique<ApplicationConfig>()
                           : std::make_unique<CommunityApplicationConfig>();
        // The service gets a raw pointer to the config and is not started. Its log lines are what
        // the tests read as the requests sent by the page.
        service = std::make_unique<BenchmarkService>(config.get());
        page = std::make_unique<QtUI::OptionsPage>();
        // The page also receives a raw pointer, so the service has to exist before this call and
        // outlive the page.
        page->setBenchmarkService(service.get());
        page->resize(1600, 798);
        settle(page.get());
    }
    // The body runs before the members are destroyed, so the application name is already the old
    // one while the page is torn down. Restoring it keeps one test's product from leaking into the
    // next.
    ~Page() { QCoreApplication::setApplicationName(oldName); }

    // Gives the QWidget interface only, for calls such as page->focusWidget(). The page's own
    // operations, such as onLoggedIn() or localize(), are reached through the member, as
    // page.page->onLoggedIn().
    QWidget* operator->() { return page.get(); }
    QWidget* get() { return page.get(); }
    // isVisible() is true only when the widget and its ancestors up to the window are shown, so a
    // widget inside a closed panel counts as not shown even if it was never hidden itself.
    bool shown(const char* name) { return child(page.get(), name)->isVisible(); }

    QString oldName;
    // The order of these three members matters. They are destroyed in reverse, page first, then
    // service, then config, so the raw pointers handed over in the constructor stay valid for as
    // long as their users live.
    std::unique_ptr<ApplicationConfig> config;
    std::unique_ptr<BenchmarkService> service;
    std::unique_ptr<QtUI::OptionsPage> page;
};

TEST(OptionsPageForm, ObjectsByNameAndKind)
{
    // Object name and expected class. The class is compared with the name in the object's own
    // meta-object, so a subclass of the listed type would fail as well. Layouts are listed beside
    // widgets, which is why the lookup below goes through QObject.
    const std::vector<std::pair<const char*, const char*>> table = {
        {"verticalLayout_5", "QVBoxLayout"},
        {"contentWidget", "QWidget"},
        {"horizontalLayout_14", "QHBoxLayout"},
        {"settingsWidget", "QWidget"},
        {"verticalLayout_9", "QVBoxLayout"},
        {"topBar", "QWidget"},
        {"horizontalLayout", "QHBoxLayout"},
        {"titleLabel", "QLabel"},
        {"mainPanel", "QWidget"},
        {"horizontalLayout_15", "QHBoxLayout"},
        {"settingPanel", "QWidget"},
        {"verticalLayout_12", "QVBoxLayout"},
        {"userLabel", "QLabel"},
        {"horizontalLine", "QLabel"},
        {"loggedInLabel", "QLabel"},
        {"userLineEdit", "QLineEdit"},
        {"passLineEdit", "QLineEdit"},
        {"widget", "QWidget"},
        {"horizontalLayout_13", "QHBoxLayout"},
        {"loginButton", "QPushButton"},
        {"registerButton", "QPushButton"},
        {"widget_2", "QWidget"},
        {"horizontalLayout_16", "QHBoxLayout"},
        {"rememberMeLabel", "QLabel"},
        {"rememberCheckButton", "QPushButton"},
        {"horizontalLine2", "QLabel"},
        {"informationTitleLabel", "QLabel"},
        {"informationLabel", "QLabel"},
        {"horizontalLine3", "QLabel"},
        {"followUsButton", "QPushButton"},
        {"readLicenseButton", "QPushButton"},
        {"clearResultHistoryButton", "QPushButton"},
        {"horizontalLine7", "QLabel"},
        {"widget_4", "QWidget"},
        {"horizontalLayout_2", "QHBoxLayout"},
        {"readPrivacyButton", "QPushButton"},
        {"outTrafficLabel", "QLabel"},
        {"outTrafficCheckButton", "QPushButton"},
        {"rightPanel", "QWidget"},
        {"verticalLayout_11", "QVBoxLayout"},
        {"corporateFeaturesPanel", "QWidget"},
        {"verticalLayout", "QVBoxLayout"},
        {"corporateFeaturesLabel", "QLabel"},
        {"horizontalLine4", "QLabel"},
        {"horizontalLayout_11", "QHBoxLayout"},
        {"customResLabel", "QLabel"},
        {"customResCheckButton", "QPushButton"},
        {"customResWidget", "QWidget"},
        {"verticalLayout_10", "QVBoxLayout"},
        {"horizontalLayout_6", "QHBoxLayout"},
        {"customResWidthLabel", "QLabel"},
        {"customResWidthEdit", "QLineEdit"},
        {"horizontalLayout_7", "QHBoxLayout"},
        {"customResHeightLabel", "QLabel"},
        {"customResHeightEdit", "QLineEdit"},
        {"forceBrightnessWidget", "QWidget"},
        {"verticalLayout_7", "QVBoxLayout"},
        {"horizontalLayout_4", "QHBoxLayout"},
        {"forceBrightnessLabel", "QLabel"},
        {"forceBrightnessCheckButton", "QPushButton"},
        {"horizontalLayout_8", "QHBoxLayout"},
        {"brightness0Button", "QPushButton"},
        {"brightness25Button", "QPushButton"},
        {"brightness50Button", "QPushButton"},
        {"brightness75Button", "QPushButton"},
        {"brightness100Button", "QPushButton"},
        {"aboutPanel", "QWidget"},
        {"verticalLayout_13", "QVBoxLayout"},
        {"aboutLicensingTitleLabel", "QLabel"},
        {"horizontalLine5", "QLabel"},
        {"aboutLicensingLabel", "QLabel"},
        {"fpsWidget", "QWidget"},
        {"verticalLayout_8", "QVBoxLayout"},
        {"followUsPanel", "QWidget"},
        {"verticalLayout_2", "QVBoxLayout"},
        {"followUsTopBar", "QWidget"},
        {"horizontalLayout_18", "QHBoxLayout"},
        {"followUsHiddenButton", "QPushButton"},
        {"followUsTitleLabel", "QLabel"},
        {"followUsCloseButton", "QPushButton"},
        {"followUsContentWidget", "QWidget"},
        {"verticalLayout_3", "QVBoxLayout"},
        {"logoWidget", "QWidget"},
        {"horizontalLayout_5", "QHBoxLayout"},
        {"logoLabel", "QLabel"},
        {"whatIsThisProductLabel", "QLabel"},
        {"socialWidget", "QWidget"},
        {"gridLayout_2", "QGridLayout"},
        {"twitterButton", "QPushButton"},
        {"linkedinButton", "QPushButton"},
        {"youtubeButton", "QPushButton"},
        {"vimeoButton", "QPushButton"},
        {"gplusButton", "QPushButton"},
        {"facebookButton", "QPushButton"},
        {"productLinkButton", "QPushButton"},
        {"orgLinkButton", "QPushButton"},
        {"contactusButton", "QPushButton"},
        {"orgLogoWidget", "QWidget"},
        {"horizontalLayout_19", "QHBoxLayout"},
        {"orgLogoLabel", "QLabel"},
        {"registerPanel", "QWidget"},
        {"verticalLayout_4", "QVBoxLayout"},
        {"registerTopBar", "QWidget"},
        {"horizontalLayout_20", "QHBoxLayout"},
        {"registerHiddenButton", "QPushButton"},
        {"registerTitleLabel", "QLabel"},
        {"registerCloseButton", "QPushButton"},
        {"registerContentWidget", "QWidget"},
        {"verticalLayout_6", "QVBoxLayout"},
        {"registerLabel", "QLabel"},
        {"horizontalLine6", "QLabel"},
        {"registerUserLineEdit", "QLineEdit"},
        {"registerPassLineEdit1", "QLineEdit"},
        {"registerPassLineEdit2", "QLineEdit"},
        {"registerEmailLineEdit", "QLineEdit"},
        {"submitButton", "QPushButton"},
        {"bottomLine1", "QLabel"},
        {"bottomLine2", "QLabel"},
    };
    // Ties the table to its size, so a row dropped or added by accident is noticed. A change to
    // the form's objects means changing the table and this number together.
    ASSERT_EQ(table.size(), 118u);
    // A plain QWidget carries the form here, so nothing of the page's own code takes part.
    QWidget form;
    Ui::OptionsPage ui;
    ui.setupUi(&form);
    // setupUi() names the host widget itself when it has no name yet.
    EXPECT_EQ(form.objectName(), "OptionsPage");
    for (const auto& row : table) {
        QObject* object = form.findChild<QObject*>(QString::fromLatin1(row.first));
        // ASSERT rather than EXPECT, because the next line dereferences the object.
        ASSERT_NE(object, nullptr) << row.first;
        EXPECT_STREQ(object->metaObject()->className(), row.second) << row.first;
    }

    // A name given before keeps.
    QWidget named;
    named.setObjectName("settingsTab");
    Ui::OptionsPage other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "settingsTab");
}

TEST(OptionsPageForm, TabChainAndButtons)
{
    QWidget form;
    Ui::OptionsPage ui;
    ui.setupUi(&form);
    // The expected tab order of 35 widgets. The height edit comes before the width edit. Widgets
    // of the form that are not listed, readPrivacyButton for example, are skipped by the walk
    // below and may sit anywhere in the chain.
    const std::vector<const char*> chain = {"userLineEdit",          "passLineEdit",
                                            "loginButton",           "registerButton",
                                            "rememberCheckButton",   "followUsButton",
                                            "readLicenseButton",     "clearResultHistoryButton",
                                            "customResCheckButton",  "customResHeightEdit",
                                            "customResWidthEdit",    "forceBrightnessCheckButton",
                                            "brightness0Button",     "brightness25Button",
                                            "brightness50Button",    "brightness75Button",
                                            "brightness100Button",   "twitterButton",
                                            "linkedinButton",        "youtubeButton",
                                            "vimeoButton",           "gplusButton",
                                            "facebookButton",        "productLinkButton",
                                            "orgLinkButton",         "contactusButton",
                                            "registerUserLineEdit",  "registerPassLineEdit1",
                                            "registerPassLineEdit2", "registerEmailLineEdit",
                                            "submitButton",          "followUsHiddenButton",
                                            "followUsCloseButton",   "registerHiddenButton",
                                            "registerCloseButton"};
    // The chain's widgets in the order the focus chain visits them.
    std::vector<std::string> visited;
    // The focus chain is a ring without a natural beginning, so the walk starts at the first
    // expected name and the result can be compared from index 0.
    QWidget* start = child(&form, chain[0]);
    QWidget* at = start;
    // The ring also runs through labels, containers and the form itself, so only listed names are
    // recorded. The loop ends when it is back at the start. The size bound ends it after 36
    // recorded names if it keeps meeting listed widgets without returning to the start; the
    // comparison then fails instead of the test hanging.
    do {
        if (std::find_if(chain.begin(), chain.end(),
                         [at](const char* name) { return at->objectName() == name; }) != chain.end())
            visited.push_back(at->objectName().toStdString());
        at = at->nextInFocusChain();
    } while (at != start && visited.size() <= chain.size());
    // Comparing whole vectors covers order, missing names and repeated names at once.
    EXPECT_EQ(visited, std::vector<std::string>(chain.begin(), chain.end()));

    form.resize(2427, 798);
    settle(&form);
    // The out-traffic switch cannot be checked.
    button(&form, "outTrafficCheckButton")->click();
    EXPECT_FALSE(button(&form, "outTrafficCheckButton")->isChecked());
    // The brightness buttons toggle each by itself in the form alone.
    button(&form, "brightness0Button")->click();
    button(&form, "brightness75Button")->click();
    // Both stay checked because the form does not group them. Exclusive choice is added by the
    // page, as the ForcedBrightness test shows.
    EXPECT_TRUE(button(&form, "brightness0Button")->isChecked());
    EXPECT_TRUE(button(&form, "brightness75Button")->isChecked());
    // The target of a link button is stored in its "link" property. Only the scheme is checked
    // here; EditionSwitchAndLinks compares the opened URL with the property itself.
    EXPECT_EQ(child(&form, "twitterButton")->property("link").toString().left(8), "https://");
    EXPECT_EQ(child(&form, "orgLinkButton")->property("link").toString().left(8), "https://");
}

TEST(OptionsPage, ConstructionSendsNothingAndOpensFollowUsInThisProduct)
{
    // Captured before the page is built, so that log lines from construction and from attaching
    // the service would be seen. Tests that want only the effect of their clicks create the
    // capture after the page.
    zo::ScopedLogCapture log;
    Page page(false);
    // The switch starts as On without a setLogoutOnClose line, which the empty log two lines down
    // confirms.
    EXPECT_TRUE(button(page.get(), "rememberCheckButton")->isChecked());
    EXPECT_EQ(button(page.get(), "rememberCheckButton")->text(), "On");
    EXPECT_TRUE(log.sink().lines().empty());
    // With this product name the follow-us panel is open from the start. Its opening button is
    // hidden and its close button disabled, so neither can be used to switch it.
    EXPECT_TRUE(page.shown("followUsPanel"));
    EXPECT_FALSE(page.shown("followUsButton"));
    EXPECT_FALSE(button(page.get(), "followUsCloseButton")->isEnabled());
    // The right panel, the registration panel and the follow-us panel take turns: while one is
    // shown the other two are not.
    EXPECT_FALSE(page.shown("rightPanel"));
    EXPECT_FALSE(page.shown("registerPanel"));
    EXPECT_FALSE(page.shown("loggedInLabel"));
    EXPECT_EQ(button(page.get(), "loginButton")->text(), "Log in");

    button(page.get(), "registerButton")->click();
    EXPECT_TRUE(page.shown("registerPanel"));
    EXPECT_FALSE(page.shown("followUsPanel"));
    // Closing the registration leads to the right panel, not back to the follow-us panel that was
    // open before it.
    button(page.get(), "registerCloseButton")->click();
    EXPECT_FALSE(page.shown("registerPanel"));
    EXPECT_TRUE(page.shown("rightPanel"));
    EXPECT_FALSE(page.shown("followUsPanel"));
}

TEST(OptionsPage, SiblingProductOpensAndClosesFollowUs)
{
    // Another application name is enough to change the starting state: the right panel is shown,
    // and the follow-us panel waits behind its button.
    Page page(true, QStringLiteral("Tramwell"));
    EXPECT_FALSE(page.shown("followUsPanel"));
    EXPECT_TRUE(page.shown("followUsButton"));
    EXPECT_TRUE(page.shown("rightPanel"));
    button(page.get(), "registerButton")->click();
    button(page.get(), "followUsButton")->click();
    EXPECT_TRUE(page.shown("followUsPanel"));
    EXPECT_FALSE(page.shown("registerPanel"));
    EXPECT_FALSE(page.shown("rightPanel"));
    // Here the close button works and brings the right panel back.
    button(page.get(), "followUsCloseButton")->click();
    EXPECT_FALSE(page.shown("followUsPanel"));
    EXPECT_TRUE(page.shown("rightPanel"));
}

TEST(OptionsPage, EditionSwitchAndLinks)
{
    // A fresh page per edition, since the edition comes from the config the service was built
    // with. The account widgets are enabled only for the community config. A disabled button
    // ignores click(), so the log-in and registration tests below use Page(false).
    for (bool corporate : {true, false}) {
        SCOPED_TRACE(corporate);
        Page page(corporate);
        for (const char* name : {"userLineEdit", "passLineEdit", "registerButton", "loginButton",
                                 "rememberCheckButton", "rememberMeLabel", "readLicenseButton"})
            EXPECT_EQ(child(page.get(), name)->isEnabled(), !corporate) << name;
        // isHidden() reports the widget's own state and ignores its ancestors. shown() would not
        // do here: on a community page of this product the right panel starts out closed, so
        // anything inside it is invisible whatever the edition switch did.
        EXPECT_EQ(child(page.get(), "corporateFeaturesPanel")->isHidden(), !corporate);
        EXPECT_EQ(child(page.get(), "aboutPanel")->isHidden(), corporate);
        EXPECT_EQ(child(page.get(), "readPrivacyButton")->isHidden(), corporate);
    }

    Page page;
    // Taken from the config rather than written out, so the expected links follow the configured
    // site.
    const QString site = QString::fromStdString(page.config->webSite());
    LinkCatcher links;
    // The click order fixes the indices used below: product, contact, twitter, organisation.
    button(page.get(), "productLinkButton")->click();
    button(page.get(), "contactusButton")->click();
    button(page.get(), "twitterButton")->click();
    button(page.get(), "orgLinkButton")->click();
    // Must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(links.opened.size(), 4);
    // The product and contact links are built from the site name, while the twitter and
    // organisation links come unchanged from the buttons' properties.
    EXPECT_EQ(links.opened[0], "http://" + site);
    EXPECT_EQ(links.opened[1], "mailto:help@" + site);
    EXPECT_EQ(links.opened[2], child(page.get(), "twitterButton")->property("link").toString());
    EXPECT_EQ(links.opened[3], child(page.get(), "orgLinkButton")->property("link").toString());
    EXPECT_EQ(button(page.get(), "productLinkButton")->text(), site);
}

TEST(OptionsPage, SocialButtonsAtTheDevicePixelRatio)
{
    Page page;
    for (const char* name : {"twitter", "linkedin", "youtube", "vimeo", "gplus", "facebook"}) {
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() is still valid during the lookup.
        QPushButton* social = button(page.get(), (std::string(name) + "Button").c_str());
        // Which branch runs depends on the display the test runs on. The page puts a style sheet
        // with the retina picture on the button only at the high pixel ratio; otherwise the
        // button's own style sheet stays empty.
        if (retina()) {
            EXPECT_EQ(social->styleSheet(), QtUI::OptionsPage::socialButtonStyle(name));
            EXPECT_TRUE(social->styleSheet().contains(QStringLiteral(":/retina_social_%1.png").arg(name)));
        } else {
            EXPECT_TRUE(social->styleSheet().isEmpty());
        }
        // Checked in both cases: however the picture was set, it has to be the one belonging to
        // this network.
        EXPECT_EQ(givenPicture(social), pictureName(QStringLiteral("social_") + name)) << name;
    }
}

TEST(OptionsPage, LogInChecksBothFields)
{
    // One log-in attempt: the typed values, whether a message box is expected, and the field that
    // then has the focus. focus is null when no box is expected and is not read in that case.
    struct Row {
        const char* user;
        const char* password;
        bool box;
        const char* focus;
    };
    // The user name is looked at first: with both fields empty the focus goes to userLineEdit, and
    // with "ann" and no password to passLineEdit. Blanks are not trimmed, so " " counts as filled
    // in and the attempt goes through.
    const std::vector<Row> table = {
        {"", "", true, "userLineEdit"},
        {"ann", "", true, "passLineEdit"},
        {"", "secret", true, "userLineEdit"},
        {" ", " ", false, nullptr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.user) + "|" + row.password);
        // A new page for each row, so neither the focus nor the emptied password field carries
        // over.
        Page page(false);
        edit(page.get(), "userLineEdit")->setText(row.user);
        edit(page.get(), "passLineEdit")->setText(row.password);
        // Has to exist before the click: a modal box runs its own event loop inside click(), which
        // does not return until something answers the box.
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 3000);
        button(page.get(), "loginButton")->click();
        EXPECT_EQ(answer.snapshot().seen, row.box);
        if (row.box) {
            EXPECT_EQ(answer.snapshot().title, "Missing parameters");
            // focusWidget() names the child that last took the focus within the page, so the check
            // does not need the window to be the active one.
            EXPECT_EQ(page->focusWidget(), child(page.get(), row.focus));
            EXPECT_EQ(edit(page.get(), "passLineEdit")->text(), row.password) << "nothing changes";
        } else {
            // Sent: the password field is emptied, blanks were kept as typed.
            EXPECT_EQ(edit(page.get(), "passLineEdit")->text(), "");
            EXPECT_EQ(edit(page.get(), "userLineEdit")->text(), " ");
        }
    }
}

TEST(OptionsPage, ReturnInALogInFieldLogsIn)
{
    for (const char* name : {"userLineEdit", "passLineEdit"}) {
        Page page(false);
        edit(page.get(), "userLineEdit")->setText("ann");
        // With a user name and no password, the log-in check must complain and move to the
        // password field. Seeing that result from either field shows that Return starts the same
        // check as the button.
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 3000);
        QTest::keyClick(edit(page.get(), name), Qt::Key_Return);
        EXPECT_EQ(answer.snapshot().title, "Missing parameters") << name;
        EXPECT_EQ(page->focusWidget(), child(page.get(), "passLineEdit")) << name;
    }
}

TEST(OptionsPage, RegistrationChecks)
{
    Page page(false);
    button(page.get(), "registerButton")->click();
    edit(page.get(), "registerUserLineEdit")->setText("ann");
    edit(page.get(), "registerPassLineEdit1")->setText("one");
    // The passwords already differ in the first attempt, yet the box there is about the missing
    // e-mail: empty fields are checked before the two passwords are compared.
    edit(page.get(), "registerPassLineEdit2")->setText("two");
    {
        // The block ends this answerer before the next one is created, so each snapshot belongs to
        // a single box.
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 3000);
        QTest::keyClick(edit(page.get(), "registerPassLineEdit2"), Qt::Key_Return);
        EXPECT_EQ(answer.snapshot().title, "Missing parameters");
        EXPECT_EQ(page->focusWidget(), child(page.get(), "registerEmailLineEdit"));
    }
    edit(page.get(), "registerEmailLineEdit")->setText("ann@example.org");
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 3000);
        button(page.get(), "submitButton")->click();
        EXPECT_EQ(answer.snapshot().title, "Password error");
        EXPECT_EQ(page->focusWidget(), child(page.get(), "registerPassLineEdit1"));
    }
    // A mismatch empties both password fields and sends the focus to the first, while the user
    // name and e-mail stay for the next try.
    EXPECT_EQ(edit(page.get(), "registerPassLineEdit1")->text(), "");
    EXPECT_EQ(edit(page.get(), "registerPassLineEdit2")->text(), "");
    EXPECT_EQ(edit(page.get(), "registerUserLineEdit")->text(), "ann");
    EXPECT_EQ(edit(page.get(), "registerEmailLineEdit")->text(), "ann@example.org");
}

TEST(OptionsPage, AccountStatesFollowTheService)
{
    Page page(false);
    // Marks the field so the test can see that the service's log-in and log-out notices leave it
    // alone. Clicking the log-in button, by contrast, empties it once the attempt is sent.
    edit(page.get(), "passLineEdit")->setText("typed");
    // Called directly, as no started service is there to report a log-in.
    page.page->onLoggedIn("ann");
    EXPECT_TRUE(page.shown("loggedInLabel"));
    EXPECT_EQ(child<QLabel>(page.get(), "loggedInLabel")->text(), "Welcome! You are now logged in as: ann");
    EXPECT_FALSE(page.shown("userLineEdit"));
    EXPECT_FALSE(page.shown("passLineEdit"));
    EXPECT_FALSE(page.shown("registerButton"));
    EXPECT_EQ(button(page.get(), "loginButton")->text(), "Log out");

    page.page->onLoggedOut();
    EXPECT_FALSE(page.shown("loggedInLabel"));
    EXPECT_TRUE(page.shown("userLineEdit"));
    // Nothing in this test typed "ann" into the field; it is the name passed to onLoggedIn(),
    // offered again for the next log-in.
    EXPECT_EQ(edit(page.get(), "userLineEdit")->text(), "ann");
    EXPECT_EQ(edit(page.get(), "passLineEdit")->text(), "typed");
    EXPECT_EQ(button(page.get(), "loginButton")->text(), "Log in");

    // The focus operations select the whole field.
    const std::vector<std::pair<void (QtUI::OptionsPage::*)(), const char*>> focus = {
        {&QtUI::OptionsPage::onUsernameTaken, "registerUserLineEdit"},
        {&QtUI::OptionsPage::onEmailTaken, "registerEmailLineEdit"},
        {&QtUI::OptionsPage::onInvalidEmail, "registerEmailLineEdit"},
        {&QtUI::OptionsPage::onInvalidCredentials, "passLineEdit"},
    };
    // The first three rows name registration fields, so their panel is opened first.
    button(page.get(), "registerButton")->click();
    for (const auto& row : focus) {
        QLineEdit* field = edit(page.get(), row.second);
        // setText() clears any selection, so the selected text checked below can only come from
        // the operation called next.
        field->setText("taken");
        (page.page.get()->*row.first)();
        EXPECT_EQ(page->focusWidget(), field) << row.second;
        EXPECT_EQ(field->selectedText(), "taken") << row.second;
    }
}

TEST(OptionsPage, RememberMeSendsTheNegation)
{
    Page page(false);
    zo::ScopedLogCapture log;
    button(page.get(), "rememberCheckButton")->click();
    EXPECT_EQ(button(page.get(), "rememberCheckButton")->text(), "Off");
    button(page.get(), "rememberCheckButton")->click();
    EXPECT_EQ(button(page.get(), "rememberCheckButton")->text(), "On");
    // The service is asked whether to log out on close, the opposite of remembering: switching to
    // Off sends 1, and back to On sends 0.
    EXPECT_EQ(log.sink().lines(), (std::vector<std::string>{"setLogoutOnClose 1", "setLogoutOnClose 0"}));
}

TEST(OptionsPage, CustomResolution)
{
    Page page;
    zo::ScopedLogCapture log;
    // Switching on sends the current values at once. Both edits are still empty, and an empty edit
    // counts as 0.
    button(page.get(), "customResCheckButton")->click();
    EXPECT_EQ(button(page.get(), "customResCheckButton")->text(), "On");
    QLineEdit* width = edit(page.get(), "customResWidthEdit");
    EXPECT_TRUE(width->isEnabled());
    // The edit needs the focus, because losing it on being disabled is what finishes the editing a
    // further time later on.
    width->setFocus();
    // The minus sign and the x are not accepted, so "6-4x0" leaves 640. Each accepted digit sends
    // a request of its own: 6, 64, 640.
    QTest::keyClicks(width, "6-4x0");
    QTest::keyClick(width, Qt::Key_Return);
    // Switching off disables the edit, which finishes its editing once more
    // before the switch sends 0 x 0.
    button(page.get(), "customResCheckButton")->click();
    button(page.get(), "customResCheckButton")->click();
    // Traced: switching on gives 0 x 0; the digits give 6, 64 and 640; Return gives 640 again;
    // switching off gives 640 from the finished edit and then 0 x 0; switching on again gives 640.
    // The height is never typed and stays 0.
    EXPECT_EQ(log.sink().lines(),
              (std::vector<std::string>{"setCustomResolution: 0 x 0", "setCustomResolution: 6 x 0",
                                        "setCustomResolution: 64 x 0", "setCustomResolution: 640 x 0",
                                        "setCustomResolution: 640 x 0", "setCustomResolution: 640 x 0",
                                        "setCustomResolution: 0 x 0", "setCustomResolution: 640 x 0"}));
    // The edit keeps its number while the switch is off, which is why the last request can send
    // 640 again without new typing.
    EXPECT_EQ(width->text(), "640");
}

TEST(OptionsPage, ForcedBrightness)
{
    Page page;
    const char* const names[] = {"brightness0Button", "brightness25Button", "brightness50Button",
                                 "brightness75Button", "brightness100Button"};
    // The level buttons cannot be used until the brightness is forced.
    for (const char* name : names)
        EXPECT_FALSE(button(page.get(), name)->isEnabled()) << name;
    zo::ScopedLogCapture log;
    button(page.get(), "forceBrightnessCheckButton")->click();
    EXPECT_TRUE(log.sink().lines().empty()) << "switching on sends nothing";
    button(page.get(), "brightness25Button")->click();
    // Choosing another level unchecks the previous one, and only the new level is sent: 0.75
    // follows 0.25 with nothing between them.
    button(page.get(), "brightness75Button")->click();
    EXPECT_FALSE(button(page.get(), "brightness25Button")->isChecked());
    EXPECT_TRUE(button(page.get(), "brightness75Button")->isChecked());
    // A second click on the checked level takes the choice back. No button is checked then, and
    // 0.5 is sent.
    button(page.get(), "brightness75Button")->click();
    EXPECT_FALSE(button(page.get(), "brightness75Button")->isChecked());
    button(page.get(), "brightness100Button")->click();
    // Switching off with a level still chosen also sends 0.5, and it both unchecks and disables
    // the level buttons.
    button(page.get(), "forceBrightnessCheckButton")->click();
    EXPECT_EQ(button(page.get(), "forceBrightnessCheckButton")->text(), "Off");
    for (const char* name : names) {
        EXPECT_FALSE(button(page.get(), name)->isEnabled()) << name;
        EXPECT_FALSE(button(page.get(), name)->isChecked()) << name;
    }
    // Five lines for six clicks, since switching on adds none: 0.25, 0.75, 0.5 for the level taken
    // back, 1 for the 100 button, and 0.5 for switching off.
    EXPECT_EQ(log.sink().lines(),
              (std::vector<std::string>{"setCustomBrightness: 0.25", "setCustomBrightness: 0.75",
                                        "setCustomBrightness: 0.5", "setCustomBrightness: 1",
                                        "setCustomBrightness: 0.5"}));
}

TEST(OptionsPage, ClearResultsOnlyOnOk)
{
    Page page(false);
    zo::ScopedLogCapture log;
    // Both ways of dismissing the box come before the acceptance, and each round gets its own
    // answerer because each click opens a new box.
    for (auto answerWith :
         {qcltest::ModalAnswer::Reject, qcltest::ModalAnswer::Close, qcltest::ModalAnswer::Accept}) {
        qcltest::ModalAnswerer answer(answerWith, 3000);
        button(page.get(), "clearResultHistoryButton")->click();
        EXPECT_EQ(answer.snapshot().title, "Clear History");
    }
    // The capture spans the three rounds, so a single line means that two of the three boxes
    // closed without a request.
    EXPECT_EQ(log.sink().lines(), (std::vector<std::string>{"clearResults"}));
}

// Each reading button opens a new modal read-only dialog of its kind (its
// accept button reads "OK"), parented to the page, and frees it once it has
// closed; the out-traffic switch opens the privacy dialog.
TEST(OptionsPage, ReadingButtonsOpenReadOnlyDialogsAndFreeThem)
{
    Page page(false); // the offline edition disables the licence button
    const struct {
        const char* button;
        const char* title;
    } cases[] = {{"readLicenseButton", "General License"},
                 {"readPrivacyButton", "Terms of Use"},
                 {"outTrafficCheckButton", "Terms of Use"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The second round repeats the click and closes the dialog the other way, which shows both
        // that the button can be used again and that either way of closing frees the dialog.
        for (int round = 0; round < 2; ++round) {
            // findChildren() searches the whole tree below the page, so a dialog left behind at
            // any depth would raise the count.
            const int dialogsBefore = page.page->findChildren<QDialog*>().size();
            qcltest::ModalAnswerer answer(
                round == 0 ? qcltest::ModalAnswer::Accept : qcltest::ModalAnswer::Close, 3000);
            button(page.get(), c.button)->click();
            EXPECT_TRUE(answer.snapshot().seen);
            EXPECT_EQ(answer.snapshot().title, c.title);
            EXPECT_TRUE(answer.snapshot().hasParent);
            EXPECT_TRUE(answer.snapshot().modal);
            // filter() matches parts of a text, so this demands exactly one button with "OK"
            // somewhere in its label.
            EXPECT_EQ(answer.snapshot().buttonTexts.filter("OK").size(), 1);
            // Read straight after click() returns: the dialog has to be gone by then, not at some
            // later turn of the event loop.
            EXPECT_EQ(page.page->findChildren<QDialog*>().size(), dialogsBefore);
        }
    }
}

TEST(OptionsPage, SwitchTextsAndHiddenOutTraffic)
{
    Page page;
    EXPECT_EQ(button(page.get(), "outTrafficCheckButton")->text(), "Off");
    EXPECT_FALSE(page.shown("outTrafficCheckButton"));
    EXPECT_FALSE(page.shown("outTrafficLabel"));
    // Installs a small dictionary with new words for the two switch states and the title. The page
    // does not have to pick them up until localize() is called.
    useLanguage("op", {{"SwitchStateOn", "An"}, {"SwitchStateOff", "Aus"}, {"TabSettings", "Einstellungen"}});
    page.page->localize();
    // localize() chooses the word by the state of each switch: remember-me is on and reads "An",
    // the custom resolution is off and reads "Aus".
    EXPECT_EQ(button(page.get(), "rememberCheckButton")->text(), "An");
    EXPECT_EQ(button(page.get(), "customResCheckButton")->text(), "Aus");
    EXPECT_EQ(child<QLabel>(page.get(), "titleLabel")->text(), "Einstellungen");
    // Setting the texts again must not bring the hidden out-traffic switch back.
    EXPECT_FALSE(page.shown("outTrafficCheckButton"));
    // The dictionary is one instance shared by the whole program, so the language is put back for
    // the tests that run after this one.
    Dictionary::instance()->setLanguage(QStringLiteral("en_US"));
    page.page->localize();
    // The first ten characters are the product name written with a space, unlike the application
    // name QuintorCL.
    EXPECT_EQ(child<QLabel>(page.get(), "whatIsThisProductLabel")->text().left(10), "Quintor CL");
}

} // namespace

#include "options_page_test.moc"
