#pragma once
// The side panel that describes one test: a green title bar with the test's
// name and a Close button, and below it, scrolling vertically, the test's
// picture (at most 360 x 211, centred; ":/logo.png" until one is set) and its
// description text, which wraps.
//
// Texts are message keys shown through translate. setTitle and
// setDescription keep their key (and arguments); localize() translates only
// the Close caption again, so title and description stay in the language in
// which they were set until they are set again. Each setter replaces only its
// own part. GUI thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class DescriptionWidget;
}

class DescriptionWidget : public QWidget {
    Q_OBJECT
public:
    explicit DescriptionWidget(QWidget* parent = nullptr);
    ~DescriptionWidget() override;

    void setTitle(const QString& key);
    void setDescription(const QString& key, const QStringList& arguments = QStringList());
    // Draws the file at path as the picture label's border image.
    void setPicture(const QString& path);

signals:
    void closeClicked();

public slots:
    void localize();

private:
    std::unique_ptr<Ui::DescriptionWidget> ui;
    QString m_titleKey;
    QString m_descriptionKey;
    QStringList m_descriptionArguments;
};
