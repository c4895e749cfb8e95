/*
 * Fills one map of keys to texts per language and answers lookups from the selected map, with
 * English as the fallback. load gathers the paths, reads the files against byte and character
 * budgets that all of them share, and passes each text to parseFile, which builds a finished table
 * before storing it. load then ends in setLanguage, which chooses m_language and tells the views.
 * Until that choice is made get returns keys unchanged, even if parseFile has already filled
 * tables.
 */
#include "Widgets/Text/Dictionary.h"

#include "Widgets/Text/LocalizationParser.h"
#include "Widgets/Text/PresentationResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <exception>

#include <zo/format.h>
#include <zo/log.h>

namespace {

const QString kEnglish = QStringLiteral("en");

void warn(const std::string& text)
{
    zo::log::Logger::log(zo::log::kWarning, text);
}

// "strings_de.xml" -> "de"; "strings.xml" -> "strings".
QString languageOfFile(const QString& fileName)
{
    QString language = fileName;
    language.remove(QStringLiteral("strings_"));
    language.remove(QStringLiteral(".xml"));
    return language;
}

// Numbered markers lose only their "$s", so "%1$s of %2$s" becomes "%1 of %2". Each plain "%s"
// becomes "%1", so two of them in one text take the same argument.
QString withArgMarkers(QString text)
{
    text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    text.remove(QStringLiteral("$s"));
    return text;
}

} // namespace

Dictionary::Dictionary() = default;

Dictionary::~Dictionary() = default;

Dictionary* Dictionary::instance()
{
    // Its first load is usually the compiled-in ":/localization".
    initPresentationResources();
    static Dictionary dictionary;
    return &dictionary;
}

void Dictionary::load(const QString& folder)
{
    const QString english = QStringLiteral("strings_en.xml");
    // English goes in without a check that it exists, and first, so that neither the file limit
    // nor the budgets can be used up by other languages before it.
    QStringList paths{folder + QLatin1Char('/') + english};
    const QFileInfoList listed =
        QDir(folder).entryInfoList({QStringLiteral("strings*.xml")}, QDir::Files, QDir::NoSort);
    for (const QFileInfo& info : listed)
        if (info.fileName() != english) // read first already
            paths.append(info.filePath());

    if (paths.size() > kMaxFiles)
        warn(zo::format::str("Too many localization files: the first %d read, %d skipped from %s", kMaxFiles,
                             paths.size() - kMaxFiles, paths[kMaxFiles].toStdString()));
    paths = paths.mid(0, kMaxFiles);

    qint64 bytesLeft = kMaxTotalBytes;
    qint64 charactersLeft = LocalizationLimits::kMaxLoadCharacters;
    // Captures by reference, so each warning reports what is left at that moment.
    const auto tooLarge = [&bytesLeft](const QString& path) {
        warn(zo::format::str("Localization file larger than the %d bytes left of the files' %d, skipped: %s",
                             bytesLeft, kMaxTotalBytes, path.toStdString()));
    };
    for (const QString& path : paths) {
        try {
            const QFileInfo info(path);
            if (!info.isFile())
                continue;
            if (info.size() > bytesLeft) {
                tooLarge(path);
                // Moves on rather than stopping, since a smaller file later in the list may still
                // fit.
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            // The file may have grown since it was measured.
            const QByteArray bytes = file.read(bytesLeft + 1);
            if (bytes.size() > bytesLeft) {
                tooLarge(path);
                continue;
            }
            // Charged before parsing, so a file that parseFile refuses still uses up bytes, though
            // no characters.
            bytesLeft -= bytes.size();
            charactersLeft -=
                parseFile(languageOfFile(info.fileName()), QString::fromUtf8(bytes), path, charactersLeft);
        } catch (const std::exception& error) {
            // Memory above all: the tables stay as they were.
            warn(zo::format::str("Localization file not loaded (%s), skipped: %s", error.what(),
                                 path.toStdString()));
        }
    }
    setLanguage(QLocale::system().name());
}

qint64 Dictionary::parseFile(const QString& language, const QString& xmlText, const QString& source,
                             qint64 maxCharacters)
{
    const std::string named = source.isEmpty() ? std::string() : source.toStdString() + ": ";
    const LocalizationTable parsed = parseLocalizationXml(xmlText, maxCharacters);
    if (!parsed.ok) {
        warn(zo::format::str("Error parsing localization XML: %s%s", named,
                             parsed.error.left(kMaxReasonCharacters).toStdString()));
        return 0;
    }
    if (parsed.dropped > 0)
        warn(zo::format::str("Localization XML: %s%d entries longer than %d characters dropped", named,
                             parsed.dropped, LocalizationLimits::kMaxEntryLength));
    // Built aside, so that a failure on the way leaves the old table.
    QMap<QString, QString> table = language == kEnglish ? m_tables.value(kEnglish) : QMap<QString, QString>();
    for (const LocalizationEntry& entry : parsed.entries)
        table.insert(entry.key, withArgMarkers(entry.text));
    m_tables.insert(language, table);
    return parsed.characters;
}

void Dictionary::setLanguage(const QString& localeName)
{
    if (m_tables.isEmpty()) {
        warn("Empty dictionary");
        return;
    }
    // operator[] adds an empty English table if there is none, so the fallback code names an
    // existing table.
    m_tables[kEnglish];
    m_language = kEnglish;

    QString normalised = localeName;
    normalised.replace(QLatin1Char('_'), QLatin1Char('-'));
    // "de_DE" has become "de-DE" here, which gives "de".
    const QString languagePart = normalised.section(QLatin1Char('-'), 0, 0);
    for (auto it = m_tables.keyBegin(); it != m_tables.keyEnd(); ++it) {
        // The first hit ends the walk, even if a later code equals the name: with "pt" and "pt-BR"
        // loaded, pt_BR selects "pt".
        if (*it == normalised || it->contains(languagePart)) {
            m_language = *it;
            break;
        }
    }
    // Emitted even when the code is unchanged, because a load may have replaced the texts behind
    // it.
    emit languageChanged();
}

QString Dictionary::get(const QString& key) const
{
    if (m_language.isEmpty())
        return key;
    const auto table = m_tables.constFind(m_language);
    if (table != m_tables.constEnd()) {
        const auto text = table->constFind(key);
        // An entry with an empty text counts as found and does not fall back to English.
        if (text != table->constEnd())
            return *text;
    }
    const auto english = m_tables.constFind(kEnglish);
    if (english == m_tables.constEnd())
        return key;
    return english->value(key, key);
}

QString Dictionary::language() const
{
    return m_language;
}

// A key present in two languages counts twice.
int Dictionary::entryCount() const
{
    int count = 0;
    for (const QMap<QString, QString>& table : m_tables)
        count += table.size();
    return count;
}
