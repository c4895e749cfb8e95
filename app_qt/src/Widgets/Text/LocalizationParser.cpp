#include "Widgets/Text/LocalizationParser.h"

#include <QXmlStreamReader>

LocalizationTable parseLocalizationXml(const QString& text)
{
    LocalizationTable table;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);

    int depth = 0; // 1 = document element, 2 = an entry
    LocalizationEntry entry;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth > LocalizationLimits::kMaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1 levels")
                                      .arg(LocalizationLimits::kMaxDepth));
                break;
            }
            if (depth == 2) {
                if (table.entries.size() >= LocalizationLimits::kMaxEntries) {
                    reader.raiseError(
                        QStringLiteral("more than %1 entries").arg(LocalizationLimits::kMaxEntries));
                    break;
                }
                entry = LocalizationEntry();
                entry.key = reader.attributes().value(QStringLiteral("name")).toString();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2)
                table.entries.append(entry);
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth >= 2 && (reader.isCDATA() || !reader.isWhitespace()))
                entry.text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        table.error = reader.errorString();
        table.entries.clear();
        return table;
    }
    table.ok = true;
    return table;
}
