/*
 * Binds the widgets of the settings form to a borrowed BenchmarkService. The constructor makes the
 * signal connections, setBenchmarkService then fills in the links and the edition, and from there
 * the slots read the fields and pass requests on; each of these service calls is skipped while the
 * pointer is null. Answers arrive through the public handlers, which change the visible widgets.
 * The account state lives in userName and accountButtonKey: localize builds texts from both, so a
 * handler that changes them must do so before it calls localize.
 */
#include "PresentationLayer/OptionsPage.h"

#include "PresentationLayer/EULADialog.h"
#include "PresentationLayer/MessageBox.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"

#include "ui_OptionsPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QIntValidator>
#include <QUrl>
#include <QVariant>

#include <initializer_list>
#include <memory>

namespace {

// The help mailbox at the product's web-site domain.
const char* const kHelpMailbox = "help";
// The maker's web domain, shown untranslated on its link button (the form
// holds the address).
const char* const kOrgDomain = "quintorlabs.example";

// The field gets the focus with its whole text selected, so that the next
// keystroke replaces it.
void focusWholeText(QLineEdit* field)
{
    field->setFocus();
    field->selectAll();
}

// The first empty field, in the given order, gets the "missing parameters"
// box and then the focus; true when there was one. Blanks count as text.
bool reportEmptyField(QWidget* page, std::initializer_list<QLineEdit*> fields)
{
    for (QLineEdit* field : fields) {
        if (field->text().isEmpty()) {
            showMessageBox(QStringLiteral("MissingParametersDialogTitle"),
                           QStringLiteral("MissingParametersDialogBody"), QStringLiteral("OK"), page,
                           QMessageBox::NoIcon);
            field->setFocus();
            return true;
        }
    }
    return false;
}

} // namespace

