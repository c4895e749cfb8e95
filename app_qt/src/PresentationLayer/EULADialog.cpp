#include "PresentationLayer/EULADialog.h"

#include "Widgets/Text/Translate.h"
#include "Widgets/FormParts.h"

#include <QPushButton>
#include <QTextBrowser>

using namespace formparts;

namespace Ui {

class EULADialog {
public:
    QVBoxLayout* verticalLayout;
    QWidget* mainWidget;
    QVBoxLayout* verticalLayout_3;
    QTextBrowser* textBrowser;
    QWidget* buttonsWidget;
    QHBoxLayout* horizontalLayout_3;
    QWidget* widget;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* acceptButton;
    QPushButton* rejectButton;

    void setupUi(QDialog* form)
    {
        form->setObjectName(QStringLiteral("EULADialog"));
        form->resize(760, 480);
        form->setMinimumSize(760, 480);
        form->setStyleSheet(QStringLiteral("QWidget#mainWidget,#textBox { background-color: #fff; }\n"
                                           "QPushButton { border: none; color: #fff; font-size: 14px; }\n"
                                           "QPushButton#acceptButton { background-color: #83b553; }\n"
                                           "QPushButton#rejectButton { background-color: #342f27; }\n"
                                           "QLabel { color: #626262; font-size: 18px; }\n"
                                           "QLabel#description { font-size: 14px; }\n"));

        verticalLayout = box<QVBoxLayout>(form, "verticalLayout");
        mainWidget = namedWidget(form, "mainWidget");
        verticalLayout_3 = box<QVBoxLayout>(mainWidget, "verticalLayout_3", 15, 15, 15, 15);
        verticalLayout_3->setSpacing(5);

        textBrowser = new QTextBrowser(mainWidget);
        textBrowser->setObjectName(QStringLiteral("textBrowser"));
        textBrowser->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { border: none; background: #eee; width: 26px; margin: 10px 10px 10px 10px; "
            "}\n"
            "QScrollBar::handle:vertical { border-radius: 3px; background: #ccc; min-height: 340px; }\n"
            "QScrollBar::add-line:vertical { border: none; height: 0px; subcontrol-position: bottom; "
            "subcontrol-origin: margin; }\n"
            "QScrollBar::sub-line:vertical { border: none; height: 0px; subcontrol-position: top; "
            "subcontrol-origin: margin; }\n"
            "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { border: none; width: 0px; "
            "height: 0px; background: none; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; }\n"));
        textBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        textBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalLayout_3->addWidget(textBrowser);

        buttonsWidget = namedWidget(mainWidget, "buttonsWidget");
        horizontalLayout_3 = new QHBoxLayout(buttonsWidget);
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setSpacing(0);
        horizontalLayout_3->addItem(horizontalSpacer());
        widget = namedWidget(buttonsWidget, "widget");
        horizontalLayout_2 = box<QHBoxLayout>(widget, "horizontalLayout_2");
        horizontalLayout_2->setSpacing(16);
        acceptButton = new QPushButton(widget);
        acceptButton->setObjectName(QStringLiteral("acceptButton"));
        acceptButton->setFixedSize(100, 32);
        horizontalLayout_2->addWidget(acceptButton);
        rejectButton = new QPushButton(widget);
        rejectButton->setObjectName(QStringLiteral("rejectButton"));
        rejectButton->setFixedSize(100, 32);
        horizontalLayout_2->addWidget(rejectButton);
        horizontalLayout_3->addWidget(widget);
        horizontalLayout_3->setStretch(0, 2);
        verticalLayout_3->addWidget(buttonsWidget);
        verticalLayout->addWidget(mainWidget);

        QMetaObject::connectSlotsByName(form);
    }
};

} // namespace Ui

namespace QtUI {

EULADialog* EULADialog::createLicenseDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags)
{
    return new EULADialog(parent, readOnly, flags, License);
}

EULADialog* EULADialog::createPrivacyDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags)
{
    return new EULADialog(parent, readOnly, flags, Privacy);
}

EULADialog::EULADialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags, int kind)
    : QDialog(parent), ui(new Ui::EULADialog), m_readOnly(readOnly), m_kind(kind)
{
    ui->setupUi(this);
    if (flags != Qt::WindowFlags())
        setWindowFlags(flags);
    connect(ui->acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->rejectButton, &QPushButton::clicked, this, &QDialog::reject);
    localize();
}

EULADialog::~EULADialog() = default;

void EULADialog::localize()
{
    const bool license = m_kind == License;
    setWindowTitle(
        translate(license ? QStringLiteral("LicenseDialogTitle") : QStringLiteral("PrivacyDialogTitle")));
    ui->textBrowser->setText(
        translate(license ? QStringLiteral("LicenseDialogBody") : QStringLiteral("PrivacyDialogBody")));
    if (m_readOnly) {
        ui->acceptButton->setText(translate(QStringLiteral("OK")));
        ui->rejectButton->hide();
    } else {
        ui->acceptButton->setText(translate(license ? QStringLiteral("Accept") : QStringLiteral("Yes")));
        ui->rejectButton->show();
    }
    ui->rejectButton->setText(translate(license ? QStringLiteral("Decline") : QStringLiteral("No")));
}

} // namespace QtUI
