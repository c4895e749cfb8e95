/*
 * Builds the results tab and steers what it shows. A press on a history row goes through askFor()
 * to the result list model, which asks the service; the answer comes back through updateLists(),
 * which refreshes the history first and then marks the shown row. Two flags keep this circle from
 * asking too often: m_reselecting mutes selection changes made by an update, and m_askedInPress
 * lets one press ask once. Clicks in the result list fill the description or detail panel, and
 * every switch of panels goes through showPanel(), which also forgets the open description when
 * another panel takes over.
 */
#include "PresentationLayer/ResultsPage.h"

#include "PresentationLayer/ResultDetailPage.h"
#include "PresentationLayer/ResultListModel.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/DescriptionWidget.h"
#include "Widgets/FormParts.h"
#include "Widgets/ItemScrollWidget.h"
#include "Widgets/ScrollWidget.h"
#include "PresentationLayer/SessionHistoryModel.h"
#include "Widgets/ResultsHistoryDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace formparts;

namespace Ui {

// Holds plain pointers to the widgets and layouts of the page. The widgets belong to the form
// through Qt's parent tree, so destroying this object deletes none of them.
class ResultsPage {
public:
    QVBoxLayout* verticalLayout_2;
    QHBoxLayout* horizontalLayout;
    QWidget* resultsPanel;
    QVBoxLayout* verticalLayout_3;
    QWidget* topBar;
    QHBoxLayout* horizontalLayout_6;
    QLabel* sectionTitleLabel;
    QHBoxLayout* horizontalLayout_2;
    QListView* resultsHistoryScrollWidget;
    QWidget* resultsScrollWidgetContainer;
    QVBoxLayout* verticalLayout_4;
    ItemScrollWidget* resultsScrollWidget;
    ::DescriptionWidget* descriptionPanel;
    ::ResultDetailPage* diagramPanel;
    QLabel* bottomLine1;
    QLabel* bottomLine2;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("ResultsPage"));
        form->resize(1593, 585);
        form->setMinimumSize(QSize(0, 0));
        form->setStyleSheet(QStringLiteral(
            "QWidget { outline: hidden; }\n"
            "QWidget#resultsScrollWidgetContainer { border-style: solid; border-color: #ddd; border-width: "
            "1px; }\n"
            "QLabel#bottomLine1 { background-color: #83b553; }\n"
            "QLabel#bottomLine2 { background-color: #a4e268; }\n"
            "QLabel#sectionTitleLabel { color: #fff; font-weight: bold; font-size: 16px; background-color: "
            "#527134; }\n"
            "QWidget#topBar { border-style: solid; border-color: #3d5624; border-width: 0px 0px 0px 1px; "
            "background-color: #527134; }\n"));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        int left = 0, top = 0, bottom = 0;
        // The margins are read back so that only the right one is set to zero and the others keep
        // the values the layout had.
        horizontalLayout->getContentsMargins(&left, &top, nullptr, &bottom);
        horizontalLayout->setContentsMargins(left, top, 0, bottom);

        resultsPanel = namedWidget(form, "resultsPanel");
        resultsPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_3 = box<QVBoxLayout>(resultsPanel, "verticalLayout_3");

