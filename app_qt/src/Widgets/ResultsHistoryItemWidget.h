#pragma once
// One selectable row of the session history: a major text and an optional
// minor one beneath it, each wrapped at word boundaries; the row is 44
// pixels high, or higher when its texts need more lines at its width (its
// height follows its width). An empty minor text hides the minor line and
// centres the major one vertically. Both show their text as typed (plain
// text: a "<" in a configuration name cannot turn the label into rich text).
// The arrow picture is never shown.
//
// Selecting and deselecting (SelectableWidget) colour the row with the text
// of its dynamic property selectColor ("#f5fcee") or unselectColor ("#fff"),
// read at each change; a new row has no colour of its own. GUI thread only.

#include "Widgets/SelectableWidget.h"

#include <QFont>
#include <QString>

#include <memory>

namespace Ui {
class ResultsHistoryItemWidget;
}

class ResultsHistoryItemWidget : public SelectableWidget {
    Q_OBJECT
public:
    ResultsHistoryItemWidget(const QString& major, const QString& minor, QWidget* parent = nullptr);
    ~ResultsHistoryItemWidget() override;

    // Shows these texts as the constructor does, hiding or showing the minor
    // line: one row can draw the rows of a whole list in turn.
    void setTexts(const QString& major, const QString& minor);
    void setBold(bool bold);
    // The major line's font as its style makes it.
    QFont majorFont();

private slots:
    void onSelected();
    void onDeselected();

private:
    void setContainerColour(const char* property);

    std::unique_ptr<Ui::ResultsHistoryItemWidget> ui;
};
