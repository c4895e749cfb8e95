#pragma once
// The text to show for a message key: the dictionary's text in the selected
// language (the key itself when the dictionary lacks it), with the arguments
// filled in. Each argument in turn fills every occurrence of the
// lowest-numbered place marker still in the text (QString::arg), until the
// text holds no "%": surplus arguments are ignored, and an argument that
// itself holds a marker such as "%2" can be filled by a later one.
//
// GUI thread only (it reads Dictionary::instance()).

#include <QString>
#include <QStringList>

QString translate(const QString& key, const QStringList& arguments = QStringList());
