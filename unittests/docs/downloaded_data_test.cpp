// docs/downloaded-data.md against the repository: every file the tables
// name is there, every `file:symbol` names a symbol of that file, and every
// constant holds the value of the Value column (see page_check.h for how
// the page is read).
#include "page_check.h"

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pagecheck::Value;

const fs::path kRoot = QCL_SOURCE_DIR;

// Judges by the extension alone, so it also answers for a path that doesn't exist, which
// startReader relies on.
bool isSource(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".py";
}

// The repository's sources, relative to its root: no build folder, nothing
// hidden.
std::vector<std::string> repositorySources()
{
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(kRoot), end;
    for (; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Folders whose name starts with build are left out at the top level only; one deeper
        // down, such as src/build_tools, is still searched. Without disable_recursion_pending the
        // iterator would enter the folder even after the continue.
        if (it->is_directory() && (name.front() == '.' || (it.depth() == 0 && name.rfind("build", 0) == 0))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSource(it->path()))
            files.push_back(fs::relative(it->path(), kRoot).generic_string());
    }
    return files;
}

// The added slash keeps neighbours apart: src/ab/x.h is not below src/a.
bool below(const std::string& path, const std::string& folder)
{
    return path.rfind(folder + "/", 0) == 0;
}

// Walks the table rows of the page and checks them against the sources. The rows of one reader
// share the folders, the last file and the constants met so far, and a change of reader resets
// these. Problems are collected in failures and don't stop the walk, so one run lists them
// together.
class PageChecker {
public:
    explicit PageChecker(std::vector<std::string> sources) : sources_(std::move(sources)) {}

    void check(const std::string& page)
    {
        std::string reader;
        for (const pagecheck::Row& row : pagecheck::tableRows(page)) {
            where_ =
                "line " + std::to_string(row.line) + " (" + shortName(row.reader) + ", " + row.bound + "): ";
            if (row.reader != reader) {
                reader = row.reader;
                startReader(row);
            }
            // References outside the Constant column are checked for existence: resolve gets
            // false, so they don't change the file that later bare constants belong to.
            for (const pagecheck::Reference& ref : pagecheck::referencesIn(row.otherCells + " " + row.bound))
                if (!ref.file.empty())
                    resolve(ref, false);
            std::vector<std::pair<std::string, Value>> constants;
            for (const pagecheck::Reference& ref : pagecheck::referencesIn(row.constantCell)) {
                const std::optional<std::pair<std::string, Value>> constant = resolve(ref, true);
                // A constant counts once for a reader, whichever row names it again; a repeat
                // takes no part in the comparison with the Value column.
                if (constant && seen_.insert(constant->first).second)
                    constants.push_back(*constant);
            }
            if (constants.empty())
                continue;
            // spread matches the values to the number of constants and gives nothing when that
            // can't be done, which becomes one failure for the whole row.
            const auto values = pagecheck::spread(pagecheck::valueItems(row.valueCell), constants.size());
            if (!values) {
                std::string names;
                for (const auto& constant : constants)
                    names += (names.empty() ? "" : ", ") + constant.first;
                fail(std::to_string(constants.size()) + " constants (" + names + ") but the values \"" +
                     row.valueCell + "\"");
                continue;
            }
            for (std::size_t i = 0; i < constants.size(); ++i) {
                ++checked;
                if (constants[i].second != (*values)[i])
                    fail(constants[i].first + " is " + pagecheck::toString(constants[i].second) +
                         " in the code, the page gives " + pagecheck::toString((*values)[i]));
            }
        }
    }

    std::vector<std::string> failures;
    int checked = 0; // constants whose value was compared

private:
    // A cell with a bold name shortens to that name: for Foo between double asterisks, open is 0,
    // close is 5, and the 3 characters from position 2 are taken. Without a closing pair the first
    // 40 characters stand in.
    static std::string shortName(const std::string& reader)
    {
        const std::string::size_type open = reader.find("**");
        const std::string::size_type close = open == std::string::npos ? open : reader.find("**", open + 2);
        return close == std::string::npos ? reader.substr(0, 40) : reader.substr(open + 2, close - open - 2);
    }

    void fail(const std::string& text) { failures.push_back(where_ + text); }

