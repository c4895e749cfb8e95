#pragma once
// Building blocks of the widgets', pages' and shell's forms: named layouts
// without spacing, fixed-size, aligned and one-pixel line labels, the
// horizontal and vertical spacers of the forms, and the two selection colours every
// selectable or checkable row carries as dynamic properties.

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QSpacerItem>
#include <QVariant>
#include <QWidget>

namespace formparts {

// A layout of class Box on widget (or free, for nesting, when widget is
// null) named name, spacing 0, with the given margins.
template <typename Box>
Box* box(QWidget* widget, const char* name, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    auto* layout = widget ? new Box(widget) : new Box();
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(0);
    layout->setContentsMargins(left, top, right, bottom);
    return layout;
}

inline QWidget* namedWidget(QWidget* parent, const char* name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A label of fixed size (22 x 22 unless told), empty.
inline QLabel* fixedLabel(QWidget* parent, const char* name, bool scaledContents, QSize size = QSize(22, 22))
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumSize(size);
    label->setMaximumSize(size);
    label->setScaledContents(scaledContents);
    return label;
}

// A one-pixel wide label drawn as a vertical line.
inline QLabel* lineLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumSize(QSize(1, 0));
    label->setMaximumSize(QSize(1, 16777215));
    return label;
}

// The forms' horizontal spacer: 40 x 20, Expanding x Minimum.
inline QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The dynamic properties selectColor "#f5fcee" and unselectColor "#fff".
inline void setSelectionColours(QWidget* form, const char* context)
{
    form->setProperty("selectColor", QVariant(QCoreApplication::translate(context, "#f5fcee")));
    form->setProperty("unselectColor", QVariant(QCoreApplication::translate(context, "#fff")));
}

// The forms' vertical spacer: 20 x 40, Minimum x Expanding.
inline QSpacerItem* verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// A label named name with the given alignment.
inline QLabel* alignedLabel(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment);
    return label;
}

// The score column of the compare and duel rows on panel's layout: a
// vertical spacer, the score label (at the bottom), the unit label (centred
// vertically), the fps label (at the top) and a second spacer, each label
// aligned horizontally by horizontal.
struct ScoreColumn {
    QLabel* score;
    QLabel* metric;
    QLabel* fps;
};

inline ScoreColumn scoreColumn(QWidget* panel, QBoxLayout* layout, Qt::Alignment horizontal,
                               const char* scoreName, const char* metricName, const char* fpsName)
{
    ScoreColumn column{alignedLabel(panel, scoreName, horizontal | Qt::AlignBottom),
                       alignedLabel(panel, metricName, horizontal | Qt::AlignVCenter),
                       alignedLabel(panel, fpsName, horizontal | Qt::AlignTop)};
    layout->addItem(verticalSpacer());
    layout->addWidget(column.score);
    layout->addWidget(column.metric);
    layout->addWidget(column.fps);
    layout->addItem(verticalSpacer());
    return column;
}

} // namespace formparts
