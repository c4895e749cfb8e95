/*
 * Builds one test row, with a description on the left and check columns or result columns on the
 * right, and turns mouse clicks into signals. A press stores the part it hit in m_pressedPart; a
 * release over the same part calls the matching click method, which updates the row where needed
 * and emits. areas() gives both handlers their rectangles, taken from the panel that is visible.
 * Title and description are kept as keys, so they can be translated and shortened again when the
 * row is resized, shown or localized.
 */
#include "Widgets/TestWidget.h"

#include "Widgets/FormParts.h"

#include "Widgets/Text/Translate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariant>

using namespace formparts;

namespace Ui {

// Holds plain pointers to the parts of the row, which their Qt parents own. mainWidget lines up
// four items: the description panel, a dividing line, the check panel and the result panel. The
// two panels on the right are shown or hidden as a whole by the row's setters.
class TestWidget {
public:
    QVBoxLayout* verticalLayout_2;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_2;
    QWidget* descriptionPanel;
    QHBoxLayout* horizontalLayout_4;
    QLabel* testIconLabel;
    QVBoxLayout* verticalLayout;
    QLabel* titleLabel;
    QLabel* descriptionLabel;
    QLabel* openArrowLabel;
    QLabel* verticalLine0;
    QWidget* checkPanel;
    QHBoxLayout* horizontalLayout_3;
    QWidget* onscreenCheckWidget;
    QHBoxLayout* horizontalLayout_6;
    QLabel* onscreenCheckLabel;
    QLabel* incompatibleLabel;
    QLabel* verticalLine1;
    QWidget* offscreenCheckWidget;
    QHBoxLayout* horizontalLayout;
    QLabel* offscreenCheckLabel;
    QWidget* resultPanel;
    QHBoxLayout* horizontalLayout_8;
    QWidget* onscreenResultWidget;
    QHBoxLayout* horizontalLayout_5;
    QVBoxLayout* verticalLayout_3;
    QLabel* onscreenMajorLabel;
    QLabel* onscreenMinorLabel;
    QLabel* onscreenArrowLabel;
    QLabel* verticalLine3;
    QWidget* offscreenResultWidget;
    QHBoxLayout* horizontalLayout_7;
    QVBoxLayout* verticalLayout_4;
    QLabel* offscreenMajorLabel;
    QLabel* offscreenMinorLabel;
    QLabel* offscreenArrowLabel;

    // Major labels pass AlignBottom and minor labels AlignTop, so the two texts of a result meet
    // in the middle of the column. setResult later changes the major label's alignment to suit the
    // minor text.
    static QLabel* resultLabel(QWidget* parent, const char* name, Qt::Alignment vertical)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(vertical | Qt::AlignHCenter);
        label->setWordWrap(true);
        return label;
    }

    static QWidget* resultColumn(QWidget* parent, const char* name)
    {
        auto* column = new QWidget(parent);
        column->setObjectName(QString::fromLatin1(name));
        column->setMinimumSize(QSize(0, 0));
        // 16777215 is Qt's largest widget size, so this sets no upper limit and the layout is free
        // to stretch the column.
        column->setMaximumSize(QSize(16777215, 16777215));
        return column;
    }