    // Sets up where the reader's names are looked up. A folder is taken as it is, a file gives its
    // parent folder, and a source file also becomes the one that bare constants belong to until
    // another is named.
    void startReader(const pagecheck::Row& row)
    {
        folders_.clear();
        lastFile_.clear();
        seen_.clear();
        namedFiles_.clear();
        for (const std::string& path : pagecheck::pathsIn(row.readerCell)) {
            const fs::path full = kRoot / path;
            if (fs::is_directory(full)) {
                folders_.push_back(path);
            } else if (fs::is_regular_file(full)) {
                folders_.push_back(fs::path(path).parent_path().generic_string());
                if (isSource(full))
                    lastFile_ = path;
            } else if (isSource(full)) {
                // The path isn't there from the root, so it is treated as a shortened name. The
                // search prefers the folders collected so far, which makes the order of the paths
                // in the cell matter.
                lastFile_ = findFile(path);
            } else if (fs::is_directory(full.parent_path()) && path.find('/') != std::string::npos) {
                // Something that is neither there nor a source, but whose parent folder exists,
                // still tells where to look.
                folders_.push_back(fs::path(path).parent_path().generic_string());
            }
        }
    }

    // The repository path of a file the page names: below the reader's
    // folders first, else anywhere; empty (with a failure) when there is no
    // one such file.
    std::string findFile(const std::string& name)
    {
        std::vector<std::string> inFolders, anywhere;
        for (const std::string& source : sources_) {
            // Matches the full path or a tail that starts after a slash: a.h fits src/a.h but not
            // src/ba.h.
            if (source != name && !(source.size() > name.size() &&
                                    source.compare(source.size() - name.size(), name.size(), name) == 0 &&
                                    source[source.size() - name.size() - 1] == '/'))
                continue;
            anywhere.push_back(source);
            for (const std::string& folder : folders_)
                if (below(source, folder)) {
                    inFolders.push_back(source);
                    // Stops at the first folder that fits, so a file below two nested folders
                    // isn't listed twice and taken for several files.
                    break;
                }
        }
        const std::vector<std::string>& found = inFolders.empty() ? anywhere : inFolders;
        if (found.size() == 1)
            return found.front();
        if (found.empty())
            fail("no file " + name + " in the repository");
        else
            fail("several files " + name + ": " + found[0] + ", " + found[1]);
        return std::string();
    }

    // Reads a file once and keeps its text. The returned reference stays good while more files are
    // added, as std::map doesn't move its elements.
    const std::string& textOf(const std::string& path)
    {
        auto it = texts_.find(path);
        if (it == texts_.end())
            it = texts_.emplace(path, qcltest::readFile((kRoot / path).string())).first;
        return it->second;
    }

    // The value of a constant of the file (or of the file beside it with
    // the same stem, where a header declares what its source defines).
    std::optional<Value> valueOf(const std::string& path, const std::string& name, int depth,
                                 std::string& error)
    {
        const bool python = fs::path(path).extension() == ".py";
        // The named file comes first, so a sibling is consulted when that file has no initialiser
        // of the name; Python files get no sibling.
        std::vector<std::string> places = {path};
        for (const char* extension : {".h", ".cpp"}) {
            const std::string sibling = fs::path(path).replace_extension(extension).generic_string();
            if (!python && sibling != path && fs::is_regular_file(kRoot / sibling))
                places.push_back(sibling);
        }
        std::vector<std::string> initialisers;
        for (const std::string& place : places) {
            initialisers = pagecheck::initialisersOf(textOf(place), name, python);
            if (!initialisers.empty())
                break;
        }
        if (initialisers.empty()) {
            error = "no initialiser of " + name + " in " + path;
            return std::nullopt;
        }
        // Ends a cycle such as a constant defined through itself. The page's constant has depth 0,
        // so nine levels are allowed.
        if (depth > 8) {
            error = name + " refers to itself";
            return std::nullopt;
        }
        std::optional<Value> value;
        // Several initialisers, such as one per preprocessor branch, are accepted if they all give
        // the same value.
        for (const std::string& initialiser : initialisers) {
            // Names inside the initialiser are looked up from the same file; inner keeps the
            // reason when such a lookup fails, for the message below.
            std::string inner;
            const pagecheck::Evaluation result =
                pagecheck::evaluate(initialiser, [&](const std::string& other) -> std::optional<Value> {
                    return valueOf(path, other, depth + 1, inner);
                });
            if (!result.value) {
                error =
                    name + " in " + path + ": " + result.error + (inner.empty() ? "" : " (" + inner + ")");
                return std::nullopt;
            }
            if (value && *value != *result.value) {
                error = name + " has several values in " + path;
                return std::nullopt;
            }
            value = result.value;
        }
        return value;
    }