        topBar = namedWidget(resultsPanel, "topBar");
        // Equal minimum and maximum heights fix the bar at 44 pixels, while its width stays free.
        topBar->setMinimumSize(QSize(0, 44));
        topBar->setMaximumSize(QSize(16777215, 44));
        horizontalLayout_6 = box<QHBoxLayout>(topBar, "horizontalLayout_6");
        horizontalLayout_6->setSpacing(10);
        // A spacer before and one after the title share the free width, which keeps the title
        // centred.
        horizontalLayout_6->addItem(horizontalSpacer());
        sectionTitleLabel = new QLabel(topBar);
        sectionTitleLabel->setObjectName(QStringLiteral("sectionTitleLabel"));
        horizontalLayout_6->addWidget(sectionTitleLabel);
        horizontalLayout_6->addItem(horizontalSpacer());
        verticalLayout_3->addWidget(topBar);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setSpacing(0);
        resultsHistoryScrollWidget = historyList(resultsPanel);
        horizontalLayout_2->addWidget(resultsHistoryScrollWidget);
        resultsScrollWidgetContainer = namedWidget(resultsPanel, "resultsScrollWidgetContainer");
        resultsScrollWidgetContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        resultsScrollWidgetContainer->setMinimumSize(QSize(0, 0));
        resultsScrollWidgetContainer->setMaximumSize(QSize(16777215, 16777215));
        verticalLayout_4 = box<QVBoxLayout>(resultsScrollWidgetContainer, "verticalLayout_4", 1, 0, 1, 0);
        resultsScrollWidget = new ItemScrollWidget(resultsScrollWidgetContainer);
        resultsScrollWidget->setObjectName(QStringLiteral("resultsScrollWidget"));
        resultsScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_4->addWidget(resultsScrollWidget);
        horizontalLayout_2->addWidget(resultsScrollWidgetContainer);
        // The history gets one part and the result list two: of 900 pixels about 300 and 600, as
        // far as the size limits allow. While the history is hidden the list takes the whole
        // width, since layouts skip hidden widgets.
        horizontalLayout_2->setStretch(0, 1);
        horizontalLayout_2->setStretch(1, 2);
        verticalLayout_3->addLayout(horizontalLayout_2);
        horizontalLayout->addWidget(resultsPanel);

        descriptionPanel = new ::DescriptionWidget(form);
        descriptionPanel->setObjectName(QStringLiteral("descriptionPanel"));
        descriptionPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        horizontalLayout->addWidget(descriptionPanel);
        diagramPanel = new ::ResultDetailPage(form);
        diagramPanel->setObjectName(QStringLiteral("diagramPanel"));
        horizontalLayout->addWidget(diagramPanel);
        // Shares of the results panel, description and detail page. showPanel() never leaves all
        // three visible: with the description open the split is 2 to 1, so 1500 pixels give about
        // 1000 and 500, and the detail page has the row to itself.
        horizontalLayout->setStretch(0, 2);
        horizontalLayout->setStretch(1, 1);
        horizontalLayout->setStretch(2, 1);
        verticalLayout_2->addLayout(horizontalLayout);

        bottomLine1 = lineLabel(form, "bottomLine1", 1);
        verticalLayout_2->addWidget(bottomLine1);
        bottomLine2 = lineLabel(form, "bottomLine2", 2);
        verticalLayout_2->addWidget(bottomLine2);

        const char* context = "ResultsPage";
        form->setWindowTitle(QCoreApplication::translate(context, "ResultsPage"));
        // A first text only; the page's constructor calls localize() at its end, which replaces it
        // with the translated title.
        sectionTitleLabel->setText(QCoreApplication::translate(context, "Results"));
    }

private:
    // The history: a list view drawn as the scrolling columns of the pages
    // look (white, a line on the right, their scroll bar), its rows drawn by
    // ResultsHistoryDelegate.
    static QListView* historyList(QWidget* parent)
    {
        auto* list = new QListView(parent);
        list->setObjectName(QStringLiteral("resultsHistoryScrollWidget"));
        list->setStyleSheet(QStringLiteral("QListView { background-color: #fff; border-style: solid; "
                                           "border-color: #ddd; border-width: 0px 1px 0px 0px; }\n") +
                            ::ScrollWidget::scrollBarStyle());
        list->setFrameShape(QFrame::NoFrame);
        // Without focus the list takes no keyboard input, so the user picks rows with the mouse.
        // The handling of presses in eventFilter() and onHistoryRowPressed() builds on that.
        list->setFocusPolicy(Qt::NoFocus);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A row's height follows the width: every resize lays the rows out again.
        list->setResizeMode(QListView::Adjust);
        list->setWordWrap(true);
        // The rows cover the list's right border line, as the rows of the
        // pages' scrolling columns cover theirs.
        list->setItemDelegate(new ResultsHistoryDelegate(list, 1));
        return list;
    }

    // Makes a coloured line out of a label without text: the equal height limits give its
    // thickness, and the name ties it to its colour in the form's style sheet.
    static QLabel* lineLabel(QWidget* parent, const char* name, int height)
    {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setMinimumSize(QSize(0, height));
        label->setMaximumSize(QSize(16777215, height));
        return label;
    }
};

} // namespace Ui