    void setupUi(QWidget* form)
    {
        const char* context = "TestWidget";
        form->setObjectName(QStringLiteral("TestWidget"));
        form->resize(569, 75);
        // The minimum and maximum heights are both 75, which fixes the row's height while its
        // width stays free.
        form->setMinimumSize(QSize(0, 75));
        form->setMaximumSize(QSize(16777215, 75));
        form->setStyleSheet(QStringLiteral(
            "QWidget { background-color: #fff; }\n"
            "QWidget#mainWidget { border: 1px solid #ddd; }\n"
            "QWidget:disabled { background-color: #eee; }\n"
            "QLabel#verticalLine0, QLabel#verticalLine1, QLabel#verticalLine2, QLabel#verticalLine3 { "
            "background-color: #ddd; }\n"
            "QLabel#titleLabel { font-size: 16px; color: #444; }\n"
            "QLabel#descriptionLabel { font-size: 14px; color: #828282; }\n"
            "QLabel#onscreenMajorLabel, QLabel#offscreenMajorLabel { font-size: 14px; font-weight: bold; "
            "color: "
            "#444; }\n"
            "QLabel#onscreenMinorLabel, QLabel#offscreenMinorLabel { font-size: 10px; color: #444; }\n"
            "QLabel#onscreenCheckLabel, QLabel#offscreenCheckLabel { background-color: transparent; "
            "border-image: url(:/checkbox_uncheck.png) 0 0 0 0 stretch stretch; }\n"
            "QLabel#openArrowLabel, QLabel#onscreenArrowLabel, QLabel#offscreenArrowLabel { border-image: "
            "url(:/arrow.png) 0 0 0 0 stretch stretch; }\n"));
        setSelectionColours(form, context);
        // These two properties hold bare file names; styleCheckColumn reads them back and adds the
        // resource prefix and, on dense screens, "retina_" in front. They must therefore be set
        // before the constructor styles the check columns.
        form->setProperty("checkedPic", QVariant(QCoreApplication::translate(context, "checkbox_check.png")));
        form->setProperty("uncheckedPic",
                          QVariant(QCoreApplication::translate(context, "checkbox_uncheck.png")));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        mainWidget = namedWidget(form, "mainWidget");
        horizontalLayout_2 = box<QHBoxLayout>(mainWidget, "horizontalLayout_2", 0, 0, 1, 1);

        // The description part.
        descriptionPanel = namedWidget(mainWidget, "descriptionPanel");
        horizontalLayout_4 = box<QHBoxLayout>(descriptionPanel, "horizontalLayout_4", 5, 5, 5, 5);
        horizontalLayout_4->setSpacing(5);
        testIconLabel = fixedLabel(descriptionPanel, "testIconLabel", true, QSize(62, 62));
        horizontalLayout_4->addWidget(testIconLabel);
        verticalLayout = box<QVBoxLayout>(nullptr, "verticalLayout");
        titleLabel = new QLabel(descriptionPanel);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        titleLabel->setMinimumSize(QSize(166, 0));
        titleLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
        // The title stays on one line because setTitle shortens it to the label's width; the
        // description label below wraps instead.
        titleLabel->setWordWrap(false);
        titleLabel->setIndent(0);
        verticalLayout->addWidget(titleLabel);
        descriptionLabel = new QLabel(descriptionPanel);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        descriptionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        descriptionLabel->setMinimumSize(QSize(167, 0));
        descriptionLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        descriptionLabel->setWordWrap(true);
        descriptionLabel->setIndent(0);
        descriptionLabel->setScaledContents(false);
        verticalLayout->addWidget(descriptionLabel);
        horizontalLayout_4->addLayout(verticalLayout);
        openArrowLabel = fixedLabel(descriptionPanel, "openArrowLabel", false);
        openArrowLabel->setIndent(0);
        horizontalLayout_4->addWidget(openArrowLabel);
        horizontalLayout_2->addWidget(descriptionPanel);

        verticalLine0 = lineLabel(mainWidget, "verticalLine0");
        horizontalLayout_2->addWidget(verticalLine0);

        // The check columns.
        checkPanel = namedWidget(mainWidget, "checkPanel");
        horizontalLayout_3 = box<QHBoxLayout>(checkPanel, "horizontalLayout_3", 0, 0, 0, 0);
        onscreenCheckWidget = namedWidget(checkPanel, "onscreenCheckWidget");
        onscreenCheckWidget->setEnabled(true);
        horizontalLayout_6 = box<QHBoxLayout>(onscreenCheckWidget, "horizontalLayout_6", 0, 0, 0, 0);
        onscreenCheckLabel = fixedLabel(onscreenCheckWidget, "onscreenCheckLabel", true);
        horizontalLayout_6->addWidget(onscreenCheckLabel);
        // This label shares the onscreen column with the check picture. The constructor hides it,
        // and changeEvent shows it while the row is disabled.
        incompatibleLabel = new QLabel(onscreenCheckWidget);
        incompatibleLabel->setObjectName(QStringLiteral("incompatibleLabel"));
        incompatibleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        incompatibleLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_6->addWidget(incompatibleLabel);
        horizontalLayout_3->addWidget(onscreenCheckWidget);
        verticalLine1 = lineLabel(checkPanel, "verticalLine1");
        horizontalLayout_3->addWidget(verticalLine1);
        offscreenCheckWidget = namedWidget(checkPanel, "offscreenCheckWidget");
        horizontalLayout = box<QHBoxLayout>(offscreenCheckWidget, "horizontalLayout", 0, 0, 0, 0);
        offscreenCheckLabel = fixedLabel(offscreenCheckWidget, "offscreenCheckLabel", true);
        horizontalLayout->addWidget(offscreenCheckLabel);
        horizontalLayout_3->addWidget(offscreenCheckWidget);
        horizontalLayout_2->addWidget(checkPanel);

        // The result columns.
        resultPanel = namedWidget(mainWidget, "resultPanel");
        horizontalLayout_8 = box<QHBoxLayout>(resultPanel, "horizontalLayout_8", 0, 0, 0, 0);
        onscreenResultWidget = resultColumn(resultPanel, "onscreenResultWidget");
        horizontalLayout_5 = box<QHBoxLayout>(onscreenResultWidget, "horizontalLayout_5", 0, 0, 5, 0);
        verticalLayout_3 = box<QVBoxLayout>(nullptr, "verticalLayout_3");
        onscreenMajorLabel = resultLabel(onscreenResultWidget, "onscreenMajorLabel", Qt::AlignBottom);
        verticalLayout_3->addWidget(onscreenMajorLabel);
        onscreenMinorLabel = resultLabel(onscreenResultWidget, "onscreenMinorLabel", Qt::AlignTop);
        verticalLayout_3->addWidget(onscreenMinorLabel);
        horizontalLayout_5->addLayout(verticalLayout_3);
        onscreenArrowLabel = fixedLabel(onscreenResultWidget, "onscreenArrowLabel", false);
        horizontalLayout_5->addWidget(onscreenArrowLabel);
        horizontalLayout_8->addWidget(onscreenResultWidget);
        verticalLine3 = lineLabel(resultPanel, "verticalLine3");
        horizontalLayout_8->addWidget(verticalLine3);
        offscreenResultWidget = resultColumn(resultPanel, "offscreenResultWidget");
        horizontalLayout_7 = box<QHBoxLayout>(offscreenResultWidget, "horizontalLayout_7", 0, 0, 5, 0);
        verticalLayout_4 = box<QVBoxLayout>(nullptr, "verticalLayout_4");
        offscreenMajorLabel = resultLabel(offscreenResultWidget, "offscreenMajorLabel", Qt::AlignBottom);
        verticalLayout_4->addWidget(offscreenMajorLabel);
        offscreenMinorLabel = resultLabel(offscreenResultWidget, "offscreenMinorLabel", Qt::AlignTop);
        verticalLayout_4->addWidget(offscreenMinorLabel);
        horizontalLayout_7->addLayout(verticalLayout_4);
        offscreenArrowLabel = fixedLabel(offscreenResultWidget, "offscreenArrowLabel", false);
        horizontalLayout_7->addWidget(offscreenArrowLabel);
        horizontalLayout_8->addWidget(offscreenResultWidget);
        horizontalLayout_2->addWidget(resultPanel);

        // The indexes follow the order of the addWidget calls above: description, line, checks,
        // results. Inserting an item earlier would shift them. The line gets no spare width, and a
        // hidden panel takes none, so the description and the one visible panel are stretched by
        // equal factors.
        horizontalLayout_2->setStretch(0, 1);
        horizontalLayout_2->setStretch(1, 0);
        horizontalLayout_2->setStretch(2, 1);
        horizontalLayout_2->setStretch(3, 1);
        verticalLayout_2->addWidget(mainWidget);

        form->setWindowTitle(QCoreApplication::translate(context, "Form"));
        titleLabel->setText(QCoreApplication::translate(context, "TITLE"));
        descriptionLabel->setText(QCoreApplication::translate(
            context, "Description is description...Description is description..."
                     "Description is description...Description is description..."
                     "Description is description...Description is description..."));
        incompatibleLabel->setText(QCoreApplication::translate(context, "NOT SUPPORTED"));
        onscreenMajorLabel->setText(QCoreApplication::translate(context, "major"));
        onscreenMinorLabel->setText(QCoreApplication::translate(context, "minor"));
        offscreenMajorLabel->setText(QCoreApplication::translate(context, "major"));
        offscreenMinorLabel->setText(QCoreApplication::translate(context, "minor"));
    }
};

} // namespace Ui

