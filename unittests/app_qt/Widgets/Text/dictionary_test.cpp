// The localisation dictionary over real files in a temporary folder: file
// order, marker rewrite, the English base copy, reloads, failures and the
// language walk.
#include "Widgets/Text/Dictionary.h"
#include "Widgets/Text/LocalizationParser.h"

#include <gtest/gtest.h>
#include <qcltest/tempdir.h>
#include <zo/log.h>

#include <QString>

#include <string>
#include <vector>

namespace {

// Nothing is escaped here, so the entries must already be XML. That lets a test pass in a raw
// comment, an unnamed element or an entity reference as it stands.
std::string table(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n" + entries + "</resources>\n";
}

// Key and text are pasted in unescaped too: a text of "&e;" reaches the parser as a reference, not
// as three characters.
std::string entry(const std::string& key, const std::string& text)
{
    return "    <string name=\"" + key + "\">" + text + "</string>\n";
}

class DictionaryTest : public ::testing::Test {
protected:
    // Connected before a test can load anything, so the count starts at the very first selection.
    DictionaryTest()
    {
        QObject::connect(&dictionary, &Dictionary::languageChanged, [this] { ++signals_; });
    }

    std::string get(const char* key) const { return dictionary.get(QString::fromUtf8(key)).toStdString(); }
    std::string language() const { return dictionary.language().toStdString(); }
    void load(const std::string& folder) { dictionary.load(QString::fromStdString(folder)); }
    // The codes whose table was read: each selected, "Key" shows its own code.
    std::vector<std::string> languagesWithOwnKey(const std::vector<const char*>& codes)
    {
        // A code whose table was skipped shows some other text, for example "english" from
        // strings_en.xml, and is left out. The result keeps the order of the codes passed in,
        // which callers rely on when they index it. The last code asked for stays selected
        // afterwards.
        std::vector<std::string> read;
        for (const char* code : codes) {
            dictionary.setLanguage(code);
            if (get("Key") == code)
                read.push_back(code);
        }
        return read;
    }

    qcltest::TempDir dir{"qcl_dictionary"};
    Dictionary dictionary;
    // Total of languageChanged emissions since construction; it is not reset between loads, so
    // tests compare it with a running count.
    int signals_ = 0;
};

// Each language: its own text for "Greeting" and, in English only, "OnlyEn".
class DictionaryLocaleTest : public DictionaryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DictionaryLocaleTest, WalksTheLanguagesInOrder)
{
    // The text of "Greeting" is the code of its own file, so reading it back tells which table
    // answered.
    dir.write("strings_en.xml", table(entry("Greeting", "en") + entry("OnlyEn", "english")));
    for (const char* code : {"de", "es-AR", "pt-BR", "zh", "zh-TW"})
        dir.write(std::string("strings_") + code + ".xml", table(entry("Greeting", code)));
    load(dir.path());

    const std::string locale = GetParam();
    // An underscore in the locale matches a hyphen in the file name (pt_BR, pt-BR), and a country
    // without a table takes another of the same language (pt_PT gives pt-BR, es_ES gives es-AR).
    // For zh_TW the result is zh although strings_zh-TW.xml is loaded as well, so an exact country
    // match gets no preference there. A language without any table ends at English.
    const std::string expected = locale == "de_DE"   ? "de"
                                 : locale == "pt_BR" ? "pt-BR"
                                 : locale == "pt_PT" ? "pt-BR"
                                 : locale == "es_ES" ? "es-AR"
                                 : locale == "zh_TW" ? "zh"
                                                     : "en";
    dictionary.setLanguage(QString::fromStdString(locale));
    // The reported code and the table that answers are checked separately, since one could change
    // without the other.
    EXPECT_EQ(language(), expected);
    EXPECT_EQ(get("Greeting"), expected);
    EXPECT_EQ(get("OnlyEn"), "english") << "a key only English has is found in every language";
}

// fr_FR and C have no table of their language and cover the step to English.
INSTANTIATE_TEST_SUITE_P(Locales, DictionaryLocaleTest,
                         ::testing::Values("de_DE", "pt_BR", "pt_PT", "es_ES", "zh_TW", "fr_FR", "C"));

