#pragma once
// One key/value row of the system-information detail list: a white row with
// the key on the left and the value on the right, split by a thin line. Both
// texts are shown exactly as given, as plain text (they come from drivers and
// files, never markup) and untranslated. The value wraps, the key does not.
// The key and value columns share the width 2 to 1 until setStretch changes
// it. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class InfoDetailWidget;
}

class InfoDetailWidget : public QWidget {
    Q_OBJECT
public:
    explicit InfoDetailWidget(QWidget* parent = nullptr);
    ~InfoDetailWidget() override;

    // A new row owned by parent, showing key and value.
    static InfoDetailWidget* create(const QString& key, const QString& value, QWidget* parent);

    void setKey(const QString& key);
    void setValue(const QString& value);
    // The stretch factors of the key and the value column (the line keeps 0).
    void setStretch(int keyStretch, int valueStretch);

private:
    std::unique_ptr<Ui::InfoDetailWidget> ui;
};
