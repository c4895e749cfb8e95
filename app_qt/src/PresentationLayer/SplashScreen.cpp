/*
 * Builds the start-up window from a widget tree made in code and turns progress reports into bar
 * values and text. The Ui class creates the widgets and keeps bare pointers to them, so setupUi
 * has to run before anything else touches ui. Text takes one path: setSyncProgress formats its
 * numbers into a translated sentence and hands it to setMessage, which fills both labels and the
 * window title. The bar has two states, busy and measured, told apart by its maximum (0 or 1000),
 * and setProgress switches between them.
 */
#include "PresentationLayer/SplashScreen.h"

#include "Widgets/Text/Translate.h"
#include "Widgets/FormParts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QProgressBar>

using namespace formparts;

namespace Ui {

// Holds pointers only: the widgets belong to their Qt parents below the form, so deleting this
// object frees none of them. The pointers have no value until setupUi has run.
class SplashScreen {
public:
    QHBoxLayout* horizontalLayout;
    QWidget* contentWidget;
    QVBoxLayout* verticalLayout_3;
    QWidget* logoWidget;
    QHBoxLayout* horizontalLayout_2;
    QLabel* logoLabel;
    QWidget* widget_2;
    QHBoxLayout* horizontalLayout_4;
    QWidget* widget_3;
    QVBoxLayout* verticalLayout_4;
    QProgressBar* progressBar;
    QWidget* widget;
    QVBoxLayout* verticalLayout_2;
    QLabel* detailLabel;
    QLabel* messageLabel;

    static QLabel* label(QWidget* parent, const char* name)
    {
        auto* result = new QLabel(parent);
        result->setObjectName(QString::fromLatin1(name));
        return result;
    }

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("SplashScreen"));
        form->setWindowModality(Qt::NonModal);
        form->resize(960, 540);
        form->setStyleSheet(QStringLiteral("QWidget#contentWidget { background: #fff; }\n"
                                           "QLabel#logoLabel { border-image: url(:/logo.png); }\n"
                                           "QProgressBar { border: 1px solid #eee; text-align: left; "
                                           "background-color: #eee; color: #fff; font-size: 14px; }\n"
                                           "QProgressBar::chunk { background-color: #a4e268; }\n"));

        horizontalLayout = box<QHBoxLayout>(form, "horizontalLayout");
        contentWidget = namedWidget(form, "contentWidget");
        verticalLayout_3 = box<QVBoxLayout>(contentWidget, "verticalLayout_3");
        verticalLayout_3->setSpacing(20);
        // This stretching spacer and its twin at the end of the column share the spare height,
        // which keeps logo, bar and texts in the vertical middle.
        verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        logoWidget = namedWidget(contentWidget, "logoWidget");
        logoWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        horizontalLayout_2 = box<QHBoxLayout>(logoWidget, "horizontalLayout_2");
        logoLabel = label(logoWidget, "logoLabel");
        logoLabel->setFixedSize(244, 82);
        logoLabel->setLayoutDirection(Qt::LeftToRight);
        logoLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_2->addWidget(logoLabel);
        verticalLayout_3->addWidget(logoWidget);

        widget_2 = namedWidget(contentWidget, "widget_2");
        horizontalLayout_4 = box<QHBoxLayout>(widget_2, "horizontalLayout_4");
        horizontalLayout_4->addItem(horizontalSpacer());
        widget_3 = namedWidget(widget_2, "widget_3");
        verticalLayout_4 = box<QVBoxLayout>(widget_3, "verticalLayout_4");
        verticalLayout_4->setSpacing(20);
        progressBar = new QProgressBar(widget_3);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        progressBar->setFixedSize(722, 22);
        // A thousand steps let the bar move by tenths of a percent; setProgress restores this
        // maximum after a busy phase.
        progressBar->setRange(0, 1000);
        progressBar->setTextVisible(false);
        progressBar->setOrientation(Qt::Horizontal);
        progressBar->setFormat(QString());
        verticalLayout_4->addWidget(progressBar);
        widget = namedWidget(widget_3, "widget");
        verticalLayout_2 = box<QVBoxLayout>(widget, "verticalLayout_2");
        verticalLayout_2->setSpacing(6);
        detailLabel = label(widget, "detailLabel");
        // The same width as the bar, so that a long text cannot widen the column.
        detailLabel->setMaximumWidth(722);
        detailLabel->setAlignment(Qt::AlignCenter);
        verticalLayout_2->addWidget(detailLabel);
        messageLabel = label(widget, "messageLabel");
        messageLabel->setMaximumWidth(722);
        messageLabel->setAlignment(Qt::AlignCenter);
        verticalLayout_2->addWidget(messageLabel);
        verticalLayout_4->addWidget(widget);
        horizontalLayout_4->addWidget(widget_3);
        horizontalLayout_4->addItem(horizontalSpacer());
        verticalLayout_3->addWidget(widget_2);

        verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        horizontalLayout->addWidget(contentWidget);
        // Finds its targets by object name, so it comes after all widgets have been named.
        QMetaObject::connectSlotsByName(form);
    }
};

} // namespace Ui

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent), ui(new Ui::SplashScreen)
{
    // Comes first, since every later line reads widgets through ui, and the centring below needs
    // the size set there.
    ui->setupUi(this);
    if (devicePixelRatio() > 1)
        ui->logoLabel->setStyleSheet(QStringLiteral(
            "QLabel#logoLabel         {             border-image: url(:/retina_logo.png);         }"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    // Centres by geometry: on a 1920 x 1080 screen at the origin, the 960 x 540 window lands at
    // (480, 270).
    QRect frame = geometry();
    frame.moveCenter(QGuiApplication::primaryScreen()->geometry().center());
    move(frame.topLeft());

    setMessage(QStringLiteral("Loading"), QString());
    ui->progressBar->setValue(0);
}

// Defined here, where Ui::SplashScreen is complete, because the header only declares it and
// unique_ptr needs the full type to delete it.
SplashScreen::~SplashScreen() = default;

void SplashScreen::setBenchmarkService(BenchmarkService* service)
{
    m_service = service;
}

void SplashScreen::setMessage(const QString& key, const QString& detail)
{
    const QString message = translate(key);
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" ") +
                   QCoreApplication::applicationVersion() + QStringLiteral(" - ") + message);
    ui->messageLabel->setText(message);
    ui->detailLabel->setText(detail);
}

void SplashScreen::setProgress(double fraction)
{
    QProgressBar* bar = ui->progressBar;
    // With minimum and maximum both 0, QProgressBar shows its busy animation instead of a value.
    if (fraction < 0.0) {
        if (bar->maximum() != 0)
            bar->setMaximum(0);
        return;
    }
    if (bar->maximum() == 0)
        bar->setMaximum(1000);
    // With the maximum back at 1000, a fraction of 0.256 gives 256. A fraction above 1 leaves the
    // bar as it is, because QProgressBar ignores values outside its range.
    bar->setValue(qRound(bar->maximum() * fraction));
}

namespace {

QString mebibytes(qint64 bytes)
{
    // Adding 0.5 before rounding counts a begun mebibyte as a full one: 1.2 MiB gives qRound(1.7)
    // = 2.
    return QString::number(qRound(bytes / 1024.0 / 1024.0 + 0.5));
}

} // namespace

void SplashScreen::setSyncProgress(float progress, qint64 bytesNeeded, qint64 bytesWritten)
{
    // The text shows whole percents while the bar gets the raw fraction: 0.256 reads as 26 but
    // sets the bar to 256 of 1000.
    const QString percentage = QString::number(qRound(progress * 100.0));
    setProgress(progress);
    QString text = translate(QStringLiteral("SyncronizingLoadingString"),
                             {percentage, mebibytes(bytesWritten), mebibytes(bytesNeeded)});
    // A doubled percent sign in the translated sentence is shown as a single one.
    text.replace(QStringLiteral("%%"), QStringLiteral("%"));
    setMessage(text, QString());
}