TEST_F(DictionaryTest, RewritesPlaceMarkersForArg)
{
    // Numbered markers lose their "$s" and keep their number, so "%1$s%%" becomes "%1%%" with the
    // doubled percent sign kept. An unnumbered "%s" becomes %1 each time, so one QString::arg call
    // fills both places of "Twice" with the same value.
    dir.write("strings_en.xml", table(entry("Sync", "Synchronizing files %1$s%% (%2$s / %3$s MB)") +
                                      entry("Twice", "%s and %s")));
    load(dir.path());
    EXPECT_EQ(get("Sync"), "Synchronizing files %1%% (%2 / %3 MB)");
    EXPECT_EQ(get("Twice"), "%1 and %1");
}

TEST_F(DictionaryTest, LaterDuplicateWinsAndNamelessEntryGoesUnderTheEmptyKey)
{
    // The nameless element is spelled out by hand because entry() writes a name attribute in any
    // case. It is not dropped: its text is reachable under the empty key.
    dir.write("strings_en.xml",
              table(entry("Key", "first") + entry("Key", "second") + "<string>nameless</string>\n"));
    load(dir.path());
    EXPECT_EQ(get("Key"), "second");
    EXPECT_EQ(get(""), "nameless");
}

TEST_F(DictionaryTest, LanguageCodeComesFromTheFileName)
{
    // The part after "strings_" is the code. A plain strings.xml has no such part, so its whole
    // base name, "strings", becomes a code that can be selected like any other.
    dir.write("strings_en.xml", table(entry("Key", "english")));
    dir.write("strings.xml", table(entry("Key", "bare")));
    dir.write("other.xml", table(entry("Key", "ignored")));
    load(dir.path());
    dictionary.setLanguage("strings");
    EXPECT_EQ(language(), "strings");
    EXPECT_EQ(get("Key"), "bare");
}

TEST_F(DictionaryTest, GetBeforeAnyLoadReturnsTheKey)
{
    // The key comes back untouched, its marker included, so a caller can still pass the result to
    // arg when nothing is loaded.
    EXPECT_EQ(get("Anything %1"), "Anything %1");
    EXPECT_EQ(language(), "");
}

TEST_F(DictionaryTest, MalformedFileKeepsItsLanguagesTable)
{
    // Both languages get a good table first. The second folder then holds a broken file for each:
    // an unclosed element for German, an undeclared entity for English.
    dir.write("first/strings_en.xml", table(entry("Key", "english")));
    dir.write("first/strings_de.xml", table(entry("Key", "deutsch")));
    dir.write("second/strings_de.xml", "<resources><string name=\"Key\">kaputt</resources>");
    load(dir.path() + "/first");

    // The reader's message quotes the undeclared entity's 4,000 characters.
    dir.write("second/strings_en.xml", table(entry("Key", "&" + std::string(4000, 'e') + ";")));
    // Opened after the first load, so the captured lines belong to the second one alone.
    zo::ScopedLogCapture log;
    load(dir.path() + "/second");
    const std::vector<std::string> lines = log.sink().lines();
    // One line per broken file. The first failure must not end the load, or the other file would
    // go unreported.
    ASSERT_EQ(lines.size(), 2u);
    // Finding the prefix at position 0 means that the line starts with it. The prefix stops at
    // "strings_" because the order of the two files is left open.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("Error parsing localization XML: " + dir.path() + "/second/strings_", 0), 0u)
            << line;
        // Besides the folder, the fixed parts take 32 characters for the opening words, 22 for
        // "/second/strings_en.xml" and 2 for the colon and space. That makes 56, so 64 leaves 8 to
        // spare around the shortened reason.
        EXPECT_LE(line.size(), dir.path().size() + 64 + Dictionary::kMaxReasonCharacters) << line;
    }
    // The German table of the first load still answers, as a failed file replaces nothing.
    dictionary.setLanguage("de_DE");
    EXPECT_EQ(get("Key"), "deutsch");
}

