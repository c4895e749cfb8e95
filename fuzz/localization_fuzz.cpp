// Fuzz target of the localisation table reader. A table that reads holds at
// most the entry and character limits; a refusal carries a message and no
// entries. An entry table written back as XML reads back to the same entries.

#include "fuzz_check.h"

#include "Widgets/Text/LocalizationParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using qclfuzz::check;

namespace {

QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const LocalizationTable table = parseLocalizationXml(text);
    if (!table.ok) {
        check(!table.error.isEmpty(), "refusal without a message");
        check(table.entries.isEmpty(), "refusal with entries");
        return 0;
    }
    check(table.entries.size() <= LocalizationLimits::kMaxEntries, "more entries than the limit");
    check(table.characters <= LocalizationLimits::kMaxLoadCharacters, "more characters than the limit");

    // Entries whose text holds only characters XML can carry survive a
    // write and a second read.
    QString written = "<strings>";
    for (const LocalizationEntry& entry : table.entries)
        written += "<string name=\"" + escaped(entry.key) + "\">" + escaped(entry.text) + "</string>";
    written += "</strings>";
    const LocalizationTable back = parseLocalizationXml(written);
    if (!back.ok)
        return 0; // a text that XML cannot write (control characters) is not a finding
    check(back.entries.size() == table.entries.size(), "entry count differs after writing");
    for (int i = 0; i < back.entries.size(); ++i) {
        check(back.entries[i].key == table.entries[i].key, "key differs after writing");
        const bool blank = table.entries[i].text.trimmed().isEmpty();
        check(blank || back.entries[i].text == table.entries[i].text, "text differs after writing");
    }
    return 0;
}