namespace QtUI {

ResultsPage::ResultsPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::ResultsPage), m_history(new SessionHistoryModel(this))
{
    ui->setupUi(this);
    ui->descriptionPanel->hide();
    ui->diagramPanel->hide();
    m_history->setBestResultsText(translate(QStringLiteral("BestResults")));
    // Must come before the connection below: setting a model gives the view a new selection model,
    // and a connection made to the earlier one would never report a row of the history.
    ui->resultsHistoryScrollWidget->setModel(m_history);
    // Each connection is checked by an assertion in debug builds. Release builds drop the
    // assertions, and Q_UNUSED at the end keeps the variable from raising a warning there.
    bool success = connect(ui->resultsHistoryScrollWidget->selectionModel(),
                           &QItemSelectionModel::currentChanged, this, &ResultsPage::onHistoryRowChanged);
    Q_ASSERT_X(success, "ResultsPage", "success");
    success = connect(ui->resultsHistoryScrollWidget, &QAbstractItemView::pressed, this,
                      &ResultsPage::onHistoryRowPressed);
    Q_ASSERT_X(success, "ResultsPage", "success");
    // A scroll area gets its mouse events through the viewport, so a filter on the list view
    // itself would not see the presses.
    ui->resultsHistoryScrollWidget->viewport()->installEventFilter(this);
    success = connect(ui->diagramPanel, &ResultDetailPage::closeClicked, this, &ResultsPage::resetPanels);
    Q_ASSERT_X(success, "ResultsPage", "success");
    success =
        connect(ui->descriptionPanel, &DescriptionWidget::closeClicked, this, &ResultsPage::resetPanels);
    Q_ASSERT_X(success, "ResultsPage", "success");
    success = connect(ui->resultsScrollWidget, &ItemScrollWidget::resultClicked, this,
                      &ResultsPage::onResultClicked);
    Q_ASSERT_X(success, "ResultsPage", "success");
    success = connect(ui->resultsScrollWidget, &ItemScrollWidget::descriptionClicked, this,
                      &ResultsPage::onDescriptionClicked);
    Q_ASSERT_X(success, "ResultsPage", "success");
    Q_UNUSED(success);
    localize();
}

// Defined here, where Ui::ResultsPage is complete; the header only declares it, and the unique_ptr
// needs the full type to delete it.
ResultsPage::~ResultsPage() = default;

void ResultsPage::setBenchmarkService(BenchmarkService* service)
{
    m_service = service;
}

void ResultsPage::setModel(ResultListModel* model)
{
    m_model = model;
    // The page and the list widget must share one model, because the indexes that clicks report
    // are handed to m_model->resultItem().
    ui->resultsScrollWidget->setModel(model);
}

void ResultsPage::updateLists(const ListUpdate& listUpdate)
{
    const int flags = listUpdate.flags();
    if (!(flags & (ListUpdate::SessionsChanged | ListUpdate::ResultsChanged)))
        return;
    // Only an update with the sessions bit carries the session list; the
    // rows are remade only when it differs from the one shown.
    if (flags & ListUpdate::SessionsChanged) {
        // localize() leaves this text alone, so after a language change the row is renamed by the
        // next update that carries sessions.
        m_history->setBestResultsText(translate(QStringLiteral("BestResults")));
        m_history->setSessions(listUpdate.sharedSessions());
    }
    // Runs after setSessions(), since new sessions reset the history model and the view loses its
    // current row; the row is then looked up in the new list. It also runs when only the results
    // changed.
    selectShownSession(listUpdate.selectedSession());
}

// Selects the row without asking the service for it again.
void ResultsPage::selectShownSession(int selectedSession)
{
    const QModelIndex row = m_history->index(SessionHistoryModel::rowOfSession(selectedSession));
    // index() gives an invalid index for a row outside the list; the selection then stays as it
    // is.
    if (!row.isValid())
        return;
    // setCurrentIndex() emits currentChanged before it returns, so the flag needs to be set only
    // around this call. Without it, each answer that moves the row would send the service a new
    // request.
    m_reselecting = true;
    ui->resultsHistoryScrollWidget->selectionModel()->setCurrentIndex(row,
                                                                      QItemSelectionModel::ClearAndSelect);
    m_reselecting = false;
}

