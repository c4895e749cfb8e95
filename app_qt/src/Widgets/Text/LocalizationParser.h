#pragma once
// Reads one localisation table from its XML text. Pure: text in, entries or
// an error out; the caller reads the file.
//
// Format: the document element has any name; each of its child elements is
// one entry. The entry's attribute "name" is its key (empty when the
// attribute is missing); its text is the text content of the element, i.e.
// the text of everything inside it concatenated in document order. Text that
// is only white space between elements is not part of it (CDATA sections
// always are). Entries are listed in document order, duplicates included;
// the caller decides which wins. Place markers are left as they are.
//
// The text may come from the synchronised data folder: elements nested
// deeper than kMaxDepth, tables of more than kMaxEntries entries and tables
// whose kept keys and texts hold more than the caller's maxCharacters
// characters together are refused with an error, so no input drives
// unbounded work. An entry whose key or text is longer than kMaxEntryLength
// characters is left out (and counted in dropped); the rest of the table
// still reads.
//
// No entity is ever expanded: a document type declaration (DTD), which is
// the only place an entity can be declared, is refused before the reader
// goes past it, and so is any entity reference it reports. The five
// predefined entities (&lt; &gt; &amp; &apos; &quot;) and character
// references (&#233; &#xE9;) read as the characters they stand for.

#include <QString>
#include <QVector>

struct LocalizationEntry {
    QString key;
    QString text;
};

struct LocalizationTable {
    // False when the text is not a well-formed table; error then holds the
    // reader's message and entries is empty.
    bool ok = false;
    QString error;
    QVector<LocalizationEntry> entries;
    // Entries left out for their length.
    int dropped = 0;
    // Characters of the kept entries' keys and texts together.
    qint64 characters = 0;
};

namespace LocalizationLimits {
constexpr int kMaxDepth = 32;
constexpr int kMaxEntries = 100000;
// Characters of an entry's key and of its text. The shipped English table's
// longest text has 1131 characters (the licence), its longest key 31.
constexpr int kMaxEntryLength = 16384;
// Characters of the keys and texts that one dictionary load keeps, all its
// files together (Dictionary::load passes what is left of them). The shipped
// English table keeps 9,558.
constexpr qint64 kMaxLoadCharacters = 1024 * 1024;
// Characters of a refused entity's name that the error quotes.
constexpr int kMaxQuotedName = 64;
} // namespace LocalizationLimits

// Refuses a table whose kept keys and texts pass maxCharacters characters.
LocalizationTable parseLocalizationXml(const QString& text,
                                       qint64 maxCharacters = LocalizationLimits::kMaxLoadCharacters);
