#pragma once
// A vertically scrolling column of widgets that stack from the top.
//
// addWidget puts a widget after the last one and before a trailing expanding
// spacer, which absorbs all free height; the widget becomes a child of the
// scroll area's contents and is owned by this widget, which deletes it in
// clear and on destruction. widgetAt gives the index-th added widget, or null
// for an index that is not a row (negative, or at or past count()).
//
// scrolled carries the vertical scroll bar's value divided by its maximum (0
// at the top, 1 at the bottom; with a maximum of 0 the quotient is not a
// number, and nothing is rounded or clamped); resized carries the widget's
// new size. GUI thread only.

#include <QList>
#include <QSize>
#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;
class QSpacerItem;

namespace Ui {
class ScrollWidget;
}

class ScrollWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScrollWidget(QWidget* parent = nullptr);
    ~ScrollWidget() override;

    void addWidget(QWidget* widget);
    void clear();
    int count() const;
    QWidget* widgetAt(int index) const;

    // The form's scroll area ("scrollArea").
    QScrollArea* scrollArea() const;

    // The style of the column's vertical scroll bar, for other scrolling
    // views that look alike.
    static QString scrollBarStyle();

signals:
    void scrolled(double value);
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onSliderValueChanged(int value);

private:
    std::unique_ptr<Ui::ScrollWidget> ui;
    QVBoxLayout* m_rows = nullptr;
    QList<QWidget*> m_widgets;
    int m_count = 0;
};