namespace QtUI {

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent, Qt::WindowFlags()), ui(new ::Ui::OptionsPage)
{
    ui->setupUi(this);

    // The social buttons get the retina pictures only on a high-density screen; otherwise the
    // style that comes with the form stays in force.
    if (devicePixelRatio() > 1) {
        ui->twitterButton->setStyleSheet(socialButtonStyle(QStringLiteral("twitter")));
        ui->facebookButton->setStyleSheet(socialButtonStyle(QStringLiteral("facebook")));
        ui->linkedinButton->setStyleSheet(socialButtonStyle(QStringLiteral("linkedin")));
        ui->youtubeButton->setStyleSheet(socialButtonStyle(QStringLiteral("youtube")));
        ui->vimeoButton->setStyleSheet(socialButtonStyle(QStringLiteral("vimeo")));
        ui->gplusButton->setStyleSheet(socialButtonStyle(QStringLiteral("gplus")));
    }

    // setValidator takes no ownership, so the page is given as parent and deletes the validators.
    // The upper bound is the largest 32-bit int, which keeps an accepted number within what toInt
    // can return in onCustomResEdited.
    ui->customResWidthEdit->setValidator(new QIntValidator(0, 2147483647, this));
    ui->customResHeightEdit->setValidator(new QIntValidator(0, 2147483647, this));

    // Set before the toggled connections below exist, so neither onRememberChecked nor
    // onButtonChecked runs for it. The button gets its "on" text from localize at the end of the
    // constructor.
    ui->rememberCheckButton->setChecked(true);

    // The five buttons stay disabled until forceBrightness is called with true, that is, until the
    // switch above them is turned on.
    for (QPushButton* button : {ui->brightness0Button, ui->brightness25Button, ui->brightness50Button,
                                ui->brightness75Button, ui->brightness100Button}) {
        connect(button, &QPushButton::clicked, this, &OptionsPage::onBrightnessButtonClicked);
        button->setEnabled(false);
    }

    ui->followUsPanel->hide();
    ui->registerPanel->hide();

    connect(ui->forceBrightnessCheckButton, &QPushButton::toggled, this, &OptionsPage::forceBrightness);
    connect(ui->followUsButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsClicked);
    connect(ui->followUsCloseButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsCloseClicked);
    connect(ui->registerButton, &QPushButton::clicked, this, &OptionsPage::onRegisterClicked);
    connect(ui->registerCloseButton, &QPushButton::clicked, this, &OptionsPage::onRegisterCloseClicked);
    connect(ui->readLicenseButton, &QPushButton::clicked, this, &OptionsPage::onReadEULAClicked);
    connect(ui->readPrivacyButton, &QPushButton::clicked, this, &OptionsPage::onReadPrivacyClicked);
    connect(ui->clearResultHistoryButton, &QPushButton::clicked, this, &OptionsPage::onClearResultsClicked);
    connect(ui->submitButton, &QPushButton::clicked, this, &OptionsPage::onSubmitButtonClicked);
    // Enter in any of the four registration fields submits the form just as the button does, so
    // onSubmitButtonClicked has to cope with a half-filled form.
    for (QLineEdit* field : {ui->registerUserLineEdit, ui->registerPassLineEdit1, ui->registerPassLineEdit2,
                             ui->registerEmailLineEdit})
        connect(field, &QLineEdit::returnPressed, this, &OptionsPage::onSubmitButtonClicked);
    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
    connect(ui->userLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    connect(ui->passLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::onRememberChecked);
    connect(ui->customResCheckButton, &QPushButton::toggled, this, &OptionsPage::onCustomResChecked);
    connect(ui->outTrafficCheckButton, &QPushButton::clicked, this, &OptionsPage::onOutTrafficClicked);
    // With textChanged connected, the size is sent on each keystroke: typing 1920 into the width
    // field sends 1, 19, 192 and 1920 in turn. editingFinished then sends the finished pair once
    // more.
    for (QLineEdit* edit : {ui->customResWidthEdit, ui->customResHeightEdit}) {
        connect(edit, &QLineEdit::editingFinished, this, &OptionsPage::onCustomResEdited);
        connect(edit, &QLineEdit::textChanged, this, &OptionsPage::onCustomResEdited);
    }
    // These three buttons now have two slots on toggled. Qt calls them in the order of connection,
    // so the switch takes effect first and its on/off text changes after that.
    for (QPushButton* button :
         {ui->customResCheckButton, ui->forceBrightnessCheckButton, ui->rememberCheckButton})
        connect(button, &QPushButton::toggled, this, &OptionsPage::onButtonChecked);
    // One slot serves all the links because each button carries its target in the dynamic property
    // "link", which the slot reads from the sender.
    for (QPushButton* button :
         {ui->twitterButton, ui->linkedinButton, ui->youtubeButton, ui->vimeoButton, ui->gplusButton,
          ui->facebookButton, ui->productLinkButton, ui->orgLinkButton, ui->contactusButton})
        connect(button, &QPushButton::clicked, this, &OptionsPage::onExternalLinkClicked);

    ui->loggedInLabel->hide();
    // Must be set before localize runs below, which translates this key into the text of the login
    // button.
    accountButtonKey = QStringLiteral("Login");

    // click() runs onFollowUsClicked at once, so this block has to come after the connections and
    // after both panels were hidden. Hiding the opening button and disabling the close button then
    // leaves the follow-us panel in place of the right panel.
    if (QCoreApplication::applicationName().toLower().contains(QLatin1String("quintor"))) {
        ui->followUsButton->click();
        ui->followUsButton->hide();
        ui->followUsCloseButton->setEnabled(false);
    }

    localize();
}

// Defined here and not in the header, because the unique_ptr needs the complete form class to
// delete it, and the header only declares that class.
OptionsPage::~OptionsPage() = default;

QString OptionsPage::socialButtonStyle(const QString& name)
{
    // Both placeholders are replaced: for "vimeo" the selector becomes QPushButton#vimeoButton and
    // the picture retina_social_vimeo.png. The name must therefore match both the button's object
    // name and the resource file.
    QString style = QStringLiteral("QPushButton#<name>Button     {         border-image: "
                                   "url(:/retina_social_<name>.png) 0 0 0 0 stretch stretch;     }");
    return style.replace(QLatin1String("<name>"), name, Qt::CaseSensitive);
}

void OptionsPage::setBenchmarkService(BenchmarkService* service)
{
    // A null service is stored too, which turns the later requests into no-ops; the links and the
    // edition then stay as they were last set.
    benchmarkService = service;
    if (!service)
        return;
    const ApplicationConfig* config = service->config();
    const QString site = QString::fromStdString(config->webSite());
    ui->productLinkButton->setText(site);
    // The click handler opens the property and not the visible text, so the two are set together
    // here whenever the site changes.
    ui->productLinkButton->setProperty("link", QStringLiteral("http://") + site);
    ui->contactusButton->setProperty("link",
                                     QStringLiteral("mailto:%1@%2").arg(QLatin1String(kHelpMailbox), site));

    const bool corporate = config->isCorporate();
    // The corporate edition has no use for an account here, so its widgets are disabled rather
    // than hidden. The casts give the braced list a single element type, without which the loop
    // could not deduce one from the mixed widget classes.
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->userLineEdit), static_cast<QWidget*>(ui->passLineEdit),
          static_cast<QWidget*>(ui->registerButton), static_cast<QWidget*>(ui->loginButton),
          static_cast<QWidget*>(ui->rememberCheckButton), static_cast<QWidget*>(ui->rememberMeLabel),
          static_cast<QWidget*>(ui->readLicenseButton)})
        widget->setDisabled(corporate);
    // Visibility is set both ways, not just hidden, so a later service with the other edition
    // brings the right panels back.
    ui->readPrivacyButton->setVisible(!corporate);
    ui->aboutPanel->setVisible(!corporate);
    ui->corporateFeaturesPanel->setVisible(corporate);
}