TestWidget::TestWidget(const QString& titleKey, const QString& descriptionKey, const QStringList& arguments,
                       QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::TestWidget), m_titleKey(titleKey),
      m_descriptionKey(descriptionKey), m_descriptionArguments(arguments)
{
    ui->setupUi(this);
    // Results and incompatibility reasons are data, never markup.
    for (QLabel* label : {ui->incompatibleLabel, ui->onscreenMajorLabel, ui->onscreenMinorLabel,
                          ui->offscreenMajorLabel, ui->offscreenMinorLabel})
        label->setTextFormat(Qt::PlainText);
    // The ratio is read once and stored. It must be known before the check columns are styled
    // further down, because styleCheckColumn picks its pictures by it.
    m_devicePixelRatio = devicePixelRatio();
    if (m_devicePixelRatio > 1.0) {
        const QString arrow =
            QStringLiteral("QLabel { border-image: url(:/retina_arrow.png) 0 0 0 0 stretch stretch; }");
        // A sheet set on the label itself takes precedence over the form's arrow rule, so the
        // denser picture replaces the normal one.
        ui->openArrowLabel->setStyleSheet(arrow);
        ui->onscreenArrowLabel->setStyleSheet(arrow);
        ui->offscreenArrowLabel->setStyleSheet(arrow);
    }
    ui->incompatibleLabel->hide();
    m_pressedPart = nullptr;
    setCheckStyle(m_onscreenChecked);
    setOffscreenCheckStyle(m_offscreenChecked);
    // Replaces the placeholder title and description from setupUi with translated text. The labels
    // may not have their final widths yet; resizeEvent and showEvent shorten the texts again.
    localize();
}