void ResultsPage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabResults")));
    ui->descriptionPanel->localize();
    ui->diagramPanel->localize();
}

void ResultsPage::onHistoryRowChanged(const QModelIndex& current)
{
    if (m_reselecting)
        return;
    askFor(current);
    // Tells the pressed signal of the same press that the request is out. With row 1 shown, a
    // press on row 3 clears the flag, the selection change asks and sets it, and
    // onHistoryRowPressed() then does nothing. A press on row 1 changes no selection, so the flag
    // stays false and onHistoryRowPressed() asks.
    m_askedInPress = true;
}

// A press on the row shown already moves no selection; it asks again, as
// every choice of a row does.
void ResultsPage::onHistoryRowPressed(const QModelIndex& index)
{
    if (!m_askedInPress)
        askFor(index);
}

void ResultsPage::askFor(const QModelIndex& row)
{
    if (!m_model || !row.isValid())
        return;
    // Row 0 is the fixed best-results row; each later row carries the id of its session in
    // SessionIdRole.
    if (row.row() == 0)
        m_model->selectBestResults();
    else
        m_model->selectSession(row.data(SessionHistoryModel::SessionIdRole).toLongLong());
}

bool ResultsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The list view moves its selection within the press, before it reports
    // the press.
    if (event->type() == QEvent::MouseButtonPress && watched == ui->resultsHistoryScrollWidget->viewport())
        m_askedInPress = false;
    // The press is only noted, not consumed: the base class returns false, so the list view still
    // handles it and moves its selection.
    return QWidget::eventFilter(watched, event);
}

void ResultsPage::onResultClicked(const QModelIndex& modelIndex)
{
    // A cell without details ignores the click, and the panels stay as they are.
    if (!m_model || !modelIndex.data(BenchModel::HasDetailsRole).toBool())
        return;
    ui->diagramPanel->setResult(m_model->resultItem(modelIndex));
    showPanel(ui->diagramPanel);
}

void ResultsPage::onDescriptionClicked(const QModelIndex& modelIndex)
{
    // A second click on the same test closes its description. After a reset of the result list the
    // kept index is invalid, so the first click on a valid cell opens a description again, even
    // for the same test.
    if (modelIndex == m_descriptionIndex) {
        showPanel(ui->resultsHistoryScrollWidget);
        return;
    }
    DescriptionWidget* panel = ui->descriptionPanel;
    panel->setTitle(modelIndex.data(Qt::DisplayRole).toString());
    panel->setDescription(modelIndex.data(Qt::ToolTipRole).toString(), QStringList());
    const QString folder = m_service ? QString::fromStdString(m_service->config()->imagePath()) : QString();
    // The picture is named after the test id: folder "images" and id "abc" give
    // "images/abc_full.png".
    panel->setPicture(folder + QLatin1Char('/') + modelIndex.data(BenchModel::TestIdRole).toString() +
                      QStringLiteral("_full.png"));
    // showPanel() clears this index for every panel but the description, so it stays set just as
    // long as the description is the panel chosen.
    m_descriptionIndex = modelIndex;
    showPanel(panel);
}

void ResultsPage::resetPanels()
{
    showPanel(ui->resultsHistoryScrollWidget);
}

void ResultsPage::showEvent(QShowEvent* event)
{
    // Qt also sends a show event when a minimised window is restored, so an open description or
    // detail page is closed then too.
    QWidget::showEvent(event);
    resetPanels();
}

void ResultsPage::showPanel(QWidget* target)
{
    // The results panel contains the history and the result list. Hiding it whole gives the detail
    // page the full tab; with the description as target it stays, so the result list remains
    // beside the text and only the history gives way.
    ui->resultsPanel->setVisible(target != ui->diagramPanel);
    ui->resultsHistoryScrollWidget->hide();
    ui->descriptionPanel->hide();
    ui->diagramPanel->hide();
    target->show();
    // Forgetting the index here, and not in the callers, makes the next click on the same arrow
    // open the description again, whichever way it was closed.
    if (target != ui->descriptionPanel)
        m_descriptionIndex = QPersistentModelIndex();
}

} // namespace QtUI
