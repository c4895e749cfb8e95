#pragma once
// The table behind the results tab's result list: from every ListUpdate that
// carries shown results (bit ResultsChanged) it rebuilds its rows inside one
// model reset. Each group of result items (one test: a single item, or one
// per variant) gives
//   - a group-header row when the group's first item opens its test group:
//     a GroupAdapter, then one TextAdapter per item with its variant postfix;
//   - a test row: a DetailsAdapter (name, icon, description), then one
//     ResultAdapter per item (score or status text, tooltip).
// Empty groups give no row. While a stored session is shown, groups without
// any stored result are left out and the group mark moves to the next kept
// test. Updates without the bit leave the rows as they are.
//
// Texts are translated when a view reads them, so localize() (a data change
// over all rows) is enough after a language change. The model also passes
// the page's choice of a session or of the best results to the service.
// Without a service the icons are empty and the requests are dropped. GUI
// thread only.

#include "Widgets/BenchModel.h"

#include <tfw/listrecords.h>

#include <QtGlobal>

class BenchmarkService;
class ListUpdate;

namespace QtUI {

class ResultListModel : public BenchModel {
    Q_OBJECT
public:
    // Column 0 of a group-header row: the translated test group.
    class GroupAdapter : public Adapter {
    public:
        explicit GroupAdapter(const tfw::ResultItem& item);
        QVariant display() const override;
        QVariant type() const override;
        const tfw::ResultItem& item() const { return m_item; }

    private:
        tfw::ResultItem m_item;
    };

    // Column 0 of a test row: the translated test name, its icon from the
    // image folder and its description.
    class DetailsAdapter : public Adapter {
    public:
        DetailsAdapter(const tfw::ResultItem& item, const ResultListModel* model);
        QVariant display() const override;
        QVariant decoration() const override;
        QVariant toolTip() const override;
        QVariant type() const override;
        QVariant testId() const override;
        QVariant hasDetails() const override;
        bool isEnabled() const override;
        const tfw::ResultItem& item() const { return m_item; }

    private:
        tfw::ResultItem m_item;
        const ResultListModel* m_model;
    };

    // One stored result of a test row: its score text or status, and a
    // tooltip with the frame rate and the configuration.
    class ResultAdapter : public Adapter {
    public:
        explicit ResultAdapter(tfw::ResultItem item);
        QVariant display() const override;
        QVariant toolTip() const override;
        QVariant type() const override;
        QVariant testId() const override;
        QVariant hasDetails() const override;
        const tfw::ResultItem& item() const { return m_item; }

    private:
        tfw::ResultItem m_item;
    };

    explicit ResultListModel(QObject* parent = nullptr);
    ~ResultListModel() override;

    // Not owned; set once before the first update.
    void setBenchmarkService(BenchmarkService* service);
    BenchmarkService* benchmarkService() const { return m_service; }

    void selectSession(qint64 sessionId);
    void selectBestResults();

    void update(const ListUpdate& listUpdate);

    // The item held by the cell; an empty item for an invalid index, a cell
    // outside the rows or a cell that holds no result item.
    tfw::ResultItem resultItem(const QModelIndex& index) const;

private:
    BenchmarkService* m_service = nullptr;
};

} // namespace QtUI