TestWidget::~TestWidget() = default;

TestWidget* TestWidget::createForList(const QString& titleKey, const QString& descriptionKey,
                                      const QStringList& arguments, QWidget* parent)
{
    // The caller gets a row with checks and no results, so areas() maps the right side to the
    // check columns. With a parent the row is owned by it; without one the caller must delete it.
    auto* row = new TestWidget(titleKey, descriptionKey, arguments, parent);
    row->setOffscreenCheckVisible(true);
    row->setResultPanelVisible(false);
    row->setCheckPanelVisible(true);
    return row;
}

TestWidget* TestWidget::createForCompare(const QString& titleKey, const QString& descriptionKey,
                                         const QStringList& arguments, QWidget* parent)
{
    auto* row = new TestWidget(titleKey, descriptionKey, arguments, parent);
    // A compare row is chosen by its description: clickDescription calls select(), and the
    // connections made here recolour the panel. With both right-hand panels hidden, areas() leaves
    // the other rectangles empty, and the first dividing line has nothing to divide.
    row->setSelectable(true);
    row->setCheckPanelVisible(false);
    row->setResultPanelVisible(false);
    row->ui->verticalLine0->hide();
    return row;
}

void TestWidget::setTitle(const QString& key)
{
    // The key is stored, not the shortened text, so a later call can start from the full
    // translation again.
    m_titleKey = key;
    const QString text = translate(key);
    const int width = qRound(1.0 * ui->titleLabel->width());
    // The cut is measured with the label's present font and width, so it holds only until one of
    // them changes; then the title has to be set again.
    ui->titleLabel->setText(QFontMetrics(ui->titleLabel->font()).elidedText(text, Qt::ElideRight, width, 0));
}

void TestWidget::setDescription(const QString& key)
{
    m_descriptionKey = key;
    const QString text = translate(key, m_descriptionArguments);
    // The label wraps, so more than one line's worth of text is allowed: a label 200 pixels wide
    // gets up to 350 pixels of text, which continues on a second line. The last quarter of that
    // line is kept back, since wrapping at words leaves gaps at the end of the first.
    const int width = qRound(1.75 * ui->descriptionLabel->width());
    ui->descriptionLabel->setText(
        QFontMetrics(ui->descriptionLabel->font()).elidedText(text, Qt::ElideRight, width, 0));
}

