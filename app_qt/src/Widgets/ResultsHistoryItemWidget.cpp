/*
 * Builds one history row and keeps its texts and colour up to date. setupUi nests two text lines
 * and an arrow in a container inside a bordered frame, and setTexts fills the lines. Selection
 * travels by signal: select() and deselect() of the base class emit, the slots connected in the
 * constructor answer, and setContainerColour rewrites the container's style sheet from a property
 * of the row. As a row may get new texts many times without being shown, setTexts also discards
 * the sizes its layouts remember.
 */
#include "Widgets/ResultsHistoryItemWidget.h"

#include "Widgets/FormParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include <initializer_list>

using namespace formparts;

namespace Ui {

// Holds plain pointers into the widget tree. The form and the Qt parents below it own the widgets
// and layouts, so destroying this object deletes none of them.
class ResultsHistoryItemWidget {
public:
    QHBoxLayout* horizontalLayout;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_5;
    QWidget* containerWidget;
    QHBoxLayout* horizontalLayout_3;
    QVBoxLayout* verticalLayout;
    QLabel* majorLabel;
    QLabel* minorLabel;
    QLabel* arrowLabel;

    void setupUi(QWidget* form)
    {
        const char* context = "ResultsHistoryItemWidget";
        form->setObjectName(QStringLiteral("ResultsHistoryItemWidget"));
        form->resize(410, 44);
        // At least 44 pixels high, and as high as its lines need at the
        // width it is given: a long date or configuration name wraps onto
        // further lines of its own row.
        form->setMinimumSize(QSize(0, 44));
        form->setStyleSheet(
            QStringLiteral("QWidget#mainWidget { background-color: #fff; border: 1px solid #ddd; }\n"
                           "QLabel { font-size: 16px; color: #444; }\n"
                           "QLabel#arrowLabel { border-image: url(:/arrow.png) 0 0 0 0 stretch "
                           "stretch; }\n"
                           "QLabel#majorLabel { font-size: 14px; }\n"
                           "QLabel#minorLabel { font-size: 12px; }\n"));
        setSelectionColours(form, context);

        horizontalLayout = box<QHBoxLayout>(form, "horizontalLayout");
        mainWidget = namedWidget(form, "mainWidget");
        horizontalLayout_5 = box<QHBoxLayout>(mainWidget, "horizontalLayout_5", 0, 0, 1, 1);
        containerWidget = namedWidget(mainWidget, "containerWidget");
        horizontalLayout_3 = box<QHBoxLayout>(containerWidget, "horizontalLayout_3", 0, 0, 5, 0);
        // This layout belongs to no widget; addLayout below makes it a child of
        // horizontalLayout_3. The labels therefore get containerWidget as their parent directly.
        verticalLayout = box<QVBoxLayout>(nullptr, "verticalLayout", 16, -1, -1, -1);
        majorLabel = new QLabel(containerWidget);
        majorLabel->setObjectName(QStringLiteral("majorLabel"));
        majorLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        majorLabel->setWordWrap(true);
        verticalLayout->addWidget(majorLabel);
        minorLabel = new QLabel(containerWidget);
        minorLabel->setObjectName(QStringLiteral("minorLabel"));
        minorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        minorLabel->setWordWrap(true);
        verticalLayout->addWidget(minorLabel);
        horizontalLayout_3->addLayout(verticalLayout);
        arrowLabel = fixedLabel(containerWidget, "arrowLabel", false);
        horizontalLayout_3->addWidget(arrowLabel);
        horizontalLayout_5->addWidget(containerWidget);
        horizontalLayout->addWidget(mainWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        majorLabel->setText(QCoreApplication::translate(context, "major"));
        minorLabel->setText(QCoreApplication::translate(context, "minor"));
        arrowLabel->setText(QString());
    }
};

} // namespace Ui

ResultsHistoryItemWidget::ResultsHistoryItemWidget(const QString& major, const QString& minor,
                                                   QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::ResultsHistoryItemWidget)
{
    ui->setupUi(this);
    // The lines show data (dates, configuration names), never markup.
    ui->majorLabel->setTextFormat(Qt::PlainText);
    ui->minorLabel->setTextFormat(Qt::PlainText);
    // Replaces the "major" and "minor" placeholders set by setupUi and settles whether the minor
    // line is visible.
    setTexts(major, minor);
    // A hidden widget takes no room in its layout, so the text lines get the arrow's width.
    ui->arrowLabel->hide();
    connect(this, &SelectableWidget::selected, this, &ResultsHistoryItemWidget::onSelected);
    connect(this, &SelectableWidget::deselected, this, &ResultsHistoryItemWidget::onDeselected);
}

// Defined here, where Ui::ResultsHistoryItemWidget is complete, as unique_ptr needs it to be for
// deletion.
ResultsHistoryItemWidget::~ResultsHistoryItemWidget() = default;

void ResultsHistoryItemWidget::setTexts(const QString& major, const QString& minor)
{
    ui->majorLabel->setText(major);
    ui->minorLabel->setText(minor);
    ui->minorLabel->setVisible(!minor.isEmpty());
    // With two lines the major text sits at the bottom of its label and the minor text at the top
    // of its own, so they meet in the middle of the row.
    ui->majorLabel->setAlignment(minor.isEmpty() ? Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignBottom);
    // A row that is not shown handles no layout requests: its sizes must
    // follow the new texts at once.
    for (QWidget* part :
         std::initializer_list<QWidget*>{ui->majorLabel, ui->minorLabel, ui->containerWidget, ui->mainWidget})
        part->updateGeometry();
    // A layout keeps its computed sizes until it is invalidated, so a reused row would otherwise
    // report the height of its previous texts. findChildren searches the whole tree and so also
    // reaches the nested verticalLayout.
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
}

QFont ResultsHistoryItemWidget::majorFont()
{
    // Style-sheet fonts take effect when a widget is polished. Polishing the row includes its
    // child labels, so the font is right even if the row was never shown.
    ensurePolished();
    return ui->majorLabel->font();
}

void ResultsHistoryItemWidget::setBold(bool bold)
{
    // This sheet on the label sets just the weight; the 14px size still comes from the rule in the
    // form's sheet.
    ui->majorLabel->setStyleSheet(bold ? QStringLiteral("QLabel#majorLabel { font-weight: bold; } ")
                                       : QStringLiteral("QLabel#majorLabel { font-weight: normal; } "));
}

void ResultsHistoryItemWidget::onSelected()
{
    setContainerColour("selectColor");
}

void ResultsHistoryItemWidget::onDeselected()
{
    setContainerColour("unselectColor");
}

void ResultsHistoryItemWidget::setContainerColour(const char* property)
{
    // With "#f5fcee" in the property the sheet becomes "QWidget { background-color: #f5fcee; }".
    // The QWidget selector also matches the labels inside the container, so they change colour
    // with it, while the border on mainWidget stays as it is.
    ui->containerWidget->setStyleSheet(
        QStringLiteral("QWidget { background-color: %1; }").arg(this->property(property).toString()));
}
