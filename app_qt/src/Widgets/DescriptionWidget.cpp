/*
 * Builds and drives the description panel of one test: a title bar of fixed height above a scroll
 * area that holds the picture and the wrapped text. Ui::DescriptionWidget creates the widget tree,
 * its layouts and its style sheet, and keeps a pointer to each part; the panel class then works
 * through those pointers. The constructor has to run setupUi first, because the pointers hold no
 * value before it. After that the setters may come in any order, each writing to its own label,
 * and a click on Close leaves the panel as the closeClicked signal: nothing here hides or closes
 * the panel itself.
 */
#include "Widgets/DescriptionWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace formparts;

namespace Ui {

// Holds pointers but owns nothing: the widgets are Qt children below the form and are deleted with
// it, so destroying this object frees the pointers alone.
class DescriptionWidget {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* mainWidget;
    QVBoxLayout* verticalLayout_4;
    QWidget* descriptionTopBar;
    QHBoxLayout* horizontalLayout_7;
    QPushButton* descriptionHiddenButton;
    QLabel* descriptionTitleLabel;
    QPushButton* descriptionCloseButton;
    QScrollArea* descriptionScrollArea;
    QWidget* descriptionScrollAreaWidgetContents;
    QVBoxLayout* verticalLayout_6;
    QVBoxLayout* verticalLayout_3;
    QHBoxLayout* horizontalLayout_3;
    QLabel* testPictureLabel;
    QLabel* descriptionLabel;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("DescriptionWidget"));
        form->resize(480, 494);
        // Parts are addressed by object name, so a name set below must match its "#name" rule here
        // or the part loses its look. The order of the rules matters too: the Close and hidden
        // buttons share one rule with white text, and the later rule for the hidden button, being
        // equally specific, wins and gives it the colour of the bar.
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #fff; }\n"
            "QWidget#descriptionTopBar { background-color: #527134; border-style: solid; border-color: "
            "#3d5624; "
            "border-width: 0px 0px 0px 1px; }\n"
            "QWidget#descriptionScrollAreaWidgetContents { border-style: solid; border-color: #ddd; "
            "border-width: 0px 0px 0px 1px; }\n"
            "QLabel#descriptionTitleLabel { background-color: #527134; color: #fff; font-weight: bold; "
            "font-size: 16px; }\n"
            "QPushButton#descriptionCloseButton, QPushButton#descriptionHiddenButton { background-color: "
            "#527134; "
            "border: none; min-width: 70px; max-width: 70px; color: #fff; font-weight: normal; font-size: "
            "16px; }\n"
            "QPushButton#descriptionCloseButton:hover { background-color: #577837; }\n"
            "QPushButton#descriptionCloseButton:pressed { background-color: #4d6a31; }\n"
            "QPushButton#descriptionHiddenButton { color: #527134; }\n"
            "QLabel#descriptionLabel { font-size: 16px; color: #444; }\n"
            "QLabel#testPictureLabel { border-image: url(:/logo.png) 0 0 0 0 stretch stretch; }\n"
            "QScrollBar:vertical { border: none; background: #eee; width: 27px; margin: 10px 10px 10px 10px; "
            "}\n"
            "QScrollBar::handle:vertical { border-radius: 3px; background: #ccc; min-height: 340px; }\n"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
            "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { border: none; width: 0px; "
            "height: 0px; background: none; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; }\n"));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        mainWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        mainWidget->setStyleSheet(QString());
        verticalLayout_4 = box<QVBoxLayout>(mainWidget, "verticalLayout_4");

        descriptionTopBar = namedWidget(mainWidget, "descriptionTopBar");
        descriptionTopBar->setMinimumSize(QSize(0, 44));
        // Equal minimum and maximum heights fix the bar at 44 pixels; 16777215 is Qt's largest
        // widget size, so the width stays unlimited.
        descriptionTopBar->setMaximumSize(QSize(16777215, 44));
        horizontalLayout_7 = box<QHBoxLayout>(descriptionTopBar, "horizontalLayout_7", 1, 0, 0, 0);
        // Counterweight to the Close button: its text has the colour of its background, so it
        // cannot be seen, and it takes the same 70 pixels on the left that Close takes on the
        // right. With a spacer on either side of the title this keeps the title in the middle of
        // the bar. No signal of it is connected.
        descriptionHiddenButton = new QPushButton(descriptionTopBar);
        descriptionHiddenButton->setObjectName(QStringLiteral("descriptionHiddenButton"));
        descriptionHiddenButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        descriptionHiddenButton->setFlat(false);
        horizontalLayout_7->addWidget(descriptionHiddenButton);
        horizontalLayout_7->addItem(horizontalSpacer());
        descriptionTitleLabel = new QLabel(descriptionTopBar);
        descriptionTitleLabel->setObjectName(QStringLiteral("descriptionTitleLabel"));
        horizontalLayout_7->addWidget(descriptionTitleLabel);
        horizontalLayout_7->addItem(horizontalSpacer());
        descriptionCloseButton = new QPushButton(descriptionTopBar);
        descriptionCloseButton->setObjectName(QStringLiteral("descriptionCloseButton"));
        descriptionCloseButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        descriptionCloseButton->setFlat(false);
        horizontalLayout_7->addWidget(descriptionCloseButton);
        verticalLayout_4->addWidget(descriptionTopBar);

        descriptionScrollArea = new QScrollArea(mainWidget);
        descriptionScrollArea->setObjectName(QStringLiteral("descriptionScrollArea"));
        descriptionScrollArea->setFrameShape(QFrame::NoFrame);
        descriptionScrollArea->setFrameShadow(QFrame::Sunken);
        descriptionScrollArea->setLineWidth(0);
        descriptionScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        descriptionScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The contents follow the width of the viewport. Without this the word-wrapped description
        // would not adapt to the panel, and with the horizontal scroll bar switched off its right
        // end could not be reached.
        descriptionScrollArea->setWidgetResizable(true);
        // Created without a parent; setWidget below hands it to the scroll area, which then owns
        // it.
        descriptionScrollAreaWidgetContents = new QWidget();
        descriptionScrollAreaWidgetContents->setObjectName(
            QStringLiteral("descriptionScrollAreaWidgetContents"));
        descriptionScrollAreaWidgetContents->setGeometry(QRect(0, 0, 480, 450));
        verticalLayout_6 =
            box<QVBoxLayout>(descriptionScrollAreaWidgetContents, "verticalLayout_6", 1, 0, 0, 0);
        // These two layouts start without a parent and get one through the addLayout calls below,
        // the inner one first.
        verticalLayout_3 = box<QVBoxLayout>(nullptr, "verticalLayout_3");
        horizontalLayout_3 = box<QHBoxLayout>(nullptr, "horizontalLayout_3", 10, 10, 10, 0);
        horizontalLayout_3->addItem(horizontalSpacer());
        testPictureLabel = new QLabel(descriptionScrollAreaWidgetContents);
        testPictureLabel->setObjectName(QStringLiteral("testPictureLabel"));
        // The width is fixed at 360 while the height may shrink from 211. The picture is painted
        // by the border-image rule of the style sheet and not as a pixmap, so the label itself
        // carries no text.
        testPictureLabel->setMinimumSize(QSize(360, 0));
        testPictureLabel->setMaximumSize(QSize(360, 211));
        testPictureLabel->setScaledContents(true);
        horizontalLayout_3->addWidget(testPictureLabel);
        horizontalLayout_3->addItem(horizontalSpacer());
        verticalLayout_3->addLayout(horizontalLayout_3);
        descriptionLabel = new QLabel(descriptionScrollAreaWidgetContents);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        descriptionLabel->setWordWrap(true);
        descriptionLabel->setMargin(10);
        descriptionLabel->setIndent(0);
        descriptionLabel->setScaledContents(false);
        verticalLayout_3->addWidget(descriptionLabel);
        verticalLayout_6->addLayout(verticalLayout_3);
        // Done after the contents have their layout: Qt asks for this order, as a layout added
        // after setWidget can leave the contents invisible.
        descriptionScrollArea->setWidget(descriptionScrollAreaWidgetContents);
        verticalLayout_4->addWidget(descriptionScrollArea);
        verticalLayout_2->addWidget(mainWidget);

        // Sample texts of the form. The constructor replaces the Close caption through localize;
        // the title and the description keep these samples until setTitle and setDescription are
        // called.
        const char* context = "DescriptionWidget";
        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        descriptionHiddenButton->setText(QCoreApplication::translate(context, "Close"));
        descriptionTitleLabel->setText(QCoreApplication::translate(context, "Test Name"));
        descriptionCloseButton->setText(QCoreApplication::translate(context, "Close"));
        testPictureLabel->setText(QString());
        descriptionLabel->setText(QCoreApplication::translate(
            context, "Description is description...Description is description..."
                     "Description is description...Description is description..."
                     "Description is description...Description is description..."));
    }
};

} // namespace Ui