void TestWidget::setIncompatibleText(const QString& text)
{
    // Unlike the title and the description this is finished text, not a key, so localize() puts
    // the same words back.
    m_incompatibleText = text;
    ui->incompatibleLabel->setText(text);
}

void TestWidget::setIcon(const QIcon& icon)
{
    // The pixmap is picked for the label's size at this moment and is not picked again on a
    // resize.
    ui->testIconLabel->setPixmap(icon.pixmap(ui->testIconLabel->size(), QIcon::Normal, QIcon::Off));
}

void TestWidget::styleCheckColumn(QWidget* column, const QString& columnName, const QString& labelName,
                                  bool checked)
{
    // Colour and picture both come from the row's dynamic properties, so changing a property shows
    // up the next time the column is styled.
    const QString colour = property(checked ? "selectColor" : "unselectColor").toString();
    QString picture = property(checked ? "checkedPic" : "uncheckedPic").toString();
    // On a dense screen "checkbox_check.png" becomes "retina_checkbox_check.png", and the sheet
    // then names ":/retina_checkbox_check.png". Each picture therefore needs a resource under both
    // names.
    if (m_devicePixelRatio > 1.0)
        picture.prepend(QStringLiteral("retina_"));
    // The object names in the selectors limit the colour to the column and the picture to its
    // check label; the incompatible label in the same column is not matched by either rule. All
    // four values are filled in by one call, so a percent sign inside a value is not taken for a
    // placeholder.
    column->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %3 } QLabel#%2 { border-image: "
                                         "url(:/%4) 0 0 0 0 stretch stretch; }")
                              .arg(columnName, labelName, colour, picture));
}

void TestWidget::setCheckStyle(bool checked)
{
    // A disabled row ignores the call altogether: flag and picture both stay as they were, so they
    // cannot drift apart. setOffscreenCheckStyle follows the same rule.
    if (!isEnabled())
        return;
    m_onscreenChecked = checked;
    styleCheckColumn(ui->onscreenCheckWidget, QStringLiteral("onscreenCheckWidget"),
                     QStringLiteral("onscreenCheckLabel"), checked);
}

void TestWidget::setOffscreenCheckStyle(bool checked)
{
    if (!isEnabled())
        return;
    m_offscreenChecked = checked;
    styleCheckColumn(ui->offscreenCheckWidget, QStringLiteral("offscreenCheckWidget"),
                     QStringLiteral("offscreenCheckLabel"), checked);
}

bool TestWidget::isOnscreenChecked() const
{
    return m_onscreenChecked;
}

bool TestWidget::isOffscreenChecked() const
{
    return m_offscreenChecked;
}

void TestWidget::setCheckPanelVisible(bool visible)
{
    ui->checkPanel->setVisible(visible);
}

void TestWidget::setResultPanelVisible(bool visible)
{
    ui->resultPanel->setVisible(visible);
}

void TestWidget::setOffscreenCheckVisible(bool visible)
{
    ui->offscreenCheckWidget->setVisible(visible);
    // The line separates the two check columns, so it has to appear and vanish with the second
    // one.
    ui->verticalLine1->setVisible(visible);
}

void TestWidget::setOffscreenResultVisible(bool visible)
{
    ui->offscreenResultWidget->setVisible(visible);
    // The dividing line between the result columns follows the offscreen column for the same
    // reason as in the check panel.
    ui->verticalLine3->setVisible(visible);
}

void TestWidget::setResult(bool onscreen, const QString& major, const QString& minor)
{
    QLabel* majorLabel = onscreen ? ui->onscreenMajorLabel : ui->offscreenMajorLabel;
    QLabel* minorLabel = onscreen ? ui->onscreenMinorLabel : ui->offscreenMinorLabel;
    majorLabel->setText(major);
    minorLabel->setText(minor);
    // An empty minor text hides its label, and the major text is centred in the whole column. The
    // other branch restores both settings, because the same labels may be given results again and
    // again.
    if (minor.isEmpty()) {
        minorLabel->hide();
        majorLabel->setAlignment(Qt::AlignCenter);
    } else {
        minorLabel->show();
        majorLabel->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    }
}

void TestWidget::setOnscreenResult(const QString& major, const QString& minor)
{
    setResult(true, major, minor);
}