TEST_F(DictionaryTest, NoTableLogsEmptyDictionaryAndSelectsNothing)
{
    // With no table at all there is nothing to select, so no signal is sent, the language stays
    // empty and lookups return their key.
    zo::ScopedLogCapture log;
    load(dir.path() + "/missing");
    EXPECT_TRUE(log.sink().contains("Empty dictionary"));
    EXPECT_EQ(signals_, 0);
    EXPECT_EQ(language(), "");
    EXPECT_EQ(get("Key"), "Key");
}

TEST_F(DictionaryTest, EveryLoadSelectsAgainAndSignals)
{
    dir.write("strings_en.xml", table(entry("Key", "english")));
    load(dir.path());
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(language(), "en") << "the test program runs in the C locale";

    // A folder without tables does not clear what is loaded: the English table stays, so the
    // dictionary is not empty. The language is selected again and the signal sent, though the code
    // has not changed. Listeners must therefore expect repeats.
    load(dir.path() + "/missing");
    EXPECT_EQ(signals_, 2);
    EXPECT_EQ(get("Key"), "english");
}

TEST_F(DictionaryTest, SecondLoadReplacesALanguageByEnglishPlusItsFile)
{
    // The two loads treat languages differently. The German table is replaced as a whole, so B,
    // absent from the second file, loses "B-de". The English one is merged: A and B stay, C is
    // overridden and D is added.
    dir.write("shipped/strings_en.xml", table(entry("A", "A-en") + entry("B", "B-en") + entry("C", "C-en")));
    dir.write("shipped/strings_de.xml", table(entry("A", "A-de") + entry("B", "B-de")));
    dir.write("synced/strings_de.xml", table(entry("A", "A-de-new")));
    dir.write("synced/strings_en.xml", table(entry("C", "C-en-new") + entry("D", "D-en")));
    load(dir.path() + "/shipped");
    load(dir.path() + "/synced");

    // There is no table for de_AT or en_GB, so both resolve by language alone, to de and en.
    dictionary.setLanguage("de_AT");
    EXPECT_EQ(get("A"), "A-de-new");
    EXPECT_EQ(get("B"), "B-en") << "an entry only the earlier file had falls back to English";
    EXPECT_EQ(get("D"), "D-en");
    dictionary.setLanguage("en_GB");
    EXPECT_EQ(get("A"), "A-en") << "a synchronised English table only adds and overrides";
    EXPECT_EQ(get("C"), "C-en-new");
}

TEST_F(DictionaryTest, DropsOverlongEntriesWithOneWarningNamingTheFile)
{
    // One character past the bound, the smallest length that must be dropped. Two such entries
    // surround a normal one, which shows that reading goes on after a drop.
    const std::string tooLong(LocalizationLimits::kMaxEntryLength + 1, 'x');
    dir.write("strings_en.xml",
              table(entry("Caption", tooLong) + entry("Key", "english") + entry("Other", tooLong)));
    zo::ScopedLogCapture log;
    load(dir.path());
    EXPECT_EQ(get("Key"), "english");
    // A dropped entry counts as missing, so the lookup falls through to the key itself.
    EXPECT_EQ(get("Caption"), "Caption");
    EXPECT_EQ(get("Other"), "Other");
    const std::string warning = "Localization XML: " + dir.path() +
                                "/strings_en.xml: 2 entries longer than " +
                                std::to_string(LocalizationLimits::kMaxEntryLength) + " characters dropped";
    int warnings = 0;
    // The match is case sensitive: these warnings have a capital L, whereas a parse error says
    // "Error parsing localization XML" and is not counted. Each hit adds 1, as the comparison
    // converts to an int.
    for (const std::string& line : log.sink().lines())
        warnings += line.find("Localization XML") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(log.sink().contains(warning));
}

