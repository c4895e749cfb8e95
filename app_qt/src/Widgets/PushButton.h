#pragma once
// A push button drawn entirely from pictures and a caption.
//
// Pictures and caption colour are read from the button's own style-sheet
// text at every paint, nothing cached:
//   caption colour   text between "color: " and the next ";"
//   pen width        text between "font-size: " and the next "px"
//   normal picture   text between the first "border-image: url(" and ")"
//   hover picture    the same, searched from the first "hover"
//   pressed picture  the same, searched from the first "pressed"
//   disabled         picture and caption colour searched from the first
//                    "disabled", when the text has it
// So the normal block comes first, and "hover", "pressed" and "disabled"
// appear nowhere before their own blocks. The picture shown: the disabled
// one while the button is disabled (the normal one without a disabled
// block), pressed while the pointer is over the button with a mouse button
// down, hover while it is over it otherwise, normal when it is not over it
// (leaving also forgets the press).
// The picture fills the whole button, aspect ratio ignored; the caption is
// centred both ways and wraps. Clicking, keys and enabling are QPushButton's.
// GUI thread only.

#include <QPushButton>

class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);

    // The picture the button shows in its present state, as its style sheet
    // names it (":/start_hover.png"); empty when the sheet names none.
    QString shownPicture() const;

    // The piece of text between start and end markers, searching for start
    // from the first occurrence of after (from the beginning when after is
    // empty). Untrimmed; meaningless when a marker is missing.
    static QString styleSheetPiece(const QString& styleSheet, const QString& after, const QString& start,
                                   const QString& end);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Disabled, with a "disabled" block in the style sheet: its picture and
    // caption colour are shown.
    bool showsDisabledBlock() const;

    bool m_pressed = false;
    bool m_hovered = false;
};