void TestWidget::setOffscreenResult(const QString& major, const QString& minor)
{
    setResult(false, major, minor);
}

void TestWidget::setOnscreenArrowVisible(bool visible)
{
    ui->onscreenArrowLabel->setVisible(visible);
}

void TestWidget::setOffscreenArrowVisible(bool visible)
{
    ui->offscreenArrowLabel->setVisible(visible);
}

void TestWidget::setSelectable(bool selectable)
{
    m_selectable = selectable;
    if (selectable) {
        // UniqueConnection makes repeated calls harmless: a row from createForCompare that is made
        // selectable again still runs each slot once per signal.
        connect(this, &SelectableWidget::selected, this, &TestWidget::onSelected, Qt::UniqueConnection);
        connect(this, &SelectableWidget::deselected, this, &TestWidget::onDeselected, Qt::UniqueConnection);
    } else {
        // Without these connections select() and deselect() still emit, but the description panel
        // keeps its colour.
        disconnect(this, &SelectableWidget::selected, this, &TestWidget::onSelected);
        disconnect(this, &SelectableWidget::deselected, this, &TestWidget::onDeselected);
    }
}

void TestWidget::setModelIndex(const QModelIndex& index)
{
    m_modelIndex = index;
}

QModelIndex TestWidget::modelIndex() const
{
    return m_modelIndex;
}

void TestWidget::setTestId(const std::string& testId)
{
    m_testId = testId;
}

std::string TestWidget::testId() const
{
    return m_testId;
}

void TestWidget::setItemIndex(int index)
{
    m_itemIndex = index;
}

void TestWidget::localize()
{
    // Running the setters again with the stored keys looks the texts up anew, so this is the
    // method to call after a language change. Checks, results and selection are left alone.
    setTitle(m_titleKey);
    setDescription(m_descriptionKey);
    setIncompatibleText(m_incompatibleText);
}

void TestWidget::clickCheckOnscreen()
{
    setCheckStyle(!m_onscreenChecked);
    // The flag is read back after the setter, so the signal carries the state the row really has,
    // even if the setter refused the change. Receivers get toggled first and clicked second.
    emit toggled(m_onscreenChecked);
    emit clicked();
}

void TestWidget::clickCheckOffscreen()
{
    setOffscreenCheckStyle(!m_offscreenChecked);
    // Both columns emit the same signal with just the new state. A receiver that must tell them
    // apart can ask isOnscreenChecked and isOffscreenChecked.
    emit toggled(m_offscreenChecked);
    emit clicked();
}

void TestWidget::clickResultOnscreen()
{
    // sibling keeps the row of the stored index and moves to column 1, whatever column was stored;
    // the offscreen result uses column 2. setModelIndex has to come first, since without a model
    // index the signal carries an invalid one.
    emit resultClicked(m_modelIndex.sibling(m_modelIndex.row(), 1));
}

void TestWidget::clickResultOffscreen()
{
    emit resultClicked(m_modelIndex.sibling(m_modelIndex.row(), 2));
}

void TestWidget::clickDescription()
{
    // Receivers hear of the click before the selection changes, and they hear of it also on rows
    // that cannot be selected.
    emit descriptionClicked();
    if (m_selectable)
        select();
}

void TestWidget::onSelected()
{
    setDescriptionColour("selectColor");
}

void TestWidget::onDeselected()
{
    setDescriptionColour("unselectColor");
}

void TestWidget::setDescriptionColour(const char* name)
{
    // The QWidget selector colours the panel together with the icon, text and arrow labels inside
    // it. The check and result columns lie outside the panel and keep their own colours.
    ui->descriptionPanel->setStyleSheet(QStringLiteral("QWidget { background-color: %1; }")
                                            .arg(property(name).toString(), 0, QLatin1Char(' ')));
}

