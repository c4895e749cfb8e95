#pragma once
// One device's row of the compare ranking: the device picture, the device
// name over a second line (its API), and on the right the score, the unit and
// the frames per second, over a flat bar from the left edge whose length is
// the score as a fraction of a reference score (the best of the list).
//
// A score above 0 shows as scoreText writes it ("0.890", "22.5", "2098"); a
// score not above 0 (-1 is "no result") shows the key "Results_NA", hides
// the unit and gives no bar; fps show only above 0, as "(60.1 FPS)". The bar
// follows setReferenceScore (and localize), not setScore alone. A reference
// that is not finite and above 0 gives no bar; the bar is at most the row's
// width. A null subtitle makes the row, for good, the user's own device: no
// second line, no open arrow, the colour of the yourBarColor property. Names
// and subtitles pass through translate (a key shows its text, a device name
// itself) and are shown as plain text.
//
// A left press arms the row and the next left release emits clicked() once,
// wherever it lands; other buttons do nothing. The colours are the dynamic
// properties barColor, yourBarColor and barBackgroundColor of the form. The
// picture is scaled to the icon's size times the device pixel ratio of the
// newest row, read and kept by DevicePictures: PNG alone, decoded once for
// every row that shows it. A picture too large for DevicePictures' bounds is
// not decoded: the form's default picture shows instead; one that cannot be
// read as PNG shows none. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class CompareWidget;
}

class CompareWidget : public QWidget {
    Q_OBJECT
public:
    explicit CompareWidget(QWidget* parent = nullptr);
    ~CompareWidget() override;

    // Constructs, then setScore, setReferenceScore, setTexts, setUnit,
    // setImage and localize. Owned by parent (by the caller without one).
    static CompareWidget* create(const QString& name, const QString& subtitle, double score,
                                 double referenceScore, double fps, const QString& unit,
                                 const QString& imagePath, QWidget* parent);

    void setScore(double score, double fps);
    void setReferenceScore(double referenceScore);
    void setTexts(const QString& name, const QString& subtitle);
    void setUnit(const QString& unit);
    void setImage(const QString& imagePath);

    QString name() const;
    QString subtitle() const;
    // Width of the painted bar for the row's current width.
    int barWidth() const;

public slots:
    void localize();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::CompareWidget> ui;
    QString m_name;
    QString m_subtitle;
    double m_score = -1.0;
    double m_referenceScore = 0.0;
    double m_fps = -1.0;
    QString m_unit;
    QString m_imagePath;
    double m_barRatio = 0.0;
    QString m_barColor;
    QString m_scoreText;
    bool m_armed = false;

    static double s_devicePixelRatio;
};
