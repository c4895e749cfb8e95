#pragma once
// One test of the duel view: the user's score, unit and fps on the left, the
// other device's on the right, and in the middle the test name over the test
// icon between two arrow labels that show who leads and by how much.
//
// Scores: -1 is "no result"; a score not above 0 shows the key "Results_NA";
// a score above 0 shows as scoreText writes it ("0.890", "22.5", "1235").
// Fps show only above 0, as "(60.1 FPS)". A side's unit label shows unless its score is -1.
//
// Indicator: hidden unless both scores are above 0. With c = larger /
// smaller - 1: below 5 % blue arrows on both sides without text; below 1 a
// lead such as "20.00%", else a factor such as "x2.50", on a green arrow at
// the left when the user's score is at least the other, else on a red arrow
// at the right, the behind side a blank arrow. The arrow pictures are the
// dynamic properties blueArrowLeft, blueArrowRight, redArrow, greenArrow and
// blankArrow of the form. The test name passes through translate. GUI thread
// only.

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class DuelWidget;
}

class DuelWidget : public QWidget {
    Q_OBJECT
public:
    explicit DuelWidget(QWidget* parent = nullptr);
    ~DuelWidget() override;

    // Constructs, then setTestName, setYourScore, setOtherScore, setUnit,
    // localize, and loads the icon (a path without a suffix tries the image
    // suffixes Qt reads); an icon that cannot be loaded stays empty.
    static DuelWidget* create(const QString& testName, const QString& iconPath, double yourScore,
                              double yourFps, double otherScore, double otherFps, const QString& unit,
                              QWidget* parent);

    void setTestName(const QString& testName);
    void setYourScore(double score, double fps);
    void setOtherScore(double score, double fps);
    void setUnit(const QString& unit);

public slots:
    void localize();

private:
    void setSide(QLabel* scoreLabel, QLabel* fpsLabel, double score, double fps);
    void updateMetricLabels();
    void updateIndicator();
    void showLeftIndicator(const QString& text);
    void showRightIndicator(const QString& text);
    void showEvenIndicator();
    void hideIndicator();
    void dressArrow(QLabel* label, const char* side, const char* property, const QString& text);

    std::unique_ptr<Ui::DuelWidget> ui;
    QString m_testName;
    double m_yourScore = -1.0;
    double m_otherScore = -1.0;
    double m_yourFps = -1.0;
    double m_otherFps = -1.0;
    double m_evenThreshold = 5.0;
    QString m_unit;
};