    // Finds the word as a whole identifier: kMax isn't found in kMaxSize, and the search then goes
    // on one character further.
    static bool hasWord(const std::string& text, const std::string& word)
    {
        std::string::size_type at = text.find(word);
        auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        while (at != std::string::npos) {
            const bool before = at > 0 && identifier(text[at - 1]);
            const bool after = at + word.size() < text.size() && identifier(text[at + word.size()]);
            if (!before && !after)
                return true;
            at = text.find(word, at + 1);
        }
        return false;
    }

    // Checks one reference; a constant comes back as its name and value.
    std::optional<std::pair<std::string, Value>> resolve(const pagecheck::Reference& ref, bool constantColumn)
    {
        std::string path;
        if (!ref.file.empty()) {
            path = findFile(ref.file);
            if (path.empty())
                return std::nullopt;
            // Later constants that come without a file refer to this one.
            if (constantColumn)
                lastFile_ = path;
        }
        if (ref.symbol.empty())
            return std::nullopt;
        if (ref.file.empty()) {
            // Without a file only a constant of the Constant column is a
            // reference; other names are words of the text.
            if (!constantColumn || !pagecheck::isConstant(ref.symbol, lastFile_.empty() ? ".h" : lastFile_))
                return std::nullopt;
            // A constant the reader named before is that one again.
            const auto named = namedFiles_.find(pagecheck::lastSegment(ref.symbol));
            if (named != namedFiles_.end())
                return std::nullopt;
            if (lastFile_.empty()) {
                fail(ref.symbol + " follows no file");
                return std::nullopt;
            }
            path = lastFile_;
        }
        const std::string& text = textOf(path);
        std::string::size_type start = 0;
        // Each part of a qualified name has to occur somewhere in the file as a word: A::kB looks
        // for A and then for kB. Whether one is nested in the other isn't examined.
        while (start <= ref.symbol.size()) {
            std::string::size_type colons = ref.symbol.find("::", start);
            const std::string segment =
                ref.symbol.substr(start, colons == std::string::npos ? colons : colons - start);
            if (!hasWord(text, segment)) {
                fail(path + " has no " + segment + " (" + ref.symbol + ")");
                return std::nullopt;
            }
            if (colons == std::string::npos)
                break;
            start = colons + 2;
        }
        if (!constantColumn || !pagecheck::isConstant(ref.symbol, path))
            return std::nullopt;
        std::string error;
        const std::string name = pagecheck::lastSegment(ref.symbol);
        const std::optional<Value> value = valueOf(path, name, 0, error);
        if (!value) {
            fail(error);
            return std::nullopt;
        }
        // Remembered for the rest of the reader, so a later bare mention is skipped instead of
        // being looked up in whatever file is the last one by then.
        namedFiles_.emplace(name, path);
        return std::make_pair(fs::path(path).filename().string() + ":" + name, *value);
    }

    const std::vector<std::string> sources_;
    // File contents by path, kept across readers, unlike the four members after it, which
    // startReader clears.
    std::map<std::string, std::string> texts_;
    std::vector<std::string> folders_;
    std::string lastFile_;
    std::set<std::string> seen_;
    // The reader's constants so far, each with its file.
    std::map<std::string, std::string> namedFiles_;
    // Start of the failure messages, set anew for each row before anything in it can fail.
    std::string where_;
};

TEST(DownloadedDataPage, NamesFilesSymbolsAndValuesOfTheCode)
{
    const std::string page = qcltest::readFile((kRoot / "docs/downloaded-data.md").string());
    ASSERT_FALSE(page.empty());
    PageChecker checker(repositorySources());
    checker.check(page);
    // Joined into one message, so a failing run shows the page's errors together.
    std::string all;
    for (const std::string& failure : checker.failures)
        all += "\n  " + failure;
    EXPECT_TRUE(checker.failures.empty())
        << checker.failures.size() << " statements of the page do not hold:" << all;
    // The tables were read: a page whose columns were renamed would check
    // nothing.
    EXPECT_GE(checker.checked, 60);
}

} // namespace
