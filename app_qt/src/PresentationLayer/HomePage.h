#pragma once
// The main window's start page. In its overview mode it shows the logo, a
// large start button that runs every runnable test, a smaller button that
// opens the test selection, and the version line. The selection panel lists
// the device configurations, groups and tests of the test list model in an
// item scroll widget, with its own Close and Start buttons; the description
// panel, opened from a test row's arrow, shows the test's picture ("<image
// folder>/<test id>_full.png") and description in place of the control
// panel.
//
// The start and select buttons are round: children of their backdrop, each
// taking clicks only on its round face.
//
// Modes: overview (selection hidden; the start button runs all runnable
// tests) and selection (both start buttons run the selected tests), switched
// only by the select button and the selection's Close button; leaving the
// selection also closes the description. updateLists enables the start
// buttons from updates with bit 0x01 or 0x04 only: the selection's Start
// button when tests are selected, the large one likewise in selection mode
// and when tests are runnable in overview mode. Entering the selection
// enables the large button as the selection's one is; leaving it enables it.
//
// A test that must run alone, refused by the model, is confirmed in a modal
// box ("StabilityTestTitle", "StabilityTestBody", "OK", "Cancel"); accepting
// selects it through the model, rejecting leaves it unselected.
//
// The version line is "AppVersionCorporate" with the version in the offline
// edition, the bare version otherwise (the form text until a service is
// set and localize runs). The service and the model are not owned and
// outlive the page. GUI thread only.

#include "ServiceLayer/testexec/ListUpdate.h"

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class BenchmarkService;

namespace Ui {
class HomePage;
}

namespace QtUI {

class TestListModel;

class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    void setBenchmarkService(BenchmarkService* service);
    void setModel(TestListModel* model);
    void updateLists(const ListUpdate& listUpdate);

    // The high-resolution style sheet of the "start" or "select" button.
    static QString buttonStyleSheet(const QString& name);

public slots:
    void localize();
    void onRunAloneSelected(std::string testId);
    void onStartButtonClicked();
    void onTestSelectButtonClicked();
    void onDescriptionClicked(QModelIndex modelIndex);
    void onCloseDescription();

signals:
    void sendSelectedDeviceIndex(int index);
    // Declared; the start buttons call the service directly.
    void startButtonClicked();

private:
    bool selectionMode() const;

    std::unique_ptr<::Ui::HomePage> ui;
    BenchmarkService* m_benchmarkService = nullptr;
    TestListModel* m_model = nullptr;
    QModelIndex m_shownDescription;
};

} // namespace QtUI
