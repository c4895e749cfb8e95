/*
 * Looks a key up in the dictionary and fills its place markers one argument at a time.
 */
#include "Widgets/Text/Translate.h"

#include "Widgets/Text/Dictionary.h"

QString translate(const QString& key, const QStringList& arguments)
{
    QString text = Dictionary::instance()->get(key);
    for (const QString& argument : arguments) {
        // QString::arg logs a warning when it finds no marker, so surplus arguments stop here.
        if (!text.contains(QLatin1Char('%')))
            break;
        text = text.arg(argument);
    }
    return text;
}
