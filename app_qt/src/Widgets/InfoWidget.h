#pragma once
// One section of the system-information page: an icon and a heading on the
// left, a thin divider, and on the right a major and a minor line with an
// open arrow.
//
// The section name picks the icon (an exact, case-sensitive lookup; an
// unknown name leaves the icon blank). Heading, major and minor lines are
// message keys shown through translate, as plain text: the lines come from
// drivers and files. A line whose text is empty at construction is hidden
// and stays hidden whatever text it is given later; with both lines empty an
// empty area takes their place. The arrow starts hidden. Icon and arrow use
// the "retina_" pictures when the device pixel ratio at construction is
// above 1.
//
// Click rule: a left press inside the info panel (right of the icon panel and
// the divider, edges included) arms the section; the next left release
// disarms it and, when it lies inside the panel too, runs click(), which
// emits clicked() only while the arrow is visible. Presses and releases of
// every button stay with the section and never reach its parent; other
// buttons change nothing. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class InfoWidget;
}

class InfoWidget : public QWidget {
    Q_OBJECT
public:
    InfoWidget(const QString& name, const QString& title, const QString& majorText, const QString& minorText,
               QWidget* parent = nullptr);
    ~InfoWidget() override;

    // The icon file of a section name ("OS" -> "windows.png"), empty when the
    // name is not a known section.
    static QString iconFile(const QString& name);

    QString name() const;
    void setMajorText(const QString& text);
    QString majorText() const;
    void setMinorText(const QString& text);
    QString minorText() const;
    void setArrowVisible(bool visible);
    // True only while the arrow and all its ancestors are shown.
    bool isArrowVisible() const;

signals:
    void clicked();

public slots:
    void localize();
    void click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool inClickArea(const QPoint& position) const;

    std::unique_ptr<Ui::InfoWidget> ui;
    QWidget* m_pressedArea = nullptr;
    QString m_name;
    QString m_title;
    QString m_majorText;
    QString m_minorText;
};
