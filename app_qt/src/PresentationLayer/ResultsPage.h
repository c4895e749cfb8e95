#pragma once
// The results tab. On the left the session history: a bold "Best results" row
// and one bold row per stored session (its start time in the system locale's
// long format, its configuration); beside it the result list of the chosen
// session or of the best results (an ItemScrollWidget over the result list
// model). Choosing a history row asks the service, through the model, for
// that session or the best results; the answering ListUpdate refills the
// history and reselects the shown session without asking again.
//
// Panels: the history view (history and result list), the description view
// (a test's description in place of the history; the same arrow again closes
// it, another arrow replaces its contents) and the detail view (a result's
// detail page across the whole tab). Either panel's Close button, and every
// showing of the tab, return to the history view.
//
// An update with the sessions bit refills the history; one with only the
// shown-results bit carries no sessions and only reselects the history's row.
// The model and the service are set once, before the page is used. GUI
// thread only.

#include "ServiceLayer/testexec/ListUpdate.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>

class BenchmarkService;
class ResultsHistoryItemWidget;
class SelectableWidget;

namespace Ui {
class ResultsPage;
}

namespace QtUI {

class ResultListModel;

class ResultsPage : public QWidget {
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);
    ~ResultsPage() override;

    void setBenchmarkService(BenchmarkService* service);
    void setModel(ResultListModel* model);
    void updateLists(const ListUpdate& listUpdate);

public slots:
    void localize();
    void onResultListCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onResultClicked(const QModelIndex& modelIndex);
    void onDescriptionClicked(const QModelIndex& modelIndex);
    void resetPanels();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPanel(QWidget* target);
    void selectShownSession(int selectedSession);

    std::unique_ptr<::Ui::ResultsPage> ui;
    BenchmarkService* m_service = nullptr;
    ResultsHistoryItemWidget* m_bestResultsRow = nullptr;
    ResultListModel* m_model = nullptr;
    QPersistentModelIndex m_descriptionIndex;
};

} // namespace QtUI