// The connection and localize both use descriptionCloseButton, which exists only once setupUi has
// run.
DescriptionWidget::DescriptionWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DescriptionWidget)
{
    ui->setupUi(this);
    connect(ui->descriptionCloseButton, &QPushButton::clicked, this, &DescriptionWidget::closeClicked);
    localize();
}

// Defined here and not in the header because unique_ptr needs the complete Ui::DescriptionWidget
// to delete it, and the header only declares that class.
DescriptionWidget::~DescriptionWidget() = default;

// The hidden button keeps its first caption: the style sheet fixes both buttons at 70 pixels, so a
// longer or shorter translation does not move the title.
void DescriptionWidget::localize()
{
    ui->descriptionCloseButton->setText(translate(QStringLiteral("Close")));
}

void DescriptionWidget::setTitle(const QString& key)
{
    m_titleKey = key;
    ui->descriptionTitleLabel->setText(translate(key));
}

// A call without arguments also replaces the stored ones with an empty list, so arguments of an
// earlier text do not carry over to the next.
void DescriptionWidget::setDescription(const QString& key, const QStringList& arguments)
{
    m_descriptionKey = key;
    m_descriptionArguments = arguments;
    ui->descriptionLabel->setText(translate(key, arguments));
}

// Gives the label a style sheet of its own, which takes precedence over the form's ":/logo.png"
// rule for the same label. Each call replaces the previous sheet, so pictures do not add up. For
// ":/a.png" the rule reads "border-image: url(:/a.png) 0 0 0 0 stretch stretch"; with all four
// slices 0 the whole picture is stretched over the label, whatever its own proportions.
void DescriptionWidget::setPicture(const QString& path)
{
    ui->testPictureLabel->setStyleSheet(
        QStringLiteral("QLabel#testPictureLabel { border-image: url(%1) 0 0 0 0 stretch stretch; }")
            .arg(path));
}
