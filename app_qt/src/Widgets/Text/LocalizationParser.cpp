/*
 * A single pull loop walks the tokens and builds one entry at a time: a start element at depth 2
 * resets it, character tokens extend it, and the matching end element adds it to the table or
 * counts it as dropped. Each refusal is raised on the reader itself, which ends the loop just as
 * malformed XML does, so both kinds of failure leave through the same exit that empties the table.
 */
#include "Widgets/Text/LocalizationParser.h"

#include <QXmlStreamReader>

LocalizationTable parseLocalizationXml(const QString& text, qint64 maxCharacters)
{
    LocalizationTable table;
    QXmlStreamReader reader(text);
    // With namespaces off, an element name with an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);

    int depth = 0; // 1 = document element, 2 = an entry
    LocalizationEntry entry;
    bool overlong = false; // the entry's key or text passed kMaxEntryLength
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth > LocalizationLimits::kMaxDepth) {
                // The break leaves only the switch; the raised error then makes atEnd() true,
                // which ends the loop.
                reader.raiseError(QStringLiteral("elements nested deeper than %1 levels")
                                      .arg(LocalizationLimits::kMaxDepth));
                break;
            }
            if (depth == 2) {
                // Dropped entries count too, so a table made of overlong entries still meets the
                // limit. With kMaxEntries entries finished, the next start element is refused.
                if (table.entries.size() + table.dropped >= LocalizationLimits::kMaxEntries) {
                    reader.raiseError(
                        QStringLiteral("more than %1 entries").arg(LocalizationLimits::kMaxEntries));
                    break;
                }
                entry = LocalizationEntry();
                const QXmlStreamAttributes attributes = reader.attributes();
                const QStringRef key = attributes.value(QStringLiteral("name"));
                // A key of exactly 16384 characters is kept and one of 16385 is not. The flag
                // holds until the next entry starts, so the text of a dropped entry is never
                // collected.
                overlong = key.size() > LocalizationLimits::kMaxEntryLength;
                if (!overlong)
                    entry.key = key.toString();
            }
            break;
        case QXmlStreamReader::EndElement:
            // Tested before depth goes down, so this is the end of the entry itself; an element
            // nested in it ends at depth 3 or more and adds nothing.
            if (depth == 2) {
                if (overlong) {
                    ++table.dropped;
                } else {
                    table.characters += entry.key.size() + entry.text.size();
                    // A total equal to maxCharacters is still accepted.
                    if (table.characters > maxCharacters) {
                        reader.raiseError(
                            QStringLiteral("keys and texts of more than %1 characters").arg(maxCharacters));
                        break;
                    }
                    table.entries.append(entry);
                }
            }
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // Reported before anything after it is read: no entity it
            // declares is ever expanded.
            reader.raiseError(QStringLiteral("a document type declaration (DTD) is not accepted"));
            break;
        case QXmlStreamReader::EntityReference:
            reader.raiseError(QStringLiteral("the entity reference &%1; is not accepted")
                                  .arg(reader.name().left(LocalizationLimits::kMaxQuotedName).toString()));
            break;
        case QXmlStreamReader::Characters:
            // Any depth from 2 on feeds the same entry, so an entry holding "x" and a nested
            // element holding "y" reads "xy".
            if (depth >= 2 && !overlong && (reader.isCDATA() || !reader.isWhitespace())) {
                // Checked before appending, so entry.text never grows past the limit however many
                // tokens the text arrives in.
                if (entry.text.size() + reader.text().size() > LocalizationLimits::kMaxEntryLength) {
                    overlong = true;
                    entry.text.clear();
                } else {
                    entry.text += reader.text();
                }
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        table.error = reader.errorString();
        // Entries read before the error are discarded as well: a caller gets a whole table or
        // none.
        table.entries.clear();
        table.dropped = 0;
        table.characters = 0;
        return table;
    }
    table.ok = true;
    return table;
}
