/*
 * Shows one key and its value side by side in a bordered row. The form struct puts a key label, a
 * thin line and a value label into one horizontal layout, and the setters write straight into
 * those labels, so the class keeps no copy of the texts. A row built without create shows
 * placeholder texts until both setters have run.
 */
#include "Widgets/InfoDetailWidget.h"

#include "Widgets/FormParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

using namespace formparts;

namespace Ui {

class InfoDetailWidget {
public:
    QHBoxLayout* horizontalLayout_2;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_3;
    QLabel* keyLabel;
    QLabel* verticalLine;
    QLabel* valueLabel;

    void setupUi(QWidget* form)
    {
        // A name given to the form beforehand is kept; the constructor passes a still unnamed
        // widget, so it gets the class name.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("InfoDetailWidget"));
        form->resize(548, 38);
        form->setMinimumSize(QSize(30, 0));
        form->setStyleSheet(QStringLiteral("QWidget { background: #fff; }\n"
                                           "QWidget#mainWidget { border: 2px solid #dadada; }\n"
                                           "QLabel#verticalLine { background-color: #dadada; }\n"));

        horizontalLayout_2 = box<QHBoxLayout>(form, "horizontalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        horizontalLayout_3 = box<QHBoxLayout>(mainWidget, "horizontalLayout_3", 1, 0, 1, 1);
        keyLabel = new QLabel(mainWidget);
        keyLabel->setObjectName(QStringLiteral("keyLabel"));
        keyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        keyLabel->setMargin(10);
        horizontalLayout_3->addWidget(keyLabel);
        verticalLine = new QLabel(mainWidget);
        verticalLine->setObjectName(QStringLiteral("verticalLine"));
        verticalLine->setMinimumSize(QSize(0, 0));
        verticalLine->setMaximumSize(QSize(1, 16777215));
        horizontalLayout_3->addWidget(verticalLine);
        valueLabel = new QLabel(mainWidget);
        valueLabel->setObjectName(QStringLiteral("valueLabel"));
        valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        valueLabel->setWordWrap(true);
        valueLabel->setMargin(10);
        horizontalLayout_3->addWidget(valueLabel);
        // With 301 pixels to share, the line takes 1 and the rest splits into 200 for the key and
        // 100 for the value, unless a label's minimum width needs more.
        horizontalLayout_3->setStretch(0, 2);
        horizontalLayout_3->setStretch(2, 1);
        horizontalLayout_2->addWidget(mainWidget);

        const char* context = "InfoDetailWidget";
        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        keyLabel->setText(QCoreApplication::translate(context, "GL_KEY"));
        verticalLine->setText(QString());
        valueLabel->setText(QCoreApplication::translate(context, "GL_VALUE"));
    }
};

} // namespace Ui

InfoDetailWidget::InfoDetailWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoDetailWidget)
{
    ui->setupUi(this);
    // By default QLabel guesses the format from the content, so a text with HTML tags would be
    // rendered as markup instead of shown literally.
    ui->keyLabel->setTextFormat(Qt::PlainText);
    ui->valueLabel->setTextFormat(Qt::PlainText);
}

InfoDetailWidget::~InfoDetailWidget() = default;

InfoDetailWidget* InfoDetailWidget::create(const QString& key, const QString& value, QWidget* parent)
{
    auto* row = new InfoDetailWidget(parent);
    row->setKey(key);
    row->setValue(value);
    return row;
}

void InfoDetailWidget::setKey(const QString& key)
{
    ui->keyLabel->setText(key);
}

void InfoDetailWidget::setValue(const QString& value)
{
    ui->valueLabel->setText(value);
}

// Positions 0 and 2 skip the line at 1, so a widget inserted into horizontalLayout_3 means
// changing these numbers both here and in setupUi.
void InfoDetailWidget::setStretch(int keyStretch, int valueStretch)
{
    ui->horizontalLayout_3->setStretch(0, keyStretch);
    ui->horizontalLayout_3->setStretch(2, valueStretch);
}