// Can be called again at any time: it sets every text from its key and takes the changing ones
// from the current state. It runs at the end of construction and on each log-in and log-out.
void OptionsPage::localize()
{
    const auto text = [](const char* key) { return translate(QString::fromLatin1(key)); };
    ui->titleLabel->setText(text("TabSettings"));
    ui->userLabel->setText(text("User"));
    ui->userLineEdit->setPlaceholderText(text("Username"));
    ui->passLineEdit->setPlaceholderText(text("Password"));
    ui->loginButton->setText(translate(accountButtonKey));
    ui->registerButton->setText(text("Register"));
    ui->registerCloseButton->setText(text("Close"));
    ui->registerTitleLabel->setText(text("RegistrationForm"));
    ui->registerLabel->setText(text("FillTheForm"));
    ui->registerUserLineEdit->setPlaceholderText(text("Username"));
    ui->registerPassLineEdit1->setPlaceholderText(text("Password"));
    ui->registerPassLineEdit2->setPlaceholderText(text("Password"));
    ui->registerEmailLineEdit->setPlaceholderText(text("Email"));
    ui->submitButton->setText(text("Register"));
    ui->rememberMeLabel->setText(text("RememberMe"));
    ui->corporateFeaturesLabel->setText(text("CorporateFeatures"));
    ui->informationTitleLabel->setText(text("NotRegisteredSectionTitle"));
    ui->informationLabel->setText(text("NotRegisteredSectionBody"));
    ui->followUsButton->setText(text("FollowUs"));
    ui->readLicenseButton->setText(text("ReadLicense"));
    ui->readPrivacyButton->setText(text("ReadPrivacy"));
    ui->clearResultHistoryButton->setText(text("ClearHistoryDialogTitle"));
    ui->followUsTitleLabel->setText(text("FollowUs"));
    ui->followUsCloseButton->setText(text("Close"));
    ui->whatIsThisProductLabel->setText(text("FollowUsSectionBody"));
    ui->orgLinkButton->setText(QString::fromLatin1(kOrgDomain));
    ui->contactusButton->setText(text("ContactUs"));
    ui->aboutLicensingTitleLabel->setText(text("CorporateCommercialTitle"));
    ui->aboutLicensingLabel->setText(text("CorporateCommercial"));
    ui->loggedInLabel->setText(text("Welcome") + QLatin1Char(' ') + userName);
    ui->customResLabel->setText(text("SetOnscrResolution"));
    ui->customResHeightLabel->setText(text("Height"));
    ui->customResWidthLabel->setText(text("Width"));
    // onButtonChecked changes these texts only on a toggle, so after a language change they have
    // to be worked out again from the checked state. The outgoing-traffic button is not connected
    // to that slot and gets its text only here.
    for (QPushButton* button : {ui->customResCheckButton, ui->forceBrightnessCheckButton,
                                ui->rememberCheckButton, ui->outTrafficCheckButton})
        button->setText(text(button->isChecked() ? "SwitchStateOn" : "SwitchStateOff"));
    ui->outTrafficLabel->hide();
    ui->outTrafficCheckButton->hide();
}

void OptionsPage::onButtonChecked(bool checked)
{
    // sender() is null when the slot is called directly instead of by a signal; the cast then
    // gives null too and nothing happens.
    if (auto* button = qobject_cast<QPushButton*>(sender()))
        button->setText(
            translate(checked ? QStringLiteral("SwitchStateOn") : QStringLiteral("SwitchStateOff")));
}

void OptionsPage::onFollowUsClicked()
{
    ui->rightPanel->hide();
    ui->followUsPanel->show();
    if (ui->registerPanel->isVisible())
        ui->registerPanel->hide();
}

