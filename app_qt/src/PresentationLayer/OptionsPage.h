#pragma once
// The settings tab: the result-service account (log-in, log-out, sign-up,
// remember-me), the corporate edition's custom test resolution and forced
// display brightness, clearing the stored results, the licence and privacy
// texts and the outside links, laid out by the form "OptionsPage".
//
// Requests go to the BenchmarkService given by setBenchmarkService and
// return at once; the service's answers come back through the main window as
// onLoggedIn, onLoggedOut and onSignedUp, and after an account error box as
// one of the focus operations. The page leaves the logged-out state only in
// onLoggedIn and the logged-in state only in onLoggedOut.
//
// Log-in and sign-up check only that every field holds text (blanks count,
// nothing is trimmed) and that the two registration passwords agree.
// Password fields are emptied once their text has been sent, so no password
// stays on screen after a request and a refusal focuses an empty field.
//
// Panels: this product opens the follow-us panel at construction and never
// again (its button hidden, its close button disabled); registering closes it
// and closing the registration form shows the settings' right half. The
// community edition hides the resolution and brightness controls. The
// settings column, the follow-us panel and the registration form each scroll
// below their title bar when the window is too low for them (the smallest
// window, 1180 x 620, is), so that no widget is squeezed over another.
//
// Outside links open through QDesktopServices: the form's social and maker
// links, "http://" + the product's web site and a mail link to the help
// mailbox at that domain. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class BenchmarkService;
class QIntValidator;

namespace Ui {
class OptionsPage;
}

namespace QtUI {

class OptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);
    ~OptionsPage() override;

    // Borrowed; may be null. Applies the web-site links and the edition.
    void setBenchmarkService(BenchmarkService* service);

    // Focus on one field with its whole text selected, after an error box.
    void onUsernameTaken();
    void onEmailTaken();
    void onInvalidEmail();
    void onInvalidCredentials();

    void onSignedUp();
    void onLoggedIn(const std::string& username);
    void onLoggedOut();

    // The style sheet that gives a social button its high-density picture.
    static QString socialButtonStyle(const QString& name);

public slots:
    void localize();

private slots:
    void onButtonChecked(bool checked);
    void onFollowUsClicked();
    void onFollowUsCloseClicked();
    void onLoginClicked();
    void onLogoutClicked();
    void onRegisterClicked();
    void onRegisterCloseClicked();
    void onReadEULAClicked();
    void onReadPrivacyClicked();
    void onClearResultsClicked();
    void onExternalLinkClicked();
    void onBrightnessButtonClicked(bool checked);
    void forceBrightness(bool state);
    void onSubmitButtonClicked();
    void onRememberChecked(bool checked);
    void onCustomResChecked(bool enable);
    void onCustomResEdited();
    void onOutTrafficClicked();

private:
    std::unique_ptr<::Ui::OptionsPage> ui;
    BenchmarkService* benchmarkService = nullptr;
    QString userName;
    QString accountButtonKey;
};

} // namespace QtUI
