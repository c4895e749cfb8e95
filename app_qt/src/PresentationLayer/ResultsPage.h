#pragma once
// The results tab. On the left the session history: a list view over the
// sessions (SessionHistoryModel), a bold "Best results" row and one bold row
// per stored session (its start time in the system locale's long format, its
// configuration), drawn by ResultsHistoryDelegate as history rows look, so
// that only the rows in view cost anything; beside it the result list of the
// chosen session or of the best results (an ItemScrollWidget over the result
// list model). Choosing a history row asks the service, through the model,
// for that session or the best results; the answering ListUpdate reselects
// the shown session's row without asking again.
//
// Panels: the history view (history and result list), the description view
// (a test's description in place of the history; the same arrow again closes
// it, another arrow replaces its contents) and the detail view (a result's
// detail page across the whole tab). Either panel's Close button, and every
// showing of the tab, return to the history view.
//
// An update with the sessions bit hands its sessions to the history model,
// which remakes its rows only when they changed (a run stored, the history
// cleared), not for the same sessions that answer every selection; one with
// only the shown-results bit carries no sessions and only reselects the
// history's row. The model and the service are set once, before the page is
// used. GUI thread only.

#include "ServiceLayer/testexec/ListUpdate.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>

class BenchmarkService;
class SessionHistoryModel;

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
    // A history row chosen by the user: the service is asked for its session
    // or for the best results.
    void onHistoryRowChanged(const QModelIndex& current);
    void onHistoryRowPressed(const QModelIndex& index);
    void onResultClicked(const QModelIndex& modelIndex);
    void onDescriptionClicked(const QModelIndex& modelIndex);
    void resetPanels();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPanel(QWidget* target);
    void selectShownSession(int selectedSession);
    void askFor(const QModelIndex& row);

    std::unique_ptr<::Ui::ResultsPage> ui;
    BenchmarkService* m_service = nullptr;
    SessionHistoryModel* m_history;
    // Set while an update moves the selection, which asks for nothing.
    bool m_reselecting = false;
    // Whether the press under way has asked for its row already.
    bool m_askedInPress = false;
    ResultListModel* m_model = nullptr;
    QPersistentModelIndex m_descriptionIndex;
};

} // namespace QtUI
