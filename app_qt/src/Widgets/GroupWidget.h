#pragma once
// The header row of a group of tests: a green bar with the group's name and,
// optionally, a check-box picture that selects or deselects the whole group;
// on the right, optionally, the captions "Onscreen" and "Offscreen" above the
// test rows' two columns. Texts are message keys shown through translate.
//
// A left press anywhere on the row followed by its release, wherever the
// release lands, is a click: while the check picture is visible it flips the
// checked state and emits toggled(new state); clicked() is emitted last in
// every case. Other buttons are ignored and do not disturb a pending press.
// setChecked and setCheckState never emit; a partly checked group shows the
// mixed picture and is unchecked for a click, which checks it. The device
// pixel ratio read at construction
// chooses the "retina_" pictures when above 1. GUI thread only.

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class GroupWidget;
}

class GroupWidget : public QWidget {
    Q_OBJECT
public:
    explicit GroupWidget(const QString& nameKey, QWidget* parent = nullptr);
    ~GroupWidget() override;

    static GroupWidget* create(const QString& nameKey, QWidget* parent, bool captionsShown, bool checkShown);

    void setOnOffscreenVisible(bool visible);
    void setCheckVisible(bool visible);
    void setChecked(bool checked);
    void setCheckState(Qt::CheckState state);
    bool isChecked() const;
    void setModelIndex(const QModelIndex& index);
    QModelIndex modelIndex() const;

signals:
    void toggled(bool checked);
    void clicked();

public slots:
    void localize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::GroupWidget> ui;
    bool m_checked = true;
    bool m_pressed = false;
    QString m_nameKey;
    double m_devicePixelRatio = 1.0;
    QModelIndex m_modelIndex;
};
