#pragma once
// The application's modal boxes and their two helpers. GUI thread only.
//
// showMessageBox shows a modal box of its own (never a child of parent, which
// is not used) styled by ":/QMessageBox.css": the window title is the
// translation of titleKey; the text is either a message key, which shows its
// translation, or a ready text (a server message, an error text), which shows
// exactly as typed: it is HTML-escaped (line breaks kept) before its web
// addresses become links. The accept button ("acceptButton") shows the
// translation of acceptKey; a reject button ("rejectButton") is added unless
// rejectKey is a null string (an empty one still adds it). The box stays on
// top while it runs. Returns true only when the accept button ended the box;
// closing the box counts as its escape button: the reject button when there
// is one (false), else the only button (true).
//
// showPlainTextBox shows a text from outside that must never be read as
// markup (a server message) in the same box with one button: the text is
// neither looked up nor linked, and the box's text format is Qt::PlainText,
// so that tags, entities and addresses show exactly as sent (selectable, to
// be copied). Returns as the one-button showMessageBox.
//
// linkifyUrls wraps every "http://" or "https://" address, which runs up to
// the next white space (any of Unicode's, a closing full stop included), in
// <A href="address">address</A>; the text between addresses is unchanged.
//
// setStayOnTop sets or clears Qt::WindowStaysOnTopHint through
// QWidget::setWindowFlags, and nothing else (a visible widget is hidden by
// that call until its owner shows it again).

#include <QMessageBox>
#include <QString>

class QWidget;

bool showMessageBox(const QString& titleKey, const QString& text, const QString& acceptKey,
                    const QString& rejectKey, QWidget* parent = nullptr,
                    QMessageBox::Icon icon = QMessageBox::NoIcon);

// The one-button form: no reject button.
bool showMessageBox(const QString& titleKey, const QString& text, const QString& buttonKey,
                    QWidget* parent = nullptr, QMessageBox::Icon icon = QMessageBox::NoIcon);

bool showPlainTextBox(const QString& titleKey, const QString& text, const QString& buttonKey);

QString linkifyUrls(const QString& text);

void setStayOnTop(QWidget* widget, bool onTop);