void OptionsPage::onFollowUsCloseClicked()
{
    ui->rightPanel->show();
    // Restores the right panel that onFollowUsClicked hid; the two take turns in the same part of
    // the page.
    ui->followUsPanel->hide();
}

void OptionsPage::onLoginClicked()
{
    if (reportEmptyField(this, {ui->userLineEdit, ui->passLineEdit}))
        return;
    // The typed name is kept before the service has answered. It shows only in the welcome label,
    // which is hidden until onLoggedIn, and onLoggedIn replaces it with the name the service
    // reports.
    userName = ui->userLineEdit->text();
    // Copied before the field is cleared in the next step; the other way round would send an empty
    // password.
    const std::string password = ui->passLineEdit->text().toStdString();
    ui->passLineEdit->clear();
    if (benchmarkService)
        benchmarkService->login(ui->userLineEdit->text().toStdString(), password);
}

void OptionsPage::onLogoutClicked()
{
    if (benchmarkService)
        benchmarkService->logout();
}

void OptionsPage::onRegisterClicked()
{
    ui->followUsPanel->hide();
    ui->rightPanel->hide();
    ui->registerPanel->show();
}

// Goes back to the right panel even if the follow-us panel was open when the form was opened,
// because onRegisterClicked closes both and does not remember which one it was.
void OptionsPage::onRegisterCloseClicked()
{
    ui->registerPanel->hide();
    ui->rightPanel->show();
}

void OptionsPage::onReadEULAClicked()
{
    // Read-only: the licence was accepted at the first start; its answer here
    // changes nothing.
    std::unique_ptr<EULADialog> dialog(EULADialog::createLicenseDialog(this, true));
    dialog->exec();
}

void OptionsPage::onReadPrivacyClicked()
{
    // exec blocks until the dialog is closed, and the unique_ptr deletes it when the slot returns,
    // so each click builds a new dialog.
    std::unique_ptr<EULADialog> dialog(EULADialog::createPrivacyDialog(this, true));
    dialog->exec();
}

void OptionsPage::onClearResultsClicked()
{
    // The question comes first in the condition: it is asked even without a service, and the
    // results are cleared only after it was confirmed.
    if (showMessageBox(QStringLiteral("ClearHistoryDialogTitle"), QStringLiteral("ClearHistoryDialogBody"),
                       QStringLiteral("OK"), QStringLiteral("Cancel"), this, QMessageBox::NoIcon) &&
        benchmarkService)
        benchmarkService->clearResults();
}

