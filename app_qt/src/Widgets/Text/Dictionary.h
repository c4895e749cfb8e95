#pragma once
// The process-wide table of user-interface texts, one table per language,
// read from localisation files "strings_<language>.xml" (format in
// LocalizationParser.h). The application looks texts up through translate
// (Translate.h); views listen to languageChanged to translate themselves
// again.
//
// Loading a folder reads its English table first, then every other
// "strings*.xml" file in the order the folder lists them. A key that a
// language's table lacks shows in English (looked up in the English table,
// which no other table copies); a later load replaces the whole table of
// each language whose file it holds (English only gains and overrides
// entries). Texts are stored with their place markers rewritten for
// QString::arg: "%s" becomes "%1", "%1$s" "%1", "%2$s" "%2" and so on; "%%"
// stays.
//
// After every load the language is chosen from a locale name: "en" unless a
// table's code equals the name (with "_" read as "-") or contains its
// language part (the text before the first "-"), walking the codes in
// ascending order. So de_DE picks "de", pt_PT "pt-BR", zh_TW "zh" when
// "zh" exists.
//
// GUI thread only. instance() is the application's dictionary; tests may
// build their own.

#include "Widgets/Text/LocalizationParser.h"

#include <QMap>
#include <QObject>
#include <QString>

class Dictionary : public QObject {
    Q_OBJECT
public:
    // Empty: no tables, no language; get returns its key.
    Dictionary();
    ~Dictionary() override;

    // The process's dictionary, created on the first call and destroyed at
    // process exit.
    static Dictionary* instance();

    // Reads the folder's localisation files into the tables, then selects the
    // language from the system locale. A missing folder or file is skipped;
    // a file that is not a well-formed table logs a warning and leaves its
    // language's table as it was; entries longer than the parser's
    // kMaxEntryLength are dropped with one warning per file. At most
    // kMaxFiles files are read (the English file counts as one); the rest
    // are skipped with one warning naming the first of them. The files read
    // hold at most kMaxTotalBytes together: a file larger than what is left
    // of them is skipped with a warning, unread. The tables that one load
    // reads keep at most LocalizationLimits::kMaxLoadCharacters characters
    // of keys and texts together: a file that would pass what is left of
    // them is refused as a whole. A file holding a DTD or an entity
    // reference other than the predefined ones is refused too (nothing is
    // expanded). A refused file, or one whose reading fails in any other way
    // (memory included), leaves every table as it was, the compiled-in
    // English among them. Every warning names the file; nothing thrown while
    // loading leaves this function.
    void load(const QString& folder);

    // Replaces (or, for "en", extends) the table of a language with the
    // entries of one localisation file's text; a later duplicate key wins.
    // A text that does not read, or whose keys and texts pass maxCharacters
    // characters, changes no table. Returns the characters of keys and texts
    // kept (0 when refused). Warnings name source when it is not empty.
    qint64 parseFile(const QString& language, const QString& xmlText, const QString& source = QString(),
                     qint64 maxCharacters = LocalizationLimits::kMaxLoadCharacters);

    // Selects the language for a locale name such as "de_DE" (rules above)
    // and emits languageChanged. With no table at all it logs
    // "Empty dictionary", selects nothing and emits nothing.
    void setLanguage(const QString& localeName);

    // The selected language's text for key; the key itself when no language
    // is selected or the table lacks the key.
    QString get(const QString& key) const;

    // The selected language's code; empty before the first selection.
    QString language() const;

    // The entries that the tables hold together.
    int entryCount() const;

    // Localisation files one load reads, and their bytes together. The
    // compiled-in folder holds one file of 15,142 bytes, the shipped data
    // folder none.
    static constexpr int kMaxFiles = 64;
    static constexpr qint64 kMaxTotalBytes = 4 * 1024 * 1024;
    // Characters of the XML reader's message that a warning keeps: its
    // messages may quote up to 4 KiB of the file.
    static constexpr int kMaxReasonCharacters = 256;

signals:
    void languageChanged();

private:
    QMap<QString, QMap<QString, QString>> m_tables;
    QString m_language;
};
