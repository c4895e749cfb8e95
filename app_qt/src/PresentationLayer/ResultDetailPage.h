#pragma once
// The panel of the results tab that shows one stored result: a green bar with
// the title and a Close button, the result's translated name, its score line,
// the configuration it ran on, the notes of its result group (flags) and one
// ChartWidget per chart of the group, stacked in the chart area.
//
// setResult replaces every text and every chart widget. The score line shows
// the score as scoreText writes it and the unit, for the unit "Frames" also
// the frame rate (six significant digits), and "*" when the group has flags; unit and
// configuration name are escaped, so that they show as typed inside the
// rich-text lines. The flags line ("*: " and each translated flag followed by
// a blank) is hidden for a group without flags. localize() translates only
// the bar's title and the Close caption; name and flags follow the language
// at the next setResult. GUI thread only.

#include <tfw/listrecords.h>

#include <QWidget>

#include <memory>

namespace Ui {
class ResultDetailPage;
}

class ResultDetailPage : public QWidget {
    Q_OBJECT
public:
    explicit ResultDetailPage(QWidget* parent = nullptr);
    ~ResultDetailPage() override;

    void setResult(const tfw::ResultItem& item);

signals:
    void closeClicked();

public slots:
    void localize();

private:
    std::unique_ptr<Ui::ResultDetailPage> ui;
};
