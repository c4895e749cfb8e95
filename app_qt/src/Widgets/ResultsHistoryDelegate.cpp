/*
 * Draws and measures list rows with two reusable row widgets. The view asks sizeHint for a height,
 * which comes from m_heights or is measured once on m_row, and then calls paint, which fills the
 * selected or the plain widget with the row's texts and renders it at the row's place. Both paths
 * overwrite the texts of the shared widgets, so nothing may rely on what a widget held before.
 */
#include "Widgets/ResultsHistoryDelegate.h"

#include "Widgets/ResultsHistoryItemWidget.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>

namespace {

// The height a history row needs for these texts at that width.
int rowHeight(ResultsHistoryItemWidget& row, const QString& major, const QString& minor, int width)
{
    // The order matters: the texts decide the wrapping, polishing applies the style sheet's fonts,
    // and only then can the layout give a true height.
    row.setTexts(major, minor);
    row.ensurePolished();
    row.layout()->activate();
    // The larger value wins: a needed height of 61 beats the minimum of 44, while a needed height
    // of 38 still gives 44.
    return std::max(row.minimumHeight(), row.heightForWidth(width));
}

} // namespace

ResultsHistoryDelegate::ResultsHistoryDelegate(QAbstractItemView* view, int rightOverhang)
    : QStyledItemDelegate(view), m_view(view), m_overhang(rightOverhang),
      m_row(new ResultsHistoryItemWidget(QString(), QString())),
      m_selectedRow(new ResultsHistoryItemWidget(QString(), QString()))
{
    for (ResultsHistoryItemWidget* row : {m_row.get(), m_selectedRow.get()}) {
        row->setAttribute(Qt::WA_DontShowOnScreen);
        row->setBold(true);
    }
    // A new row has no colour until one of its selection signals fires, so both widgets are put
    // into their state explicitly.
    m_row->deselect();
    m_selectedRow->select();
}

// Defined here because unique_ptr needs the complete ResultsHistoryItemWidget type to delete the
// two rows.
ResultsHistoryDelegate::~ResultsHistoryDelegate() = default;

void ResultsHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    ResultsHistoryItemWidget& row = option.state & QStyle::State_Selected ? *m_selectedRow : *m_row;
    row.setTexts(index.data(Qt::DisplayRole).toString(), index.data(MinorRole).toString());
    row.resize(option.rect.width() + m_overhang, option.rect.height());
    // The widget is not shown, so its layout is run by hand after the resize; otherwise the
    // children would keep their places from the row drawn before.
    row.layout()->activate();
    painter->save();
    painter->translate(option.rect.topLeft());
    row.render(painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    painter->restore();
}

QSize ResultsHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    // Wrapping depends on the width, so heights measured at another width are all dropped.
    if (width != m_width) {
        m_heights.clear();
        m_width = width;
    }
    const QStringList samples = index.data(MajorSamplesRole).toStringList();
    const QString major = samples.isEmpty() ? index.data(Qt::DisplayRole).toString() : widestSample(samples);
    const QString minor = index.data(MinorRole).toString();
    // The line break keeps the pair "ab", "c" apart from the pair "a", "bc".
    const QString key = major + QLatin1Char('\n') + minor;
    auto found = m_heights.constFind(key);
    if (found == m_heights.constEnd())
        found = m_heights.insert(key, rowHeight(*m_row, major, minor, width + m_overhang));
    return QSize(width, found.value());
}

QString ResultsHistoryDelegate::widestSample(const QStringList& samples) const
{
    // The list must not be empty, which sizeHint checks. Lists with the same first sample share
    // one answer, so that sample has to identify the whole list.
    auto found = m_widest.constFind(samples.first());
    if (found != m_widest.constEnd())
        return found.value();
    const QFontMetrics metrics(m_row->majorFont());
    QString widest;
    // Starting at -1 lets even a sample of width 0 be taken; among equally wide samples the first
    // one stays.
    int widestAdvance = -1;
    for (const QString& sample : samples) {
        const int advance = metrics.horizontalAdvance(sample);
        if (advance > widestAdvance) {
            widest = sample;
            widestAdvance = advance;
        }
    }
    return m_widest.insert(samples.first(), widest).value();
}