void OptionsPage::onExternalLinkClicked()
{
    if (!sender())
        return;
    const QString link = sender()->property("link").toString();
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

void OptionsPage::onBrightnessButtonClicked(bool checked)
{
    // The order matters: the index gives the brightness below, so a button in the wrong place
    // would send another button's value.
    QPushButton* const buttons[] = {ui->brightness0Button, ui->brightness25Button, ui->brightness50Button,
                                    ui->brightness75Button, ui->brightness100Button};
    // clicked carries the state after the click, so false means that the chosen button was
    // released. With no level chosen the brightness goes back to the middle value, 0.5.
    if (!checked) {
        if (benchmarkService)
            benchmarkService->setCustomBrightness(0.5);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        if (buttons[i] == sender()) {
            // Index 1, the 25 button, gives 1 / 4.0 = 0.25 and index 4 gives 1.0. The divisor has
            // to be a floating-point number, since 1 / 4 in integers is 0.
            if (benchmarkService)
                benchmarkService->setCustomBrightness(i / 4.0);
        } else {
            // Makes the five buttons exclusive. setChecked does not emit clicked, so releasing the
            // others does not call this slot again and send 0.5.
            buttons[i]->setChecked(false);
        }
    }
}

void OptionsPage::forceBrightness(bool state)
{
    // Turning the switch off sends the middle value once. Turning it on sends nothing: it only
    // enables the buttons, and the brightness changes with the first click on one of them.
    if (!state && benchmarkService)
        benchmarkService->setCustomBrightness(0.5);
    for (QPushButton* button : {ui->brightness0Button, ui->brightness25Button, ui->brightness50Button,
                                ui->brightness75Button, ui->brightness100Button}) {
        button->setEnabled(state);
        if (!state)
            button->setChecked(false);
    }
}

void OptionsPage::onSubmitButtonClicked()
{
    if (reportEmptyField(this, {ui->registerUserLineEdit, ui->registerPassLineEdit1,
                                ui->registerPassLineEdit2, ui->registerEmailLineEdit}))
        return;
    // Compared before anything is sent. On a mismatch both fields are emptied, as the masked text
    // does not show which one was mistyped, while the name and e-mail stay for the next try.
    if (ui->registerPassLineEdit1->text() != ui->registerPassLineEdit2->text()) {
        showMessageBox(QStringLiteral("PasswordMismatchDialogTitle"),
                       QStringLiteral("PasswordMismatchDialogBody"), QStringLiteral("OK"), this,
                       QMessageBox::NoIcon);
        ui->registerPassLineEdit1->clear();
        ui->registerPassLineEdit2->clear();
        ui->registerPassLineEdit1->setFocus();
        return;
    }
    const std::string password = ui->registerPassLineEdit1->text().toStdString();
    ui->registerPassLineEdit1->clear();
    ui->registerPassLineEdit2->clear();
    // The order of the arguments is e-mail, user name, password, which differs from the order of
    // the fields in the form. The first two are read from fields that have not been cleared.
    if (benchmarkService)
        benchmarkService->signUp(ui->registerEmailLineEdit->text().toStdString(),
                                 ui->registerUserLineEdit->text().toStdString(), password);
}

// The two settings are opposites: remembering the user means not logging out on close, hence the
// negation.
void OptionsPage::onRememberChecked(bool checked)
{
    if (benchmarkService)
        benchmarkService->setLogoutOnClose(!checked);
}

void OptionsPage::onCustomResChecked(bool enable)
{
    // The fields are disabled before the zero size is sent. Disabling a field that has the focus
    // moves the focus away, which can emit editingFinished and send the typed size; the zeros must
    // come last to win.
    ui->customResWidget->setEnabled(enable);
    ui->customResHeightEdit->setEnabled(enable);
    ui->customResWidthEdit->setEnabled(enable);
    if (enable)
        onCustomResEdited();
    else if (benchmarkService)
        benchmarkService->setCustomResolution(0, 0);
}

void OptionsPage::onCustomResEdited()
{
    // toInt gives 0 for text that is no number, an empty field included: width 1920 with an empty
    // height is sent as (1920, 0).
    const int height = ui->customResHeightEdit->text().toInt();
    const int width = ui->customResWidthEdit->text().toInt();
    if (benchmarkService)
        benchmarkService->setCustomResolution(width, height);
}

void OptionsPage::onOutTrafficClicked()
{
    onReadPrivacyClicked();
}

void OptionsPage::onSignedUp()
{
    showMessageBox(QStringLiteral("RegistrationFeedbackDialogTitle"),
                   QStringLiteral("RegistrationFeedbackDialogBody"), QStringLiteral("OK"), this,
                   QMessageBox::NoIcon);
    onRegisterCloseClicked();
}

// Switches the page to the logged-in state. It should alternate with onLoggedOut, because the swap
// of slots at the end adds a connection on each call and a repeated one would make a click act
// twice.
void OptionsPage::onLoggedIn(const std::string& username)
{
    ui->loggedInLabel->show();
    ui->userLineEdit->hide();
    // Filled although the field is hidden, so that the reported name is there when onLoggedOut
    // shows the field again.
    ui->userLineEdit->setText(QString::fromStdString(username));
    ui->passLineEdit->hide();
    ui->registerButton->hide();
    userName = QString::fromStdString(username);
    accountButtonKey = QStringLiteral("Logout");
    localize();
    // The same button now logs out. Without the disconnect a click would run both slots, and
    // onLoginClicked would complain about the emptied password field.
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLogoutClicked);
}

// Undoes onLoggedIn step by step. userName keeps its old value, which does no harm to the display
// because the welcome label is hidden.
void OptionsPage::onLoggedOut()
{
    ui->loggedInLabel->hide();
    ui->userLineEdit->show();
    ui->passLineEdit->show();
    ui->registerButton->show();
    accountButtonKey = QStringLiteral("Login");
    localize();
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLogoutClicked);
    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
}

// The refused name is still in the field, since onSubmitButtonClicked clears only the passwords;
// the same holds for the e-mail in the next two handlers.
void OptionsPage::onUsernameTaken()
{
    focusWholeText(ui->registerUserLineEdit);
}

void OptionsPage::onEmailTaken()
{
    focusWholeText(ui->registerEmailLineEdit);
}

void OptionsPage::onInvalidEmail()
{
    focusWholeText(ui->registerEmailLineEdit);
}

void OptionsPage::onInvalidCredentials()
{
    focusWholeText(ui->passLineEdit);
}

} // namespace QtUI
