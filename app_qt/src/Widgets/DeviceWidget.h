#pragma once
// The row of one device configuration in the selection list: a picture for
// the kind of configuration, the configuration's name (shown as typed, plain
// text), and on the right a radio button that chooses the configuration;
// while the row is not available a comment (a translated status key) stands
// in its place and the row is greyed.
//
// The user can only check a row: checking emits toggled(true) once; a click
// on the checked radio button checks it again at once and emits nothing.
// Rows are unchecked only by their owner through setCheckStyle(false), which
// never emits. A left click anywhere in the check part (press and release
// both inside it) clicks the radio button; other buttons are ignored.
//
// The device pixel ratio read at construction chooses the "retina_" pictures
// when above 1. The check part's colours come from the dynamic properties
// selectColor and unselectColor, read at every restyle. GUI thread only.

#include <QModelIndex>
#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class DeviceWidget;
}

class DeviceWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceWidget(QWidget* parent = nullptr);
    ~DeviceWidget() override;

    void setModelIndex(const QModelIndex& index);
    QModelIndex modelIndex() const;
    void setName(const std::string& name);
    void setComment(const std::string& key);
    // Picture by type, compared exactly: "ACC", "CPU", "dGPU", "iGPU", "mGPU"
    // and "CPU-iGPU"; any other type names no picture.
    void setConfigurationType(const std::string& type);
    void setCheckStyle(bool checked);
    void setAvailable(bool available);

    // The picture name setConfigurationType gives for a type at a device
    // pixel ratio ("retina_config_cpu.png"; ".png" alone for other types).
    static QString pictureForType(const std::string& type, double devicePixelRatio);

signals:
    void toggled(bool checked);

private slots:
    void onRadioButtonToggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect checkArea() const;

    std::unique_ptr<Ui::DeviceWidget> ui;
    QWidget* m_pressedPart = nullptr;
    double m_devicePixelRatio = 1.0;
    QModelIndex m_modelIndex;
};