TEST_F(DictionaryTest, ReadsAtMostTheFileBound)
{
    // English, then as many other languages as the bound leaves room for and three more.
    dir.write("strings_en.xml", table(entry("Key", "english")));
    // With the English file the folder holds kMaxFiles + 3 files, hence the 3 skipped in the
    // message.
    const int others = Dictionary::kMaxFiles + 2;
    // Numbers below 10 get a leading zero: 7 gives "q07", 12 gives "q12".
    auto code = [](int i) { return "q" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
    for (int i = 0; i < others; ++i)
        dir.write("strings_" + code(i) + ".xml", table(entry("Key", code(i))));
    zo::ScopedLogCapture log;
    load(dir.path());

    int read = 0;
    for (int i = 0; i < others; ++i) {
        dictionary.setLanguage(QString::fromStdString(code(i)));
        // A code without a table resolves to some other language, so only files that were read
        // count.
        read += language() == code(i);
    }
    // English takes one place of the bound and must be among the files read, or this count would
    // be one higher.
    EXPECT_EQ(read, Dictionary::kMaxFiles - 1);
    const std::vector<std::string> lines = log.sink().lines();
    // The three skipped files share a single line. Its end is not compared, because which file it
    // names is left open.
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "Too many localization files: the first " +
                               std::to_string(Dictionary::kMaxFiles) + " read, 3 skipped from " + dir.path() +
                               "/strings_";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
}

// The files of one load hold at most kMaxTotalBytes together: of two files
// of 60 % of it each, whichever comes first is read and the other skipped
// unread with one warning naming it; a small file still fits after them.
TEST_F(DictionaryTest, ReadsAtMostTheTotalByteBound)
{
    dir.write("strings_en.xml", table(entry("Key", "english")));
    // Multiplied before dividing to keep the integer result exact. Two such files come to 120 % of
    // the bound, while one leaves 40 % for the small ones. The bulk goes into an XML comment, so
    // it weighs in bytes without adding an entry or any text.
    const std::string bulk((Dictionary::kMaxTotalBytes * 3 / 5), 'b');
    for (const char* code : {"q1", "q2"})
        dir.write(std::string("strings_") + code + ".xml",
                  table(entry("Key", code) + "<!--" + bulk + "-->\n"));
    dir.write("strings_q3.xml", table(entry("Key", "q3")));
    zo::ScopedLogCapture log;
    load(dir.path());

    const std::vector<std::string> read = languagesWithOwnKey({"q1", "q2", "q3"});
    // Results follow the order asked for, so the first is whichever large file was read and the
    // second must be q3. That q3 is there shows that skipping a file does not end the load.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], "q3");
    const std::string skipped = dir.path() + (read[0] == "q1" ? "/strings_q2.xml" : "/strings_q1.xml");
    const std::vector<std::string> lines = log.sink().lines();
    ASSERT_EQ(lines.size(), 1u);
    // The message is checked in two pieces because the number of bytes left stands between them,
    // and it depends on the sizes of the files already read.
    EXPECT_NE(lines[0].find("Localization file larger than the "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" bytes left of the files' " + std::to_string(Dictionary::kMaxTotalBytes) +
                            ", skipped: " + skipped),
              std::string::npos)
        << lines[0];
}

// No table copies English: a language keeps only its own entries and the
// keys it lacks are looked up in English.
TEST_F(DictionaryTest, LanguagesHoldOnlyTheirOwnEntries)
{
    std::string english;
    for (int i = 0; i < 100; ++i)
        english += entry("Key" + std::to_string(i), "english " + std::to_string(i));
    dir.write("strings_en.xml", table(english));
    for (const char* code : {"q1", "q2", "q3"})
        dir.write(std::string("strings_") + code + ".xml", table(entry("Key7", code)));
    load(dir.path());

    // 100 English entries and one for each of the three languages. Copying English into each table
    // would give 400.
    EXPECT_EQ(dictionary.entryCount(), 103);
    dictionary.setLanguage("q2");
    EXPECT_EQ(get("Key7"), "q2");
    EXPECT_EQ(get("Key8"), "english 8");
    EXPECT_EQ(get("Missing"), "Missing");
}

// A synchronised English file that declares an entity (and would expand to
// 40 million characters) is refused with one warning naming it; the English
// of the first load stays.
TEST_F(DictionaryTest, EntityFileIsRefusedAndTheEarlierEnglishKept)
{
    dir.write("shipped/strings_en.xml", table(entry("Key", "english")));
    std::string references;
    for (int i = 0; i < 10000; ++i)
        references += "&e;";
    // Written out by hand because the document type declaration has to come before the root
    // element, where table() leaves no room.
    dir.write("synced/strings_en.xml", "<!DOCTYPE resources [<!ENTITY e \"" + std::string(4000, 'x') +
                                           "\">]>\n<resources>\n" + entry("Key", references) +
                                           "</resources>\n");
    load(dir.path() + "/shipped");
    zo::ScopedLogCapture log;
    load(dir.path() + "/synced");
    // Comparing the whole list also proves that nothing else was logged.
    EXPECT_EQ(log.sink().lines(),
              std::vector<std::string>{
                  "Error parsing localization XML: " + dir.path() +
                  "/synced/strings_en.xml: a document type declaration (DTD) is not accepted"});
    EXPECT_EQ(get("Key"), "english");
    // The refused file neither added an entry nor took the earlier one away.
    EXPECT_EQ(dictionary.entryCount(), 1);
}

// The tables of one load keep at most kMaxLoadCharacters characters of keys
// and texts: of two files of 60 % of them each, the second is refused as a
// whole with one warning naming it, and a small third file still fits.
TEST_F(DictionaryTest, KeepsAtMostTheLoadsCharacterBound)
{
    const qint64 bound = LocalizationLimits::kMaxLoadCharacters;
    // Characters of key and text together in one bulk entry, kept under the entry bound so that
    // none is dropped as overlong.
    const int perEntry = LocalizationLimits::kMaxEntryLength - 4;
    const int entries = int(bound * 3 / 5 / perEntry);
    dir.write("first/strings_en.xml", table(entry("Key", "english")));
    load(dir.path() + "/first");
    for (const char* code : {"q1", "q2"}) {
        std::string bulk;
        // The key is the two-letter code and a four-digit number, 6 characters as long as i stays
        // below 9000. The text fills the remaining perEntry - 6. Starting at 1000 keeps the length
        // the same for every entry.
        for (int i = 0; i < entries; ++i)
            bulk += entry(code + std::to_string(1000 + i), std::string(perEntry - 6, 'b'));
        dir.write(std::string("second/strings_") + code + ".xml", table(entry("Key", code) + bulk));
    }
    dir.write("second/strings_q3.xml", table(entry("Key", "q3")));
    const int before = dictionary.entryCount();
    zo::ScopedLogCapture log;
    load(dir.path() + "/second");

    const std::vector<std::string> read = languagesWithOwnKey({"q1", "q2", "q3"});
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], "q3");
    // The accepted bulk file adds its entries and its own "Key", and q3 adds one more "Key".
    EXPECT_EQ(dictionary.entryCount(), before + entries + 1 + 1);
    const std::string refused =
        dir.path() + (read[0] == "q1" ? "/second/strings_q2.xml" : "/second/strings_q1.xml");
    // The number is what the load had left: the bound less the bulk entries, less 3 for "Key" and
    // 2 for the code as its text. The English table of the first load is not deducted, so each
    // load has its own allowance. Had q3 been read before the refused file, the number would be 5
    // lower.
    EXPECT_EQ(log.sink().lines(),
              std::vector<std::string>{"Error parsing localization XML: " + refused +
                                       ": keys and texts of more than " +
                                       std::to_string(bound - (entries * perEntry + 3 + 2)) + " characters"});
}

TEST_F(DictionaryTest, SkipsFilesItCannotRead)
{
    dir.write("strings_en.xml", table(entry("Key", "english")));
    // Writing a file below it turns strings_de.xml into a folder: the name fits a table, but there
    // is nothing to read.
    dir.write("strings_de.xml/placeholder", "a folder named like a table");
    load(dir.path());
    dictionary.setLanguage("de_DE");
    EXPECT_EQ(language(), "en");
    EXPECT_EQ(get("Key"), "english");
}

} // namespace
