#pragma once
// The compare tab: the user's best results as a test list on the left; for
// the chosen test, on the right, the pinned row of the user's own device over
// the ranking of other devices (best score first, every bar scaled to the
// best score) and a device-name filter under it. A click on a ranking row
// asks the service for that device's results and opens the duel view, a
// column of duel rows (one per test) beside the ranking in place of the test
// list. The duel column is at least as wide as its rows need beside its
// scroll bar (the ranking gives way), so no score or unit is cut off.
//
// updateLists acts on three parts of an update, in this order: 0x40 keeps the
// comparison (ranking and compared item); 0x10 rebuilds the test list and
// selects its first row, which requests that test's comparison; 0x10 or 0x80
// rebuilds the duel rows (so an open duel shows the user's new best scores);
// 0x40 then refills the pinned row and shows the first 25 ranking rows.
// Parts without their bit change nothing. Scrolling past 90 % of the ranking
// adds 25 more rows.
//
// Requests: choosing a test row, or a user edit of the filter (not text set
// by code), asks BenchmarkService::selectCompareTest with the current test's
// result id and the filter; a filter edit with no current test row (an empty
// test list) sends nothing. A ranking row's click asks selectDuelDevice with
// the row's API and device name. The pinned row sends nothing.
//
// Paths: a test icon is <image folder>/<result id>.png, a duel icon
// <image folder>/<test name with variant> (no suffix); a device picture is
// <synchronised folder>/image + the row's picture path with every "/devices"
// made "/device". A device picture path that leaves <synchronised
// folder>/image (through "..", or a symbolic link) loads nothing. Device
// names and APIs come from the downloaded database and are shown as plain
// text. GUI thread only.

#include "ServiceLayer/testexec/ListUpdate.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class BenchmarkService;
class CompareWidget;
class SelectableWidget;

namespace QtUI {

namespace Ui {
class ComparePage;
}

class ComparePage : public QWidget {
    Q_OBJECT
public:
    // Rows added per page of the ranking.
    static constexpr int kPageSize = 25;

    explicit ComparePage(QWidget* parent = nullptr);
    ~ComparePage() override;

    // Not owned; set once, before the first update reaches the page.
    void setBenchmarkService(BenchmarkService* service);
    void updateLists(const ListUpdate& update);

    // The picture a ranking row loads for a database picture path, or an
    // empty path when the result would lie outside syncRoot + "/image".
    static QString devicePicturePath(const QString& syncRoot, const QString& deviceImage);

public slots:
    void localize();
    void onDeviceClicked();
    void onTestItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onSearchFilter(const QString& filter);
    void onDuelCloseClicked();
    void onScrolled(double value);
    void onCompareScrollWidgetResized(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDuel();
    // Makes the duel column as wide as its rows need, so that no score or
    // unit is cut off.
    void fitDuelColumn();
    void hideDuel();
    void loadMoreResults();
    QString imagePath() const;

    std::unique_ptr<Ui::ComparePage> ui;
    BenchmarkService* m_service = nullptr;
    ListUpdate m_comparison;
    QString m_filter;
    CompareWidget* m_yourDevice = nullptr;
};

} // namespace QtUI
