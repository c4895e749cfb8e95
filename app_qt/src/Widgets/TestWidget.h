#pragma once
// The row of one test: icon, name and a two-line description with an arrow
// (the description part), then either two check columns (onscreen and
// offscreen variant, each a check-box picture) or two result columns (a
// major and a minor text each). createForList gives a list row with the
// check columns; createForCompare a selectable row with the description part
// only. Title, description and incompatible text are message keys shown
// through translate; the title is elided to the title label's width, the
// description to 1.75 times the description label's width (about two wrapped
// lines), again at every resize and show. Result texts and the incompatible
// text are shown as typed (plain text).
//
// Clicks (left button only): a click counts when press and release land in
// the same area, the description part or one of the two columns of the
// shown panel (the one-pixel lines belong to none). A check column flips its
// state and emits toggled(its new state), then clicked(); a result column
// emits resultClicked(the model index's sibling in column 1 or 2); the
// description part emits descriptionClicked() and then, on a selectable row,
// selects it. Other buttons neither arm nor clear a press.
//
// A disabled row shows the incompatible text in place of the onscreen check
// picture, hides the offscreen column, and ignores setCheckStyle and
// setOffscreenCheckStyle; after re-enabling, the offscreen column stays
// hidden until setOffscreenCheckVisible(true). Colours and check pictures
// come from the dynamic properties selectColor, unselectColor, checkedPic
// and uncheckedPic, read at every restyle; the device pixel ratio read at
// construction chooses the "retina_" pictures when above 1. GUI thread only.

#include "Widgets/SelectableWidget.h"

#include <QIcon>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace Ui {
class TestWidget;
}

class TestWidget : public SelectableWidget {
    Q_OBJECT
public:
    TestWidget(const QString& titleKey, const QString& descriptionKey, const QStringList& arguments,
               QWidget* parent = nullptr);
    ~TestWidget() override;

    static TestWidget* createForList(const QString& titleKey, const QString& descriptionKey,
                                     const QStringList& arguments, QWidget* parent);
    static TestWidget* createForCompare(const QString& titleKey, const QString& descriptionKey,
                                        const QStringList& arguments, QWidget* parent);

    void setTitle(const QString& key);
    void setDescription(const QString& key);
    void setIncompatibleText(const QString& text);
    void setIcon(const QIcon& icon);
    void setCheckStyle(bool checked);
    void setOffscreenCheckStyle(bool checked);
    bool isOnscreenChecked() const;
    bool isOffscreenChecked() const;
    void setCheckPanelVisible(bool visible);
    void setResultPanelVisible(bool visible);
    void setOffscreenCheckVisible(bool visible);
    void setOffscreenResultVisible(bool visible);
    void setOnscreenResult(const QString& major, const QString& minor);
    void setOffscreenResult(const QString& major, const QString& minor);
    void setOnscreenArrowVisible(bool visible);
    void setOffscreenArrowVisible(bool visible);
    void setSelectable(bool selectable);
    void setModelIndex(const QModelIndex& index);
    QModelIndex modelIndex() const;
    void setTestId(const std::string& testId);
    std::string testId() const;
    void setItemIndex(int index);

signals:
    void toggled(bool checked);
    void clicked();
    void descriptionClicked();
    void resultClicked(QModelIndex index);

public slots:
    void localize();
    void clickCheckOnscreen();
    void clickCheckOffscreen();
    void clickResultOnscreen();
    void clickResultOffscreen();
    void clickDescription();

private slots:
    void onSelected();
    void onDeselected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Areas {
        QRect description;
        QRect onscreen;
        QRect offscreen;
    };
    Areas areas() const;
    void styleCheckColumn(QWidget* column, const QString& columnName, const QString& labelName, bool checked);
    void setResult(bool onscreen, const QString& major, const QString& minor);
    void setDescriptionColour(const char* property);

    std::unique_ptr<Ui::TestWidget> ui;
    std::string m_testId;
    bool m_onscreenChecked = true;
    bool m_offscreenChecked = true;
    QWidget* m_pressedPart = nullptr;
    QString m_titleKey;
    QString m_descriptionKey;
    QStringList m_descriptionArguments;
    QString m_incompatibleText;
    bool m_selectable = false;
    int m_itemIndex = -1;
    double m_devicePixelRatio = 1.0;
    QModelIndex m_modelIndex;
};