// Computes the clickable rectangles from widget sizes, laid side by side from the left edge. If
// neither right-hand panel is visible, the onscreen and offscreen rectangles stay empty and just
// the description can be hit.
TestWidget::Areas TestWidget::areas() const
{
    Areas result;
    const int line = ui->verticalLine0->width();
    result.description = QRect(QPoint(0, 0), ui->descriptionPanel->size());
    QWidget* onscreen = nullptr;
    QWidget* offscreen = nullptr;
    // The check panel is asked first, so it takes the clicks if both panels should be visible.
    if (ui->checkPanel->isVisible()) {
        onscreen = ui->onscreenCheckWidget;
        offscreen = ui->offscreenCheckWidget;
    } else if (ui->resultPanel->isVisible()) {
        onscreen = ui->onscreenResultWidget;
        offscreen = ui->offscreenResultWidget;
    }
    if (onscreen) {
        result.onscreen = QRect(QPoint(ui->descriptionPanel->width() + line, 0), onscreen->size());
        result.offscreen =
            QRect(QPoint(onscreen->width() + line + result.onscreen.x(), 0), offscreen->size());
    }
    return result;
}

void TestWidget::mousePressEvent(QMouseEvent* event)
{
    // Other mouse buttons neither start nor finish a click. The base class's handler is not called
    // either, so its own press tracking stays out of play and a mouse click selects the row
    // through clickDescription alone.
    if (event->button() != Qt::LeftButton)
        return;
    const Areas area = areas();
    // The visible panel decides which widget is remembered, and that widget tells the release
    // handler whether a check or a result was pressed.
    const bool checks = ui->checkPanel->isVisible();
    const QPoint position = event->pos();
    // An empty rectangle (no panel shown) contains no point.
    if (!area.onscreen.isEmpty() && area.onscreen.contains(position))
        m_pressedPart = checks ? ui->onscreenCheckWidget : ui->onscreenResultWidget;
    else if (!area.offscreen.isEmpty() && area.offscreen.contains(position))
        m_pressedPart = checks ? ui->offscreenCheckWidget : ui->offscreenResultWidget;
    else if (area.description.contains(position))
        m_pressedPart = ui->descriptionPanel;
}

void TestWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Areas area = areas();
    const QPoint position = event->pos();
    const bool inOnscreen = !area.onscreen.isEmpty() && area.onscreen.contains(position);
    const bool inOffscreen = !area.offscreen.isEmpty() && area.offscreen.contains(position);
    // The press is copied and cleared before any signal goes out, so a receiver that opens a
    // dialog or handles further events finds no click pending. A release outside all parts clears
    // it as well.
    QWidget* pressed = m_pressedPart;
    m_pressedPart = nullptr;
    // Place and pressed part must both match: pressing the onscreen check and releasing over the
    // offscreen one does nothing. The tests exclude one another through the pressed part, so one
    // release triggers at most one click method.
    if (area.description.contains(position) && pressed == ui->descriptionPanel)
        clickDescription();
    else if (inOnscreen && pressed == ui->onscreenCheckWidget)
        clickCheckOnscreen();
    else if (inOffscreen && pressed == ui->offscreenCheckWidget)
        clickCheckOffscreen();
    else if (inOnscreen && pressed == ui->onscreenResultWidget)
        clickResultOnscreen();
    else if (inOffscreen && pressed == ui->offscreenResultWidget)
        clickResultOffscreen();
}

void TestWidget::resizeEvent(QResizeEvent*)
{
    // Starting from the keys brings back words that a narrower row had cut off; shortening the
    // label's current text could only lose more.
    setTitle(m_titleKey);
    setDescription(m_descriptionKey);
}

void TestWidget::showEvent(QShowEvent*)
{
    // Labels may get their real widths only when the row is laid out for showing, so texts cut
    // earlier are cut again here.
    setTitle(m_titleKey);
    setDescription(m_descriptionKey);
}

void TestWidget::changeEvent(QEvent* event)
{
    // Other kinds of change are dropped here and do not reach the base class.
    if (event->type() != QEvent::EnabledChange)
        return;
    const bool enabled = isEnabled();
    // In a disabled row the incompatibility text takes the place of the onscreen check.
    ui->incompatibleLabel->setVisible(!enabled);
    setOffscreenCheckVisible(enabled && ui->offscreenCheckLabel->isVisible());
    // The label's own enabled state counts too, so a check that was disabled separately stays
    // hidden when the row is enabled.
    ui->onscreenCheckLabel->setVisible(enabled && ui->onscreenCheckLabel->isEnabled());
    ui->offscreenCheckLabel->setVisible(enabled && ui->offscreenCheckLabel->isEnabled());
}
