#pragma once
// Draws the rows of a session history list view as ResultsHistoryItemWidget
// rows look: two of those rows, never shown, one selected and one not, draw
// every row in turn with the row's texts, so a list of any length holds no
// row widget and no style of its own per row.
//
// The model gives each row its major text (Qt::DisplayRole), its minor text
// (MinorRole) and the texts its major line may take (MajorSamplesRole: for
// the rows of sessions, dates in every month and on every weekday). A row is
// as high as a history row shows the widest of those samples with the row's
// minor text at the view's width, so its height costs no date formatting and
// is reused for every row with the same minor text until the width changes.
// GUI thread only.

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;
class ResultsHistoryItemWidget;

class ResultsHistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        MinorRole = Qt::UserRole + 1,
        MajorSamplesRole,
    };

    // The view whose viewport width the rows fill. With an overhang the rows
    // are that many pixels wider than the viewport, their right edge hidden
    // under the view's right border, as rows lie in a column whose border
    // they cover.
    explicit ResultsHistoryDelegate(QAbstractItemView* view, int rightOverhang = 0);
    ~ResultsHistoryDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString widestSample(const QStringList& samples) const;

    QPointer<QAbstractItemView> m_view;
    int m_overhang;
    std::unique_ptr<ResultsHistoryItemWidget> m_row;
    std::unique_ptr<ResultsHistoryItemWidget> m_selectedRow;
    // Row heights by widest major sample and minor text, at m_width.
    mutable QHash<QString, int> m_heights;
    mutable int m_width = -1;
    // The widest of a list of samples, by the list's first sample.
    mutable QHash<QString, QString> m_widest;
};
